// The compiler of flat code (code.h): a function body, or a loop's block, read
// as the general path would read it now, into instructions that keep the general
// path's stack.
//
// What it follows: literals; the function's own arguments and locals (by their
// index in the frame); words of contexts whose values live in a block (the
// global context, objects), guarded by the binding version: a plain value read
// live from its slot, an op!, a native's or action's identity, a function's shape
// (the function itself read live); calls of natives, actions, routines and
// functions of plain spec, of natives whose first arguments are taken as they stand
// (the word of repeat, foreach, forall), and of an object's function field through
// a path of two words (a method call, the object's layout tested live), and such a
// path to a plain field; any other path, get-path or set-path over a local or a
// block context's word (PATH_GET, SET_PATH: its elements constants, get-words and
// parens of numbers); a call with refinements (a path to a callable through its
// first word or a method path, or a function whose spec has refinements), its frame
// laid out at compile time, else as a live site; a call or method path whose callee's guard failed twice in the block's
// earlier codes, as a live site (the general path's step for that value); `either`,
// `if` and `unless` with literal branches; `while` with literal blocks (and a warm
// while's own loop, compile_loop); `case` with literal arms, `any` and `all` with a
// literal block; `switch` and `switch/default` with literal blocks; `loop`, `repeat`,
// `forever`, `foreach`, `forall` and `until` with a literal body; `reduce` and
// `compose` of a literal block; `return`; parens; set-words; operators, fused with a local or
// constant left and right operand.
// An expression of any other shape at a block's top level is taken back whole (a
// whole expression that starts well but holds such a shape inside too, so no
// expression is half compiled) and handed to the general path alone: one EVAL_ONE
// runs it, its end read from the arity of what its word or path names now, and the
// block's code goes on after it. Where that end cannot be told, one GENERAL
// instruction runs the rest of the block on the general path.
//
// Nothing collects while a body is compiled: the compiler holds cells, slots and
// buffers it reads, and making a callee's arguments cache allocates.
//
// The files. One Compiler compiles one code; its work is split by what it compiles:
// compiler.cpp the core (emitting, words and their guards, blocks, marks, one
// expression's value, set-words, the entry points), calls.cpp calls and refinements,
// paths.cpp paths and set-paths, control.cpp conditionals, while, case, switch, any and
// all, loops.cpp the other loop natives, building.cpp reduce and compose, operators.cpp
// operators, hand_over.cpp the expressions it hands to the general path.
// This header is theirs alone: code.h is what the rest of the evaluator sees.
//
// What a Compiler holds. The code being made (body: its instructions, sites,
// constructs, guards, words, blocks, held cells), the function's context whose words
// are read from the frame, and where it stands: the block being compiled (its index
// in Body::blocks, cells and length), the current expression's start, the innermost
// construct and the frames the code has open above the function's. `failed` tells
// that a shape it does not follow was met: the expression is taken back to a Mark (the
// sizes of everything the code has, its frames and construct), so that no expression
// is half compiled. `inlined` holds the buffers of the blocks inlined, attached to the
// code once it is made, so that an edit of any makes it stale.
//
// The records. Made is what is known of the value an instruction leaves (its
// possible datatypes, and the PUSH_LOCAL that pushed it, for an operator to fuse
// with); Callee is a call's callable with the word that names its frame and its
// guard; Mark is the point to take back to; BlockState the block left to inline
// another; PathPlan how a path's first word and elements are read.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "interpreter/arguments.h"
#include "interpreter/flat/code.h"
#include "runtime/cell/cell.h"

namespace zol::interpreter::flat {

// The datatypes a typeset (an argument's types in an arguments cache) allows, a bit
// each.
inline uint64_t type_bits(const Cell& types) {
  uint64_t bits = 0;
  for (int type = 0; type <= T_LAST; type++)
    if (args::allows(types, uint8_t(type))) bits |= uint64_t(1) << type;
  return bits;
}

inline constexpr uint64_t ALL_TYPES = (uint64_t(1) << (T_LAST + 1)) - 1;
// Every datatype but unset!: what a spec's argument without a type block allows.
inline constexpr uint64_t ALL_BUT_UNSET = ALL_TYPES & ~(uint64_t(1) << T_UNSET);

// What is known of a value an instruction leaves: the datatypes it may have, and
// the PUSH_LOCAL that pushed it when it is a local's value as it stands (an
// operator after it fuses with that instruction).
struct Made {
  uint64_t types = ALL_TYPES;
  int32_t local_push = -1;
};
inline constexpr Made ANY{};
inline Made exactly(uint8_t type) { return Made{uint64_t(1) << type}; }
// A word's value as a step pushes it: any plain value.
inline constexpr Made PLAIN_VALUE{ALL_TYPES & ~NOT_PLAIN};
// What an operator gives: a native's or action's never is unset.
inline constexpr Made OPERATED{ALL_BUT_UNSET};

enum class Conditional { NONE, IF, UNLESS, EITHER };

// A call's callee as the compiler found it: the callable, the word that names the
// call's frame, and the guard of the slot it is read from live.
struct Callee {
  Cell callable;
  Cell word;
  int32_t guard;
  Place place;   // where the word stands (a relative code reads the running copy's)
};

struct Compiler {
  Compiler(Body* b, NodeRef ctx) : body(b), context(ctx), own(b->own) {}
  Body* body;
  NodeRef context;
  // A relative code's model object (Body::own), 0 for any other code: its fields
  // are read through the running copy's object, and what a copy has its own of
  // through the copy's cells.
  NodeRef own;
  // The block being compiled.
  int32_t block = 0;
  const Cell* cells = nullptr;
  int32_t length = 0;
  int32_t expression = 0;   // its current expression's start
  int32_t construct = 0;    // the innermost construct
  int frames = 0;           // frames the code has open above the function's
  // A shape the compiler does not follow was met inside a block's expression: the
  // expression is taken back and the general path runs the rest of the block.
  bool failed = false;
  Made fail() {
    failed = true;
    return ANY;
  }
  std::vector<SeriesBuffer*> inlined;   // the blocks' buffers, attached once compiled
  // The codes of loops' blocks this code takes over (add_block): dropped once it is
  // attached, they hold nothing it may not take.
  std::vector<const Body*> superseded;
  // Blocks held by a code of another kind are taken over: a while loop's code takes
  // its blocks from the block codes the native's steps made before it was warm, and
  // any other code takes a while it inlines from the loop's code the native made.
  bool making_loop = false;
  int32_t here() const { return int32_t(body->code.size()); }
  void use(int32_t cells_above_base) { body->depth = std::max(body->depth, cells_above_base); }
  static int16_t local_offset(const Cell* word) { return int16_t(word_cell::index(word)); }
  // A word that names nothing the general path would ever read a value of in a
  // step of its own: unbound, or bound to a context that never has values.
  static bool inert(const Cell* word) { return !word_cell::context(word); }
  // A value compiled only to find where it ends (live_value): no site of it is live.
  bool measuring = false;

  // The block being compiled, kept while another is inlined and given back after.
  struct BlockState {
    int32_t block, length, expression, construct;
    const Cell* cells;
  };

  // What the compiler has made so far, to take back what follows (an expression it
  // does not follow, or one compiled only to find its extent).
  struct Mark {
    size_t code, sites, constructs, guards, words, blocks, held, buffers, layout_tests, path_steps,
        superseded, switch_cases, loop_locals, layouts;
    int frames;
    int32_t construct;
  };

  // A live site: the value at pos, a call whose callee's guard failed too often, is
  // the general path's step at run time (EVAL_VALUE). Its extent is the one the
  // callee has now, found by compiling it and taking that back: a callee that then
  // takes another extent hands the rest of the body over.
  template <class Compile>
  Made live_value(int32_t& pos, int16_t dst, bool prefix, Compile compile) {
    Mark before = mark();
    int32_t start = pos;
    measuring = true;
    compile();
    measuring = false;
    if (failed) return ANY;
    back_to(before);
    emit(EVAL_VALUE, dst, start, pos, prefix);
    body->live_sites = true;
    return ANY;
  }

  // How PATH_GET and SET_PATH read a path's first word and elements.
  struct PathPlan {
    bool local = false;
    bool own = false;     // a field of a relative code's own object (OWN_SLOT first)
    Cell first{};         // the first word
    int16_t offset = 0;   // the local's
    int32_t guard = 0;    // the global's
    int32_t steps = 0;    // the first in Body::path_steps
    int32_t elements = 0;
  };

  // How deep extent() follows nested values before it gives up (-1).
  static constexpr int MAX_EXTENT_DEPTH = 64;

  // The core (compiler.cpp): emitting, words and their guards, blocks, expressions,
  // set-words.
  Body* finish(std::unique_ptr<Body> made);
  Instr& emit(Op op, int16_t dst, int32_t pos, int32_t end, bool prefix = false);
  int32_t push_construct(Construct c);
  Construct construct_here(ConstructKind kind, int16_t slot, bool prefix, int32_t word) const;
  int32_t enter(ConstructKind kind, int16_t slot, bool prefix, int32_t word, int32_t k = 0);
  void open_call(int16_t dst, int32_t start, bool prefix, const Callee& callee, int16_t w,
                 uint32_t header);
  static void frame_of(Instr& open, uint32_t header, const Cell& word);
  int16_t word_index(const Cell& word, Place at = {});
  Place here_at(int32_t pos) const { return Place{block, pos}; }
  bool is_own(const Cell* word) const;
  bool copied(const Cell& value) const;
  Instr& push_constant(int16_t slot, int32_t pos, const Cell& value, bool prefix,
                       uint8_t as = 0);
  void own_slot(const Cell* word, int16_t dst, int32_t pos, int32_t end, bool prefix,
                uint8_t checks = 0);
  bool is_local(const Cell* word);
  const Cell* block_slot(const Cell* word);
  bool live(const Cell* word) const;
  int32_t guard(GuardKind kind, const Cell* word, const Cell* slot);
  void uses_slot(int32_t g);
  int32_t add_block(const Cell* block_cell, Place at, bool loop_block = false);
  int32_t add_block(const Cell* block_cell, bool loop_block = false);
  BlockState enter_block(int32_t index, int32_t construct_index);
  void leave_block(const BlockState& s);
  static int32_t start_of(const Cell& block_cell);
  void expressions(int16_t first);
  Mark mark() const;
  void back_to(const Mark& m);
  void inline_block(const Cell* block_cell, Place at, Construct c, int16_t first);
  void inline_block(const Cell* block_cell, Construct c, int16_t first);
  Made expression_at(int32_t& pos, int16_t slot, bool prefix);
  void word_after(int32_t pos, int16_t slot);
  void not_op_global(const Cell* word, int16_t slot, int32_t pos);
  Made value(int32_t& pos, int16_t slot, bool prefix);
  Made word_value(int32_t& pos, int16_t slot, bool prefix);
  Made value_to_set(int32_t& pos, int16_t slot, bool prefix, ConstructKind kind, int16_t w);
  Made set_word(int32_t& pos, int16_t slot, bool prefix);

  // Calls and refinements (calls.cpp).
  Conditional conditional_of(const Cell& callable);
  static bool is_while(const Cell& callable);
  static bool is_return(const Cell& callable);
  Made call(int32_t& pos, int16_t dst, bool prefix, const Cell* s);
  Made plain_call(int32_t& pos, int32_t start, int16_t dst, bool prefix, const Callee& callee);
  bool type_test(int32_t& pos, int32_t start, int16_t dst, bool prefix, int type);
  static Keyed keyed_kind(const Cell& callable);
  void keyed_before_call(int32_t opened);
  void tested_keyed_call(int32_t opened);
  void tested_condition(int32_t opened, int32_t branch);
  Made refined_call(int32_t& pos, int32_t start, int16_t dst, bool prefix, const Callee& callee,
                    const Cell* path, int32_t first);
  bool lay_out(const Cell& callable, const Cell* path, int32_t first, CallLayout* out);
  Made make_call(int32_t& pos, int32_t start, int16_t dst, bool prefix, const Callee& callee,
                 const CallLayout& layout, int32_t index);
  Made return_call(int32_t& pos, int32_t start, int16_t dst, bool prefix, const Callee& callee);
  bool frameless_return(int32_t pos);
  bool starts_plain(const Cell* at);
  Made refinement_call(int32_t& pos, int16_t dst, bool prefix, const Cell& callee, int32_t first);
  void literal_argument(int32_t& pos, int16_t slot, const Cell& entry);

  // Paths and set-paths (paths.cpp).
  Made object_path(int32_t& pos, int16_t dst, bool prefix);
  Made path(int32_t& pos, int16_t dst, bool prefix);
  Made function_path(int32_t& pos, int16_t dst, bool prefix, int32_t refinements);
  const Cell* callee_of_path(const Cell& path_cell, int32_t* refinements);
  Made path_read(int32_t& pos, int16_t dst, bool prefix, bool get);
  bool plan_path(const Cell& path_cell, int32_t pos, PathPlan* plan);
  void planned(const PathPlan& plan, const Cell& path_cell);
  bool path_element(const Cell& element, Place at);
  bool path_operand(const Cell& at, bool get, uint8_t operation = 0);
  bool path_paren(const Cell& paren, Place at);
  Made set_path(int32_t& pos, int16_t slot, bool prefix);

  // Conditionals, loops, case, any and all (control.cpp).
  void while_loop(int16_t first, int32_t condition, int32_t loop_body, int32_t end, int32_t word,
                  bool prefix);
  Made conditional(int32_t& pos, int32_t start, int16_t dst, bool prefix, const Callee& callee,
                   Conditional kind);
  Made while_call(int32_t& pos, int32_t start, int16_t dst, bool prefix, const Callee& callee);
  int32_t open_block_call(int32_t& pos, int32_t start, int16_t dst, bool prefix,
                          const Callee& callee, int16_t* w);
  Made truth_call(int32_t& pos, int32_t start, int16_t dst, bool prefix, const Callee& callee,
                  bool stop_on);
  Made case_call(int32_t& pos, int32_t start, int16_t dst, bool prefix, const Callee& callee);
  // The natives compiled as jumps of their own: case, any, all and switch
  // (control.cpp), the loop natives but while (loops.cpp), reduce and compose
  // (building.cpp).
  enum class Jumps { NONE, CASE, ANY, ALL, SWITCH, LOOP, REDUCE, COMPOSE };
  static Jumps jumps_of(const Cell& callable);
  Made native_jumps(int32_t& pos, int32_t start, int16_t dst, bool prefix, const Callee& callee,
                    Jumps jumps);
  Instr call_taken_back(int16_t last, int32_t pos);
  Made switch_call(int32_t& pos, int32_t start, int16_t dst, bool prefix, const Callee& callee,
                   int16_t w, bool with_default);
  Made switch_path(int32_t& pos, int16_t dst, bool prefix, const Cell& callee, int32_t refinement);
  bool local_loop_words(const Cell& words);
  void loop_word(const Cell* word, natives::LoopKind kind);
  Made loop_call(int32_t& pos, int32_t start, int16_t dst, bool prefix, const Callee& callee,
                 natives::LoopKind kind);
  void size_built(size_t opened, int32_t values);
  int16_t open_built(int32_t& pos, int32_t start, int16_t dst, bool prefix, const Callee& callee,
                     ConstructKind kind, BlockState* outer);
  Made reduce_call(int32_t& pos, int32_t start, int16_t dst, bool prefix, const Callee& callee);
  Made compose_call(int32_t& pos, int32_t start, int16_t dst, bool prefix, const Callee& callee);

  // Operators (operators.cpp). Operator is an op being compiled: the op!, its word
  // and where both stand in Body::words, its position, its numeric short cut and
  // whether that applies to its source.
  struct Operator {
    Cell op;
    Cell word;
    int16_t word_index;
    int16_t source_index;
    int32_t pos;
    uint8_t operation;
    bool short_cut;
  };
  Made operators(int32_t& pos, int16_t slot, Made made);
  bool simple_operand(const Cell* right);
  Made operator_at(int32_t& pos, int16_t slot, const Cell* s, Made left);
  void framed_operand(int32_t& pos, int16_t slot, const Operator& op);
  static bool literal(const Cell* at);

  // Expressions handed over to the general path (hand_over.cpp).
  bool handed_over_alone(int32_t& pos, int16_t first);
  int32_t extent(int32_t pos, bool prefix, int depth);
  const Cell* value_now(const Cell* word);
  int32_t operators_extent(int32_t pos, int depth);
  int32_t call_extent(const Cell& callable, int32_t pos, const Cell* path, int32_t next, int depth);
  static bool takes_argument(const Cell& entry);
  static int32_t refinement_in(const Cell* entries, int32_t n, const Cell& element);
  int32_t argument_extent(const Cell& entry, int32_t pos, int depth);
  int32_t path_extent(int32_t pos, int depth);
  const Cell* field_now(const Cell& object, const Cell& name);
};

}  // namespace zol::interpreter::flat
