// The compiler of flat code (flat_code.h): a function body, or a loop's block, read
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
// parens of numbers); a path that calls a callable with refinements, as a live
// site; a call or method path whose callee's guard failed twice in the block's
// earlier codes, as a live site (the general path's step for that value); `either`,
// `if` and `unless` with literal branches; `while` with literal blocks (and a warm
// while's own loop, compile_loop); `case` with literal arms, `any` and `all` with a
// literal block; `return`; parens; set-words; operators, fused with a local or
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
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "interpreter/arguments.h"
#include "interpreter/eval.h"
#include "interpreter/flat.h"
#include "interpreter/flat_code.h"
#include "interpreter/natives/natives.h"
#include "interpreter/prepared.h"
#include "interpreter/short_cut.h"
#include "runtime/collector/collector.h"
#include "runtime/core/binding.h"
#include "runtime/core/context.h"
#include "runtime/core/stack.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/object.h"

namespace zol::interpreter::flat {
namespace {

// The datatypes a typeset (an argument's types in an arguments cache) allows, a bit
// each.
uint64_t type_bits(const Cell& types) {
  uint64_t bits = 0;
  for (int type = 0; type <= T_LAST; type++)
    if (args::allows(types, uint8_t(type))) bits |= uint64_t(1) << type;
  return bits;
}

constexpr uint64_t ALL_TYPES = (uint64_t(1) << (T_LAST + 1)) - 1;
// Every datatype but unset!: what a spec's argument without a type block allows.
constexpr uint64_t ALL_BUT_UNSET = ALL_TYPES & ~(uint64_t(1) << T_UNSET);

// What is known of a value an instruction leaves: the datatypes it may have, and
// the PUSH_LOCAL that pushed it when it is a local's value as it stands (an
// operator after it fuses with that instruction).
struct Made {
  uint64_t types = ALL_TYPES;
  int32_t local_push = -1;
};
constexpr Made ANY{};
Made exactly(uint8_t type) { return Made{uint64_t(1) << type}; }
// A word's value as a step pushes it: any plain value.
constexpr Made PLAIN_VALUE{ALL_TYPES & ~NOT_PLAIN};
// What an operator gives: a native's or action's never is unset.
constexpr Made OPERATED{ALL_BUT_UNSET};

enum class Conditional { NONE, IF, UNLESS, EITHER };

// A call's callee as the compiler found it: the callable, the word that names the
// call's frame, and the guard of the slot it is read from live.
struct Callee {
  Cell callable;
  Cell word;
  int32_t guard;
};

// Whether a block code holds a block as one of its own blocks, run by a loop native:
// a block code's block, a loop code's condition or body. A block it inlined inside
// one of those (a branch, a paren, a while's blocks in a body) is not: that code
// runs it, and no other may take it while it is good.
bool holds_as_own(const Body* form, const Cell& block) {
  NodeRef node = series_cell::node(&block);
  return series_cell::node(&form->blocks[0]) == node ||
         (form->loop && series_cell::node(&form->blocks[1]) == node);
}

struct Compiler {
  Compiler(Body* b, NodeRef ctx) : body(b), context(ctx) {}
  Body* body;
  NodeRef context;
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
  // Blocks held by a code of another kind are taken over: a while loop's code takes
  // its blocks from the block codes the native's steps made before it was warm, and
  // any other code takes a while it inlines from the loop's code the native made.
  bool making_loop = false;

  // The code made, its guards found and armed now that the compiler is done (what it
  // did meanwhile, such as an arguments cache made, whose type words are read, may
  // disarm a block), and its blocks' entries attached; null when a guard fails.
  Body* finish(std::unique_ptr<Body> made) {
    if (guards_hold(made.get()) >= 0) return nullptr;
    made->room = made->depth + GENERAL_SLACK;
    if (!made->block) made->room = std::max(made->room, int32_t(stack::CALL_RESERVE_CELLS));
    made->version = binding::version();
    made->cycle = collector::cycles();
    Body* code = made.release();
    for (SeriesBuffer* b : inlined) {
      prepared::hold(b, code);
      code->entries++;
    }
    return code;
  }

  // --- emitting -------------------------------------------------------------------------

  Instr& emit(Op op, int16_t dst, int32_t pos, int32_t end, bool prefix = false) {
    Site site;
    site.block = block;
    site.expression = expression;
    site.pos = pos;
    site.end = end;
    site.construct = construct;
    site.slot = dst;
    site.prefix = prefix;
    body->sites.push_back(site);
    Instr instr;
    instr.op = op;
    instr.dst = dst;
    instr.site = uint32_t(body->sites.size() - 1);
    body->code.push_back(instr);
    use(dst + 1);
    return body->code.back();
  }
  int32_t here() const { return int32_t(body->code.size()); }
  void use(int32_t cells_above_base) { body->depth = std::max(body->depth, cells_above_base); }

  int32_t push_construct(Construct c) {
    c.parent = construct;
    body->constructs.push_back(c);
    return int32_t(body->constructs.size() - 1);
  }

  // A construct whose value stands at slot in the current block's expression.
  Construct construct_here(ConstructKind kind, int16_t slot, bool prefix, int32_t word) const {
    Construct c{kind};
    c.prefix = prefix;
    c.slot = slot;
    c.block = block;
    c.outer = block;
    c.expression = expression;
    c.word = word;
    return c;
  }

  // Enters a construct of the current block (a call's argument, a condition, an
  // operand, a set-word's value, a return's argument) around the instructions
  // emitted next; answers the construct to go back to.
  int32_t enter(ConstructKind kind, int16_t slot, bool prefix, int32_t word, int32_t k = 0) {
    Construct c = construct_here(kind, slot, prefix, word);
    c.k = k;
    int32_t outside = construct;
    construct = push_construct(c);
    return outside;
  }

  // A call's callable pushed at dst (a function read live from its guarded slot, as
  // the guard allows one of its shape there) and its frame opened, named by the
  // callee's word (at w in Body::words).
  void open_call(int16_t dst, int32_t start, bool prefix, const Callee& callee, int16_t w,
                 uint32_t header) {
    bool function = callee.callable.is(T_FUNCTION);
    Instr& open = emit(function ? OPEN_FUNCTION : OPEN_CALL, dst, start, start + 1, prefix);
    open.v = callee.callable;
    open.y = w;
    frame_of(open, header, callee.word);
    if (!function) return;
    uses_slot(callee.guard);
    open.target = int32_t(function::shape_of(&callee.callable));
  }

  // An OPEN_* instruction's frame: its header with the naming word's symbol, and the
  // word's context, as stack::mark writes them.
  static void frame_of(Instr& open, uint32_t header, const Cell& word) {
    open.frame_header = header | (word_cell::symbol(&word) & 0xFFFFu) << 8;
    open.frame_context = word_cell::context(&word);
  }

  int16_t word_index(const Cell& word) {
    body->words.push_back(word);
    body->held.push_back(word);
    return int16_t(body->words.size() - 1);
  }

  // --- words ----------------------------------------------------------------------------

  // A word of the function's context, read by its index in the frame. A block's
  // code takes the first context it meets whose values are on the stack now (a
  // running function's): its frame is found when the block runs.
  bool is_local(const Cell* word) {
    NodeRef ctx = word_cell::context(word);
    if (!ctx || word_cell::index(word) < 0) return false;
    if (ctx == context) return true;
    if (!body->block || context) return false;
    const Cell* record = context::read_record(ctx);
    if (!(record->header & context::STACK_VALUES) || !context::values_in(record)) return false;
    context = body->context = ctx;
    return true;
  }
  static int16_t local_offset(const Cell* word) { return int16_t(word_cell::index(word)); }

  // A word of a context whose values live in a block: its slot; null for any other
  // word. Read without arming the block: only the guards the code keeps arm theirs,
  // once it is made (guards_hold).
  const Cell* block_slot(const Cell* word) {
    NodeRef ctx = word_cell::context(word);
    int32_t index = word_cell::index(word);
    if (!ctx || index < 0 || ctx == context) return nullptr;
    const Cell* record = context::read_record(ctx);
    uint32_t values = context::values_in(record);
    if ((record->header & context::STACK_VALUES) || !values) return nullptr;
    const SeriesBuffer* b = memory::buffer_of(values);
    if (uint32_t(index) >= b->cell_count()) return nullptr;
    return b->cells() + index;
  }
  // A word that names nothing the general path would ever read a value of in a
  // step of its own: unbound, or bound to a context that never has values.
  static bool inert(const Cell* word) { return !word_cell::context(word); }

  // Whether a word's guards failed often enough in the block's earlier codes that
  // its sites are made live ones (History).
  bool live(const Cell* word) const {
    if (measuring || body->history.misses < LIVE_AFTER_MISSES) return false;
    for (const Cell& w : body->history.words)
      if (word_cell::context(&w) == word_cell::context(word) &&
          word_cell::index(&w) == word_cell::index(word))
        return true;
    return false;
  }
  // A value compiled only to find where it ends (live_value): no site of it is live.
  bool measuring = false;

  // A guard of a word; a callee of a word made live has none, and the rest of its
  // block goes to the general path (a call or a method path is a live site
  // instead: live_value).
  int32_t guard(GuardKind kind, const Cell* word, const Cell* slot) {
    if (kind == G_CALLEE && live(word)) {
      fail();
      return 0;
    }
    Guard g;
    g.kind = kind;
    g.word = *word;
    g.slot = slot;
    if (kind == G_CALLEE) g.expected = *slot;
    body->held.push_back(g.word);
    if (kind == G_CALLEE) body->held.push_back(g.expected);
    body->guards.push_back(std::move(g));
    return int32_t(body->guards.size() - 1);
  }
  // The guarded slot of an instruction just emitted.
  void uses_slot(int32_t g) {
    if (failed) return;
    Instr& instr = body->code.back();
    instr.slot = body->guards[size_t(g)].slot;
    body->guards[size_t(g)].users.push_back(here() - 1);
  }

  // --- blocks ---------------------------------------------------------------------------

  // A block to inline: its buffer joins the blocks whose edit makes the code stale.
  // A block another live code already watches, or a context's values block, is not
  // inlined, but for the one hand-over between a while loop's code and the block
  // codes of its condition and body (making_loop).
  int32_t add_block(const Cell* block_cell) {
    SeriesBuffer* b = memory::buffer_of(series_cell::node(block_cell));
    uint32_t link = std::as_const(*b).link;
    bool taken = false;
    if (link >= LINK_FIRST_ID && link != LINK_CONTEXT_VALUES) {
      auto* form = static_cast<Body*>(prepared::form_of(link));
      taken = form && form != body && form->valid && !(form->block && form->loop != making_loop &&
                                                       holds_as_own(form, *block_cell));
    }
    for (SeriesBuffer* seen : inlined) taken |= seen == b;   // one buffer inlined twice
    if (link == LINK_CONTEXT_VALUES || taken) {
      fail();
      return -1;
    }
    inlined.push_back(b);
    body->blocks.push_back(*block_cell);
    body->held.push_back(*block_cell);
    return int32_t(body->blocks.size() - 1);
  }

  struct BlockState {
    int32_t block, length, expression, construct;
    const Cell* cells;
  };
  BlockState enter_block(int32_t index, int32_t construct_index) {
    BlockState saved{block, length, expression, construct, cells};
    const Cell& cell = body->blocks[size_t(index)];
    const SeriesBuffer* b = memory::buffer_of(series_cell::node(&cell));
    block = index;
    cells = b->cells();
    length = int32_t(b->cell_count());
    construct = construct_index;
    return saved;
  }
  void leave_block(const BlockState& s) {
    block = s.block;
    length = s.length;
    expression = s.expression;
    construct = s.construct;
    cells = s.cells;
  }
  static int32_t start_of(const Cell& block_cell) {
    int32_t head = series_cell::head(&block_cell);
    return head < 0 ? 0 : head;
  }

  // The expressions of the current block, each at `first`. An expression the
  // compiler does not follow is taken back and the rest of the block goes to the
  // general path; an empty block gives unset.
  void expressions(int16_t first) {
    const Cell& cell = body->blocks[size_t(block)];
    int32_t pos = start_of(cell);
    if (pos >= length) {
      expression = pos;
      Instr& i = emit(PUSH_CONST, first, pos, pos);
      i.v = values::unset;
      return;
    }
    while (pos < length) {
      expression = pos;
      Mark before = mark();
      int32_t at = pos;
      expression_at(at, first, false);
      if (!failed) {
        pos = at;
      } else {
        failed = false;
        back_to(before);
        expression = pos;
        if (!handed_over_alone(pos, first)) return;
      }
    }
  }

  // What the compiler has made so far, to take back what follows (an expression it
  // does not follow, or one compiled only to find its extent).
  struct Mark {
    size_t code, sites, constructs, guards, words, blocks, held, buffers, layout_tests, path_steps;
    int frames;
    int32_t construct;
  };
  Mark mark() const {
    return Mark{body->code.size(),   body->sites.size(),  body->constructs.size(),
                body->guards.size(), body->words.size(),  body->blocks.size(),
                body->held.size(),   inlined.size(),      body->layout_tests.size(),
                body->path_steps.size(), frames,          construct};
  }
  void back_to(const Mark& m) {
    body->code.resize(m.code);
    body->sites.resize(m.sites);
    body->constructs.resize(m.constructs);
    body->guards.resize(m.guards);
    body->words.resize(m.words);
    body->blocks.resize(m.blocks);
    body->held.resize(m.held);
    inlined.resize(m.buffers);
    body->layout_tests.resize(m.layout_tests);
    body->path_steps.resize(m.path_steps);
    frames = m.frames;
    construct = m.construct;
  }

  // A paren or a branch inlined: its expressions at `first` under a construct.
  void inline_block(const Cell* block_cell, Construct c, int16_t first) {
    int32_t index = add_block(block_cell);
    if (failed) return;
    c.block = index;
    c.outer = block;
    c.expression = expression;
    int32_t ci = push_construct(c);
    BlockState saved = enter_block(index, ci);
    expressions(first);
    leave_block(saved);
  }

  // A while loop whose loop frame's first cell is `first`: its step, its condition,
  // the branch out when it is false, its body and the jump back, under the
  // constructs a hand-over finishes the loop from. end, word and prefix: the position
  // after the while in the outer block, its word (-1 when the native runs the code)
  // and whether operators apply after it.
  void while_loop(int16_t first, int32_t condition, int32_t loop_body, int32_t end,
                  int32_t word, bool prefix) {
    Construct c{C_WHILE_COND};
    c.prefix = prefix;
    c.slot = int16_t(first - 3);
    c.block = condition;
    c.outer = block;
    c.expression = expression;
    c.end = end;
    c.word = word;
    int32_t condition_construct = push_construct(c);
    c.kind = C_WHILE_BODY;
    c.block = loop_body;
    int32_t body_construct = push_construct(c);
    int32_t top = here();
    BlockState saved = enter_block(condition, condition_construct);
    expression = start_of(body->blocks[size_t(condition)]);
    emit(WHILE_STEP, first, expression, expression);
    expressions(first);
    int32_t branch = here();
    emit(BRANCH_WHILE, first, length, length);
    leave_block(saved);
    saved = enter_block(loop_body, body_construct);
    expressions(first);
    int32_t jump = here();
    emit(JUMP, first, length, length);
    leave_block(saved);
    int32_t exit = here();
    body->code[size_t(top)].target = exit - top;
    body->code[size_t(branch)].target = exit - branch;
    body->code[size_t(jump)].target = top - jump;
    for (int32_t ci : {condition_construct, body_construct}) {
      body->constructs[size_t(ci)].top = top;
      body->constructs[size_t(ci)].exit = exit;
    }
  }

  // --- expressions ----------------------------------------------------------------------

  // One expression at pos, its value at slot: a value and, unless prefix, the
  // operators after it. pos moves past it.
  Made expression_at(int32_t& pos, int16_t slot, bool prefix) {
    if (pos >= length) return fail();   // a missing value: the general path's error
    Made made = value(pos, slot, prefix);
    if (prefix || failed) return made;
    made = operators(pos, slot, made);
    if (failed) return made;
    word_after(pos, slot);
    return made;
  }

  // After a value that operators may follow, a word the general path will look at
  // as a possible operator: a local is looked at by the code (NOT_OP), a word of a
  // block context guarded to hold no op!.
  void word_after(int32_t pos, int16_t slot) {
    if (pos >= length || !cells[pos].is(T_WORD)) return;
    const Cell* word = cells + pos;
    if (is_local(word)) {
      Instr& i = emit(NOT_OP, slot, pos, pos);
      i.x = local_offset(word);
      return;
    }
    if (inert(word)) return;
    not_op_global(word, slot, pos);
  }

  // A word of a block context after a value, tested live for an op! (a write of an
  // op! over a plain value moves no version).
  void not_op_global(const Cell* word, int16_t slot, int32_t pos) {
    const Cell* s = block_slot(word);
    // Another function's word (its value is the frame's), or an operator left
    // unapplied: the general path's.
    if (!s || s->is(T_OP)) {
      fail();
      return;
    }
    int32_t g = guard(G_SLOT, word, s);
    emit(NOT_OP_GLOBAL, slot, pos, pos);
    uses_slot(g);
  }

  Made value(int32_t& pos, int16_t slot, bool prefix) {
    const Cell* at = cells + pos;
    switch (at->type()) {
      case T_WORD: return word_value(pos, slot, prefix);
      case T_SET_WORD: return set_word(pos, slot, prefix);
      case T_PAREN: {
        Construct c{C_PAREN};
        c.prefix = prefix;
        c.slot = slot;
        c.end = pos + 1;
        Cell paren = *at;
        inline_block(&paren, c, slot);
        pos++;
        return ANY;
      }
      case T_GET_WORD: {
        if (is_local(at)) {
          Instr& i = emit(PUSH_GET_LOCAL, slot, pos, pos + 1, prefix);
          i.x = local_offset(at);
        } else {
          const Cell* s = block_slot(at);
          if (!s) return fail();
          int32_t g = guard(G_SLOT, at, s);
          emit(PUSH_GET_GLOBAL, slot, pos, pos + 1, prefix);
          uses_slot(g);
        }
        pos++;
        return ANY;
      }
      case T_LIT_WORD: case T_LIT_PATH: {
        Instr& i = emit(PUSH_CONST, slot, pos, pos + 1, prefix);
        i.v = *at;
        if (at->is(T_LIT_WORD)) {
          cell::set_type(&i.v, T_WORD);
        } else {
          cell::set_type(&i.v, T_PATH);
          i.v.w3 = 0;
        }
        body->held.push_back(i.v);
        pos++;
        return exactly(i.v.type());
      }
      case T_PATH: return path(pos, slot, prefix);
      case T_GET_PATH: return path_read(pos, slot, prefix, true);
      case T_SET_PATH: return set_path(pos, slot, prefix);
      case T_OP: case T_NATIVE: case T_ACTION:
      case T_FUNCTION: case T_ROUTINE: case T_ISSUE:
        return fail();
      default: {
        Instr& i = emit(PUSH_CONST, slot, pos, pos + 1, prefix);
        i.v = *at;
        body->held.push_back(i.v);
        pos++;
        return exactly(at->type());
      }
    }
  }

  Made word_value(int32_t& pos, int16_t slot, bool prefix) {
    const Cell* at = cells + pos;
    if (is_local(at)) {
      Instr& i = emit(PUSH_LOCAL, slot, pos, pos + 1, prefix);
      i.x = local_offset(at);
      pos++;
      Made made = PLAIN_VALUE;
      made.local_push = here() - 1;
      return made;
    }
    const Cell* s = block_slot(at);
    if (!s) return fail();
    if (plain(s) || s->is(T_UNSET) || s->is(T_OP)) {
      // Read live; anything but a plain value then is the general path's (a call, or
      // the error of an unset word or of an op! with no left operand).
      int32_t g = guard(G_SLOT, at, s);
      emit(PUSH_GLOBAL, slot, pos, pos + 1, prefix);
      uses_slot(g);
      pos++;
      return PLAIN_VALUE;
    }
    if (live(at)) return live_value(pos, slot, prefix, [&] { call(pos, slot, prefix, s); });
    return call(pos, slot, prefix, s);
  }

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

  // --- calls ----------------------------------------------------------------------------

  Conditional conditional_of(const Cell& callable) {
    if (!callable.is(T_NATIVE)) return Conditional::NONE;
    uint32_t entry = native::entry_index(&callable) + 1;
    if (entry == uint32_t(natives::either_index())) return Conditional::EITHER;
    if (entry == uint32_t(natives::if_index())) return Conditional::IF;
    if (entry == uint32_t(natives::unless_index())) return Conditional::UNLESS;
    return Conditional::NONE;
  }
  static bool is_while(const Cell& callable) {
    return callable.is(T_NATIVE) &&
           native::entry_index(&callable) + 1 == uint32_t(natives::while_index());
  }
  static bool is_return(const Cell& callable) {
    return callable.is(T_NATIVE) &&
           native::entry_index(&callable) + 1 == uint32_t(natives::return_index());
  }

  // A call named by the word at pos, whose value (a callable) is in slot s.
  Made call(int32_t& pos, int16_t dst, bool prefix, const Cell* s) {
    const Cell* at = cells + pos;
    Cell callable = *s;
    Cell word = *at;
    Callee callee{callable, word, guard(G_CALLEE, at, s)};
    int32_t start = pos;
    pos++;
    if (is_return(callable)) return return_call(pos, start, dst, prefix, callee);
    Conditional kind = conditional_of(callable);
    if (kind != Conditional::NONE) return conditional(pos, start, dst, prefix, callee, kind);
    if (is_while(callable) && pos + 2 <= length && cells[pos].is(T_BLOCK) &&
        cells[pos + 1].is(T_BLOCK))
      return while_call(pos, start, dst, prefix, callee);
    if (pos < length && cells[pos].is(T_BLOCK)) {
      int stop_on = truth_walk_of(callable);
      if (is_case(callable) || stop_on >= 0)
        return walk_or_call(pos, start, dst, prefix, callee, stop_on);
    }
    return plain_call(pos, start, dst, prefix, callee);
  }

  // A path of two words whose first names an object (a local, or a word of a block
  // context) and whose second a field of it: a method call (`o/move 1 2`, a
  // function field) or a field read (`o/v`, a plain value). SAME_OBJECT reads the
  // object live and tests its layout against the one the field was found in: the
  // same words in the same order find the field at the same index (an object of
  // another layout, or none, hands over before the path); the path's own cells
  // are inlined so that an edit of them makes the code stale. A method's field is
  // guarded to hold a function of the shape found, whose call is then the call
  // named by the field's word, as the general path makes it; a read field is read
  // live from its slot, as a global is (anything but a plain value there hands
  // over before the path). The instruction after SAME_OBJECT reads the slot of
  // the object met (flat.cpp).
  Made object_path(int32_t& pos, int16_t dst, bool prefix) {
    Cell path = cells[pos];
    const SeriesBuffer* pb = memory::buffer_of(series_cell::node(&path));
    int32_t head = series_cell::head(&path);
    if (head < 0 || head + 2 != int32_t(pb->cell_count())) return fail();
    Cell first = pb->cells()[head];
    Cell name = pb->cells()[head + 1];
    if (!first.is(T_WORD) || !name.is(T_WORD) || inert(&first)) return fail();
    bool local = is_local(&first);
    const Cell* object = local ? context::get(&first) : block_slot(&first);
    if (!object || !object->is(T_OBJECT)) return fail();
    NodeRef ctx = object::context_of(object);
    int32_t found = context::find_word(ctx, word_cell::symbol(&name), true);
    if (found < 0) return fail();
    Cell field = *context::get_word(ctx, found);
    cell::set_type(&field, T_WORD);
    field.w1 = ctx;   // the field's word bound to the object: its guard's word
    const Cell* s = block_slot(&field);
    if (!s || !(s->is(T_FUNCTION) || plain(s)) || word_cell::index(&field) > 0x7FFF) return fail();
    if (live(&first) || live(&field))
      return live_value(pos, dst, prefix, [&] { object_path(pos, dst, prefix); });
    add_block(&path);
    if (failed) return ANY;
    int32_t start = pos;
    Instr& test = emit(SAME_OBJECT, dst, start, start + 1, prefix);
    test.target = int32_t(ctx);
    test.frame_context = ctx;
    test.frame_header = context::layout_of(ctx);
    test.y = int16_t(word_cell::index(&field));
    test.operation = local;
    body->held.push_back(*object);
    body->layout_tests.push_back(here() - 1);
    if (local) test.x = local_offset(&first);
    else uses_slot(guard(G_SLOT, &first, object));
    pos++;
    if (s->is(T_FUNCTION)) return plain_call(pos, start, dst, prefix, Callee{*s, name, guard(G_CALLEE, &field, s)});
    int32_t g = guard(G_SLOT, &field, s);
    emit(PUSH_GLOBAL, dst, start, pos, prefix);
    uses_slot(g);
    return PLAIN_VALUE;
  }

  // A call of a native, action or function of plain spec whose arguments follow at
  // pos, named by word.
  Made plain_call(int32_t& pos, int32_t start, int16_t dst, bool prefix, const Callee& callee) {
    const Cell& callable = callee.callable;
    const Cell& word = callee.word;
    const Cell& cache_cell = args::cache_of(callable);
    args::Leading leading;
    if (!args::leading_literals(callable, cache_cell, &leading)) return fail();
    const SeriesBuffer* cache = block::buffer(&cache_cell);
    int32_t count = leading.arguments;
    bool function = callable.is(T_FUNCTION);
    int16_t w = word_index(word);
    body->held.push_back(callable);
    open_call(dst, start, prefix, callee, w,
              function ? stack::H_INTERP_FUNCTION : stack::H_INTERP_NATIVE);
    frames++;
    for (int32_t k = 0; k < leading.literals; k++) {
      literal_argument(pos, int16_t(dst + 1 + k), cache->cells()[k]);
      if (failed) return ANY;
    }
    for (int32_t k = leading.literals; k < count; k++) {
      int32_t outside = enter(C_ARGUMENT, dst, prefix, w, k);
      int16_t slot = int16_t(dst + 1 + k);
      Made made = expression_at(pos, slot, false);
      if (failed) return made;
      uint64_t allowed = type_bits(cache->cells()[k]);
      if ((made.types & ~allowed) != 0) {
        Instr& check = emit(CHECK_ARG, slot, pos, pos);
        check.x = dst;
        check.y = int16_t(k);
        check.types = allowed;
        check.v = callable;
        check.target = w;
      }
      construct = outside;
    }
    frames--;
    Op op = function ? CALL_FUNCTION : callable.is(T_ROUTINE) ? CALL_ROUTINE : CALL_NATIVE;
    // A routine's locals would be made in its frame first: none has any.
    if (op == CALL_ROUTINE && args::closing_count(cache) > 0) return fail();
    Instr& call = emit(op, dst, start, pos, prefix);
    call.v = callable;
    call.target = count;
    call.y = w;
    if (function) {
      int32_t locals = args::closing_count(cache);
      if (locals > 0x7FFF) return fail();
      call.x = int16_t(locals);
      use(dst + 1 + count + locals);
    } else {
      call.x = int16_t(args::closing_count(cache));   // the native's refinement count
      use(dst + 1 + count);
    }
    return ANY;
  }

  // `return` and its argument. Where the function's own frame is current and the
  // argument is a plain value whose operators take their operands as they stand,
  // the code opens no frame of return's own: nothing can see it before the return
  // is signalled, except an operator that needs more than the numbers' short cut,
  // for which the code hands over (return_framed opens it first, as the general
  // path has it). Elsewhere return's frame is open while the argument is evaluated.
  Made return_call(int32_t& pos, int32_t start, int16_t dst, bool prefix, const Callee& callee) {
    const Cell& callable = callee.callable;
    const Cell& word = callee.word;
    if (pos >= length) return fail();   // the missing argument's error
    int16_t w = word_index(word);
    body->words.push_back(callable);
    body->held.push_back(callable);
    int16_t source = int16_t(body->words.size() - 1);
    if (frames == 0 && frameless_return(pos)) {
      int32_t outside = enter(C_RETURN_HERE, dst, false, w, source);
      Made made = value(pos, dst, true);
      if (failed) return made;
      operators(pos, dst, made);
      if (failed) return made;
      word_after(pos, dst);
      if (failed) return made;
      construct = outside;
      emit(RETURN_HERE, dst, start, pos, prefix);
      return ANY;
    }
    open_call(dst, start, prefix, callee, w, stack::H_INTERP_NATIVE);
    frames++;
    int32_t outside = enter(C_RETURN, dst, false, w, source);
    expression_at(pos, int16_t(dst + 1), false);
    if (failed) return ANY;
    construct = outside;
    frames--;
    emit(RETURN_SIGNAL, dst, start, pos, prefix);
    return ANY;
  }

  bool frameless_return(int32_t pos) {
    if (!starts_plain(cells + pos)) return false;
    for (pos++; pos + 1 < length && cells[pos].is(T_WORD); pos += 2) {
      const Cell* op_word = cells + pos;
      if (is_local(op_word) || inert(op_word)) break;
      const Cell* s = block_slot(op_word);
      if (!s || !s->is(T_OP)) break;
      if (!simple_operand(cells + pos + 1)) return false;
    }
    return true;
  }

  // A cell whose step only pushes a value (plain_value's answer in eval.cpp): a
  // literal, a local or a plain global, a get-word.
  bool starts_plain(const Cell* at) {
    uint8_t type = at->type();
    if (type == T_WORD) {
      if (is_local(at)) return true;
      const Cell* s = block_slot(at);
      return s && plain(s);
    }
    if (type == T_GET_WORD) return true;
    switch (type) {
      case T_SET_WORD: case T_PAREN: case T_SET_PATH: case T_LIT_WORD: case T_PATH:
      case T_GET_PATH: case T_LIT_PATH: case T_OP: case T_NATIVE: case T_ACTION:
      case T_FUNCTION: case T_ROUTINE: case T_ISSUE:
        return false;
      default:
        return true;
    }
  }

  // if, unless or either whose branches are literal blocks with no operator after
  // the last: the chosen branch runs inline in the conditional's frame.
  Made conditional(int32_t& pos, int32_t start, int16_t dst, bool prefix, const Callee& callee,
                   Conditional kind) {
    const Cell& callable = callee.callable;
    const Cell& word = callee.word;
    int16_t w = word_index(word);
    body->held.push_back(callable);
    open_call(dst, start, prefix, callee, w, stack::H_INTERP_NATIVE);
    frames++;
    int32_t outside = enter(C_CONDITION, dst, prefix, w,
                            kind == Conditional::IF ? 0 : kind == Conditional::UNLESS ? 1 : 2);
    int16_t first = int16_t(dst + 1);
    expression_at(pos, first, false);
    if (failed) return ANY;
    int32_t count = kind == Conditional::EITHER ? 2 : 1;
    if (pos + count > length) return fail();
    for (int32_t i = 0; i < count; i++)
      if (!cells[pos + i].is(T_BLOCK)) return fail();
    int32_t end = pos + count;
    // A word after the branches that is an op! makes them an argument of the native.
    if (end < length && cells[end].is(T_WORD)) {
      const Cell* after = cells + end;
      if (is_local(after)) {
        Instr& i = emit(NOT_OP, first, pos, pos);
        i.x = local_offset(after);
      } else if (!inert(after)) {
        not_op_global(after, first, pos);
        if (failed) return ANY;
      }
    }
    int32_t branch_at = here();
    {
      Instr& test = emit(kind == Conditional::EITHER ? BRANCH_EITHER : BRANCH_WHEN, dst, pos, end,
                         prefix);
      test.operation = kind == Conditional::IF;
      test.v = callable;
      test.y = w;
      test.types = first_argument_types(callable);
    }
    construct = outside;
    int32_t jump = -1;
    for (int32_t i = 0; i < count; i++) {
      if (i == 1) {
        jump = here();
        emit(JUMP, dst, end, end);
        body->code[size_t(branch_at)].target = here() - branch_at;
      }
      Construct b{C_BRANCH};
      b.prefix = prefix;
      b.slot = dst;
      b.end = end;
      b.word = w;
      Cell branch_cell = cells[pos + i];
      inline_block(&branch_cell, b, first);
      if (failed) return ANY;
    }
    int32_t close = here();
    emit(CLOSE, dst, start, end, prefix);
    if (jump >= 0) body->code[size_t(jump)].target = close - jump;
    else body->code[size_t(branch_at)].target = close - branch_at;
    if (close - branch_at > 0x7FFF) return fail();
    body->code[size_t(branch_at)].x = int16_t(close - branch_at);
    frames--;
    pos = end;
    return ANY;
  }

  // while with literal blocks: its call's frame and its loop frame opened as the
  // native opens them, then the loop inline, then both closed with unset.
  Made while_call(int32_t& pos, int32_t start, int16_t dst, bool prefix, const Callee& callee) {
    const Cell& callable = callee.callable;
    const Cell& word = callee.word;
    const Cell& cache_cell = args::cache_of(callable);
    if (!(cache_cell.header & args::PLAIN_SPEC) || args::plain_count(cache_cell) != 2)
      return fail();
    int16_t w = word_index(word);
    body->held.push_back(callable);
    open_call(dst, start, prefix, callee, w, stack::H_INTERP_NATIVE);
    frames++;
    // The blocks as its arguments: a word after the body that is an op! now makes
    // the body an operand, which the general path takes.
    for (int32_t k = 0; k < 2; k++) {
      int32_t outside = enter(C_ARGUMENT, dst, prefix, w, k);
      int16_t slot = int16_t(dst + 1 + k);
      Instr& i = emit(PUSH_CONST, slot, pos, pos + 1);
      i.v = cells[pos];
      body->held.push_back(i.v);
      pos++;
      if (k == 1) word_after(pos, slot);
      construct = outside;
      if (failed) return ANY;
    }
    Cell condition = cells[pos - 2];
    Cell loop_body = cells[pos - 1];
    int32_t condition_index = add_block(&condition);
    if (failed) return ANY;
    int32_t body_index = add_block(&loop_body);
    if (failed) return ANY;
    emit(OPEN_LOOP, dst, start, pos, prefix);
    while_loop(int16_t(dst + 3), condition_index, body_index, pos, w, prefix);
    Instr& close = emit(CLOSE_LOOP, dst, start, pos, prefix);
    close.v = callable;
    close.y = w;
    frames--;
    return exactly(T_UNSET);
  }

  // --- set-words ------------------------------------------------------------------------

  // The value of the set-word or set-path at pos, under its construct (kind, named
  // by Body::words[w]); pos moves past it.
  Made value_to_set(int32_t& pos, int16_t slot, bool prefix, ConstructKind kind, int16_t w) {
    int32_t outside = enter(kind, slot, prefix, w);
    pos++;
    Made made = expression_at(pos, slot, false);
    if (!failed) construct = outside;
    return made;
  }

  Made set_word(int32_t& pos, int16_t slot, bool prefix) {
    const Cell* at = cells + pos;
    Cell word = *at;
    int32_t start = pos;
    if (pos + 1 >= length) return fail();   // need-value: the general path's error
    Op op;
    const Cell* s = nullptr;
    if (is_local(at)) {
      op = SET_LOCAL;
    } else {
      s = block_slot(at);
      if (!s) return fail();
      const Cell* record = context::read_record(word_cell::context(at));
      op = context::kind_in(record) == context::OBJECT ? SET_FIELD : SET_GLOBAL;
    }
    int16_t w = word_index(word);
    Made made = value_to_set(pos, slot, prefix, C_SET, w);
    if (failed) return made;
    Instr& set = emit(op, slot, start, pos, prefix);
    set.y = w;
    if (op == SET_LOCAL) {
      set.x = local_offset(at);
    } else {
      int32_t g = guard(G_SLOT, at, s);
      if (op == SET_FIELD) set.guard = g;
      else uses_slot(g);
    }
    return made;
  }

  // --- operators ------------------------------------------------------------------------

  // The operators after a value at slot, from pos on, as the expression step
  // applies them.
  Made operators(int32_t& pos, int16_t slot, Made made) {
    while (pos < length && cells[pos].is(T_WORD)) {
      const Cell* op_word = cells + pos;
      if (is_local(op_word) || inert(op_word)) break;
      const Cell* s = block_slot(op_word);
      if (!s) return fail();
      if (!s->is(T_OP)) break;
      made = operator_at(pos, slot, s, made);
      if (failed) return made;
    }
    return made;
  }

  // Whether the operand at `right` takes the short cut without running code: a
  // literal, a local, or a word of a block context holding a plain value.
  bool simple_operand(const Cell* right) {
    if (!right->is(T_WORD)) return literal(right);
    if (is_local(right)) return true;
    if (inert(right)) return false;
    const Cell* s = block_slot(right);
    return s && plain(s);
  }

  Made operator_at(int32_t& pos, int16_t slot, const Cell* s, Made left) {
    const Cell* op_word = cells + pos;
    Cell op = *s;
    Cell word = *op_word;
    Cell source = native::op_source(&op);
    const Cell& cache_cell = args::cache_of(source);
    if (!(cache_cell.header & args::PLAIN_SPEC) || args::plain_count(cache_cell) != 2 ||
        (!source.is(T_NATIVE) && !source.is(T_ACTION) && !source.is(T_FUNCTION)))
      return fail();
    guard(G_CALLEE, op_word, s);
    int32_t op_pos = pos;
    uint8_t operation = uint8_t(native::op_operation(&op));
    pos++;
    if (pos >= length) return fail();   // the missing operand's error
    const Cell* right = cells + pos;
    int16_t w = word_index(word);
    body->words.push_back(op);
    body->held.push_back(op);
    int16_t op_index = int16_t(body->words.size() - 1);
    Made made = source.is(T_FUNCTION) ? ANY : OPERATED;
    if (simple_operand(right)) {
      // Fused with the local pushed just before, when it is the left operand.
      Instr* fused = left.local_push == here() - 1 ? &body->code.back() : nullptr;
      Instr* i;
      if (right->is(T_WORD) && is_local(right)) {
        i = fused ? fused : &emit(OP_VL, slot, op_pos, pos + 1);
        if (fused) i->op = OP_LL;
        i->y = local_offset(right);
      } else if (right->is(T_WORD)) {
        int32_t g = guard(G_SLOT, right, block_slot(right));
        if (fused) fused->op = PUSH_LOCAL;   // stays a push: the global is read apart
        i = &emit(OP_VG, slot, op_pos, pos + 1);
        uses_slot(g);
      } else {
        i = fused ? fused : &emit(OP_VC, slot, op_pos, pos + 1);
        if (fused) i->op = OP_LC;
        i->v = *right;
        body->held.push_back(*right);
      }
      i->operation = operation;
      i->y = i->op == OP_VG ? w : i->y;
      Site& site = body->sites[i->site];
      site.end = pos + 1;
      site.op = op_pos;
      pos++;
      return made;
    }
    // The right operand runs code: the op's frame first, as the general path opens it.
    // The short cut applies when the op's source is a native or action without
    // refinements (what apply_plain_operands tests).
    int16_t short_cut = !source.is(T_FUNCTION) && args::closing_count(block::buffer(&cache_cell)) == 0;
    {
      Instr& open = emit(OPEN_OP, slot, op_pos, op_pos + 1);
      open.v = op;
      open.y = w;
      open.x = short_cut;
      open.operation = operation;
      open.types = type_bits(block::buffer(&cache_cell)->cells()[0]);
      frame_of(open, stack::H_INTERP_NATIVE, word);
      body->sites[open.site].op = op_pos;
    }
    frames++;
    int32_t outside = enter(C_OPERAND, slot, false, w, op_index);
    value(pos, int16_t(slot + 1), true);
    if (failed) return ANY;
    construct = outside;
    frames--;
    Instr& apply = emit(APPLY_OP, slot, op_pos, pos);
    apply.v = op;
    apply.y = w;
    apply.x = short_cut;
    apply.operation = operation;
    apply.types = type_bits(block::buffer(&cache_cell)->cells()[1]);
    body->sites[apply.site].op = op_pos;
    return made;
  }

  // --- paths ----------------------------------------------------------------------------

  // A path: a method call or a field read of an object (object_path), else a read
  // whose elements are found without running code (path_read).
  Made path(int32_t& pos, int16_t dst, bool prefix) {
    Mark before = mark();
    int32_t start = pos;
    Made made = object_path(pos, dst, prefix);
    if (!failed) return made;
    failed = false;
    back_to(before);
    pos = start;
    int32_t refinements = 0;
    if (const Cell* callee = callee_of_path(cells[pos], &refinements))
      return refinement_call(pos, dst, prefix, *callee, refinements);
    return path_read(pos, dst, prefix, false);
  }

  // The callable a path reaches now through its first word (a word of a block
  // context) and the fields of objects, and where its refinements start in the
  // path's buffer; null when it reaches none that way.
  const Cell* callee_of_path(const Cell& path_cell, int32_t* refinements) {
    const SeriesBuffer* pb = memory::buffer_of(series_cell::node(&path_cell));
    int32_t head = std::max(series_cell::head(&path_cell), int32_t(0));
    int32_t end = int32_t(pb->cell_count());
    if (head >= end || !pb->cells()[head].is(T_WORD) || inert(pb->cells() + head)) return nullptr;
    const Cell* value = block_slot(pb->cells() + head);
    for (int32_t k = head + 1; value; k++) {
      if (is_callable(value->type())) {
        *refinements = k;
        return value->is(T_ROUTINE) ? nullptr : value;
      }
      if (k >= end || !value->is(T_OBJECT) || !pb->cells()[k].is(T_WORD)) return nullptr;
      NodeRef ctx = object::context_of(value);
      int32_t found = context::find_word(ctx, word_cell::symbol(pb->cells() + k), true);
      if (found < 0) return nullptr;
      Cell field = *context::get_word(ctx, found);
      cell::set_type(&field, T_WORD);
      field.w1 = ctx;
      value = block_slot(&field);
    }
    return nullptr;
  }

  // A call a path makes, its refinements the path's words from `first` on
  // (`copy/part s 2`, `o/f/ref x`): a live site (EVAL_VALUE), the general path's
  // call each time, whose extent is the arguments the callee takes now with those
  // refinements; a callee that then takes another extent hands the rest of the
  // body over. The rest of the block stays compiled.
  Made refinement_call(int32_t& pos, int16_t dst, bool prefix, const Cell& callee, int32_t first) {
    Cell path_cell = cells[pos];
    const SeriesBuffer* pb = memory::buffer_of(series_cell::node(&path_cell));
    const SeriesBuffer* cache = block::buffer(&args::cache_of(callee));
    int32_t entries = int32_t(cache->cell_count());
    // The arguments from cache entry k up to the next refinement; -1 for one the
    // code does not give as an expression (a literal or get-word argument).
    auto arguments_from = [&](int32_t k) {
      int32_t n = 0;
      for (; k < entries && !cache->cells()[k].is(T_REFINEMENT); k++) {
        const Cell& e = cache->cells()[k];
        if (!e.is(T_TYPESET) || args::is_return_entry(e)) continue;
        if (e.header & (args::ARG_GET | args::ARG_LITERAL)) return -1;
        n++;
      }
      return n;
    };
    int32_t count = arguments_from(0);
    std::vector<int32_t> seen;
    for (int32_t i = first; i < int32_t(pb->cell_count()) && count >= 0; i++) {
      const Cell& element = pb->cells()[i];
      if (!element.is(T_WORD)) return fail();
      uint32_t symbol = symbol::resolve(word_cell::symbol(&element));
      int32_t k = 0;
      while (k < entries && !(cache->cells()[k].is(T_REFINEMENT) &&
                              symbol::resolve(word_cell::symbol(cache->cells() + k)) == symbol))
        k++;
      if (k >= entries || std::find(seen.begin(), seen.end(), k) != seen.end()) return fail();
      seen.push_back(k);
      int32_t more = arguments_from(k + 1);
      count = more < 0 ? -1 : count + more;
    }
    if (count < 0) return fail();
    return live_value(pos, dst, prefix, [&] {
      pos++;
      for (int32_t k = 0; k < count && !failed; k++)
        expression_at(pos, int16_t(dst + 1 + k), false);
    });
  }

  // A path or get-path read by PATH_GET: its first word a local or a word of a block
  // context (read live), then each element a constant, a get-word's value or a paren
  // of numbers and operators. A value it meets that it does not take (a callable
  // where a call would start, an element of another type, a number the short cut
  // does not take) sends the whole path to the general path's step, as EVAL_VALUE
  // does; nothing ran meanwhile, so that step finds it again from the start.
  Made path_read(int32_t& pos, int16_t dst, bool prefix, bool get) {
    Cell path_cell = cells[pos];
    PathPlan plan;
    if (!plan_path(path_cell, &plan)) return fail();
    emit(PATH_GET, dst, pos, pos + 1, prefix).operation = get ? 2 : 0;
    planned(plan, path_cell);
    pos++;
    return get ? ANY : PLAIN_VALUE;
  }

  // How PATH_GET and SET_PATH read a path's first word and elements.
  struct PathPlan {
    bool local = false;
    int16_t offset = 0;   // the local's
    int32_t guard = 0;    // the global's
    int32_t steps = 0;    // the first in Body::path_steps
    int32_t elements = 0;
  };
  // A path's plan, its steps, guards and cells added to the code; false (with what
  // it added to take back) for a path the code does not read.
  bool plan_path(const Cell& path_cell, PathPlan* plan) {
    const SeriesBuffer* pb = memory::buffer_of(series_cell::node(&path_cell));
    int32_t head = std::max(series_cell::head(&path_cell), int32_t(0));
    int32_t count = int32_t(pb->cell_count()) - head;
    if (count < 2 || count > 0x7FFF) return false;
    Cell first = pb->cells()[head];
    if (!first.is(T_WORD) || inert(&first)) return false;
    plan->local = is_local(&first);
    const Cell* s = plan->local ? nullptr : block_slot(&first);
    if (!plan->local && !s) return false;
    // A callable first word makes a call of the path; the general path's. (A local
    // is read at run time, where a callable goes to the general path.)
    if (s && is_callable(s->type())) return false;
    plan->steps = int32_t(body->path_steps.size());
    plan->elements = count - 1;
    for (int32_t k = head + 1; k < head + count; k++)
      if (!path_element(pb->cells()[k])) return false;
    add_block(&path_cell);
    if (failed) return false;
    if (plan->local) plan->offset = local_offset(&first);
    else plan->guard = guard(G_SLOT, &first, s);
    return true;
  }
  // The instruction just emitted reads the path by its plan.
  void planned(const PathPlan& plan, const Cell& path_cell) {
    Instr& i = body->code.back();
    i.v = path_cell;
    i.operation |= plan.local ? 1 : 0;
    i.y = int16_t(plan.elements);
    i.target = plan.steps;
    body->held.push_back(path_cell);
    if (plan.local) i.x = plan.offset;
    else uses_slot(plan.guard);
  }

  // One element of a read path as its steps (PathStep); false for one PATH_GET does
  // not read.
  bool path_element(const Cell& element) {
    switch (element.type()) {
      case T_GET_WORD: return path_operand(element, true);
      case T_PAREN: return path_paren(element);
      default: {
        PathStep step{P_CONSTANT};
        step.value = element;
        body->held.push_back(element);
        body->path_steps.push_back(step);
        return true;
      }
    }
  }

  // A get-word's value (get) or a paren's operand: a local's or a guarded global's
  // value read live, or (an operand) a literal.
  bool path_operand(const Cell& at, bool get, uint8_t operation = 0) {
    PathStep step{P_CONSTANT};
    step.operation = operation;
    if (at.is(get ? T_GET_WORD : T_WORD)) {
      if (is_local(&at)) {
        step.kind = P_LOCAL;
        step.local = local_offset(&at);
      } else {
        const Cell* s = inert(&at) ? nullptr : block_slot(&at);
        if (!s || (!get && !plain(s))) return false;
        step.kind = P_GLOBAL;
        step.guard = guard(G_SLOT, &at, s);
      }
    } else if (get || !literal(&at)) {
      return false;
    } else {
      step.value = at;
      body->held.push_back(at);
    }
    body->path_steps.push_back(step);
    return true;
  }

  // A paren of operands and operators whose numeric short cut computes it (`(i + 1)`):
  // the paren's cells are inlined, its operators guarded.
  bool path_paren(const Cell& paren) {
    int32_t index = add_block(&paren);
    if (failed) return false;
    const Cell& cell = body->blocks[size_t(index)];
    const SeriesBuffer* b = memory::buffer_of(series_cell::node(&cell));
    int32_t from = start_of(cell);
    int32_t n = int32_t(b->cell_count()) - from;
    if (n < 1 || n % 2 == 0) return false;
    const Cell* at = b->cells() + from;
    PathStep step{P_PAREN};
    step.ops = n / 2;
    body->path_steps.push_back(step);
    if (!path_operand(at[0], false)) return false;
    for (int32_t k = 1; k < n; k += 2) {
      const Cell* op_word = at + k;
      if (!op_word->is(T_WORD) || inert(op_word) || is_local(op_word)) return false;
      const Cell* s = block_slot(op_word);
      if (!s || !s->is(T_OP)) return false;
      uint8_t operation = uint8_t(native::op_operation(s));
      if (operation == NO_OPERATION) return false;
      guard(G_CALLEE, op_word, s);
      if (failed || !path_operand(at[k + 1], false, operation)) return false;
    }
    return true;
  }

  // A set-path: its value compiled as a set-word's is, then the set (SET_PATH): the
  // path read as PATH_GET reads it and its last step's path action given the value,
  // as the general path sets it (an owner or a change handler told, a protected
  // series refused); or the general path's set.
  Made set_path(int32_t& pos, int16_t slot, bool prefix) {
    Cell path_cell = cells[pos];
    int32_t start = pos;
    if (pos + 1 >= length) return fail();   // need-value: the general path's error
    Made made = value_to_set(pos, slot, prefix, C_SET_PATH, word_index(path_cell));
    if (failed) return made;
    // The path read by the code up to its last step, when it can; else the
    // general path's set each time (no elements).
    Mark before = mark();
    PathPlan plan;
    bool quick = plan_path(path_cell, &plan);
    if (!quick) {
      failed = false;
      back_to(before);
    }
    Instr& set = emit(SET_PATH, slot, start, pos, prefix);
    set.v = path_cell;
    body->held.push_back(path_cell);
    if (quick) planned(plan, path_cell);
    use(slot + 2);   // the parent the steps walk, above the value
    return made;
  }

  // --- loop natives ---------------------------------------------------------------------

  // An argument a native takes as it stands (the word of `repeat`, `foreach` or
  // `forall`): the cell itself, pushed. One the general path would evaluate (a paren,
  // a get-word or get-path for a lit-word entry), or whose type the entry refuses
  // (the general path's error), is not followed; nor is one missing at the block's
  // end, which a lit-word entry allowing unset! takes as unset.
  void literal_argument(int32_t& pos, int16_t slot, const Cell& entry) {
    if (pos >= length) {
      fail();
      return;
    }
    const Cell* at = cells + pos;
    bool evaluated = (entry.header & args::ARG_RETURN) == args::ARG_LITERAL &&
                     (at->is(T_PAREN) || at->is(T_GET_WORD) || at->is(T_GET_PATH));
    if (evaluated || !args::allows(entry, at->type())) {
      fail();
      return;
    }
    Instr& i = emit(PUSH_CONST, slot, pos, pos + 1, true);
    i.v = *at;
    body->held.push_back(i.v);
    pos++;
  }

  // --- case ---------------------------------------------------------------------------

  static bool is_case(const Cell& callable) {
    return callable.is(T_NATIVE) &&
           native::entry_index(&callable) + 1 == uint32_t(natives::case_index());
  }

  // case (stop_on -1), any (1) or all (0) with a literal block as jumps; where the
  // block holds a shape the compiler does not follow, the native's call, which runs
  // the block on the general path while the code around it stays compiled.
  Made walk_or_call(int32_t& pos, int32_t start, int16_t dst, bool prefix, const Callee& callee,
                    int stop_on) {
    Mark before = mark();
    int32_t at = pos;
    Made made = stop_on < 0 ? case_call(pos, start, dst, prefix, callee)
                            : truth_call(pos, start, dst, prefix, callee, stop_on == 1);
    if (!failed) return made;
    failed = false;
    back_to(before);
    pos = at;
    return plain_call(pos, start, dst, prefix, callee);
  }

  // The call of a native of one argument, a literal block it walks (case, any,
  // all): its frame opened as for its call, the block pushed as its argument (a
  // word after it that is an op! makes it an operand, which the general path
  // takes), and inlined; answers its index in Body::blocks, and the word's in w.
  int32_t open_block_call(int32_t& pos, int32_t start, int16_t dst, bool prefix,
                          const Callee& callee, int16_t* w) {
    const Cell& callable = callee.callable;
    const Cell& cache_cell = args::cache_of(callable);
    if (!(cache_cell.header & args::PLAIN_SPEC) || args::plain_count(cache_cell) != 1) {
      fail();
      return -1;
    }
    *w = word_index(callee.word);
    body->held.push_back(callable);
    open_call(dst, start, prefix, callee, *w, stack::H_INTERP_NATIVE);
    frames++;
    int16_t first = int16_t(dst + 1);
    Cell walked = cells[pos];
    int32_t outside = enter(C_ARGUMENT, dst, prefix, *w, 0);
    Instr& i = emit(PUSH_CONST, first, pos, pos + 1);
    i.v = walked;
    body->held.push_back(i.v);
    pos++;
    word_after(pos, first);
    construct = outside;
    if (failed) return -1;
    return add_block(&walked);
  }

  // 1 for any, 0 for all, -1 for any other callable.
  static int truth_walk_of(const Cell& callable) {
    if (!callable.is(T_NATIVE)) return -1;
    uint32_t entry = native::entry_index(&callable) + 1;
    if (entry == uint32_t(natives::any_index())) return 1;
    if (entry == uint32_t(natives::all_index())) return 0;
    return -1;
  }

  // any (stop_on) or all with a literal block: their frame opened as for their call,
  // then each value compiled in the block at the frame's first cell, where the
  // native evaluates it, and tested (BRANCH_TRUTH): the first whose truth is
  // stop_on ends the walk (any answers it, all none); at the end any answers none
  // and all its last value; an empty block none. The call then closes.
  Made truth_call(int32_t& pos, int32_t start, int16_t dst, bool prefix, const Callee& callee,
                  bool stop_on) {
    int16_t w = 0;
    int32_t index = open_block_call(pos, start, dst, prefix, callee, &w);
    if (failed) return ANY;
    int16_t first = int16_t(dst + 1);
    Construct c = construct_here(C_TRUTH_ITEM, dst, prefix, w);
    c.block = index;
    c.end = pos;
    c.k = stop_on;
    int32_t item = push_construct(c);
    std::vector<int32_t> tests;
    BlockState outer = enter_block(index, item);
    for (int32_t at = start_of(body->blocks[size_t(index)]); at < length;) {
      expression = at;
      expression_at(at, first, false);
      if (failed) {
        leave_block(outer);
        return ANY;
      }
      tests.push_back(here());
      Instr& test = emit(BRANCH_TRUTH, first, at, at, true);
      test.operation = stop_on;
    }
    leave_block(outer);
    // all's last value is its answer: past the none that the others jump to.
    int32_t jump = -1;
    if (!stop_on && !tests.empty()) {
      jump = here();
      emit(JUMP, first, start, pos);
    }
    int32_t none_at = here();
    Instr& none = emit(PUSH_CONST, first, start, pos);
    none.v = values::none;
    int32_t close = here();
    emit(CLOSE, dst, start, pos, prefix);
    for (int32_t test : tests) body->code[size_t(test)].target = (stop_on ? close : none_at) - test;
    if (jump >= 0) body->code[size_t(jump)].target = close - jump;
    frames--;
    return ANY;
  }

  // case with a literal block of cases whose every arm is a literal block: its
  // frame opened as for its call, then each condition compiled in the block of cases
  // at the frame's first cell, where the native evaluates it, and tested
  // (BRANCH_CASE); the arm of the first that holds inlined as a branch; none when
  // none holds. The case then closes. A word after the block of cases that is an
  // op! makes the block an operand, which the general path takes.
  Made case_call(int32_t& pos, int32_t start, int16_t dst, bool prefix, const Callee& callee) {
    int16_t w = 0;
    int32_t cases_index = open_block_call(pos, start, dst, prefix, callee, &w);
    if (failed) return ANY;
    int16_t first = int16_t(dst + 1);
    Cell cases = body->blocks[size_t(cases_index)];
    Construct c = construct_here(C_CASE_COND, dst, prefix, w);
    c.block = cases_index;
    c.end = pos;
    int32_t condition = push_construct(c);
    std::vector<int32_t> to_close;
    BlockState outer = enter_block(cases_index, condition);
    for (int32_t at = start_of(cases); at < length;) {
      expression = at;
      expression_at(at, first, false);
      // An arm missing or not a literal block: the native's (its error, or an arm
      // that is an expression).
      if (!failed && (at >= length || !cells[at].is(T_BLOCK))) fail();
      if (failed) {
        leave_block(outer);
        return ANY;
      }
      int32_t test = here();
      emit(BRANCH_CASE, first, at, at, true);
      Cell arm = cells[at++];
      BlockState inside = {block, length, expression, construct, cells};
      leave_block(outer);
      Construct b{C_BRANCH};
      b.prefix = prefix;
      b.slot = dst;
      b.end = pos;
      b.word = w;
      inline_block(&arm, b, first);
      if (failed) return ANY;
      to_close.push_back(here());
      emit(JUMP, first, pos, pos);
      body->code[size_t(test)].target = here() - test;
      outer = {block, length, expression, construct, cells};
      leave_block(inside);
    }
    leave_block(outer);
    Instr& none = emit(PUSH_CONST, first, start, pos);
    none.v = values::none;
    int32_t close = here();
    emit(CLOSE, dst, start, pos, prefix);
    for (int32_t jump : to_close) body->code[size_t(jump)].target = close - jump;
    frames--;
    return ANY;
  }

  // A cell the general path takes as the right operand's value as it stands.
  static bool literal(const Cell* at) {
    switch (at->type()) {
      case T_SET_WORD: case T_PAREN: case T_SET_PATH: case T_GET_WORD: case T_LIT_WORD:
      case T_PATH: case T_GET_PATH: case T_LIT_PATH: case T_OP: case T_NATIVE:
      case T_ACTION: case T_FUNCTION: case T_ROUTINE: case T_ISSUE: case T_WORD:
        return false;
      default:
        return true;
    }
  }

  // --- one expression handed over ---------------------------------------------------------

  // An expression at pos the compiler does not follow, at a block's top level: where
  // its end can be told, one EVAL_ONE (the general path's steps for that expression,
  // its operators included, and for any such expressions right before it) and the
  // block's code goes on after it, pos moved past it; else one GENERAL for the rest
  // of the block, and the answer is false.
  bool handed_over_alone(int32_t& pos, int16_t first) {
    int32_t end = extent(pos, false, 0);
    if (end <= pos) {
      emit(GENERAL, first, pos, length);
      return false;
    }
    // Hard spots in a row make one EVAL_ONE over all of them: the general path steps
    // from one to the next as cheaply as it runs the rest of a block.
    if (here() > 0 && body->code.back().op == EVAL_ONE) {
      Site& before = body->sites[body->code.back().site];
      if (before.block == block && before.end == pos && before.slot == first) {
        before.end = end;
        pos = end;
        return true;
      }
    }
    emit(EVAL_ONE, first, pos, end, true);
    pos = end;
    return true;
  }

  // Where the expression at pos ends as the general path would read it now: its
  // value (a call's arguments by the arity of the callable its word or path names
  // now, a path's refinements counted) and, unless prefix, the operators after it;
  // -1 where that cannot be told (a missing value, an operator with no left
  // operand, a callable in the code itself). Words are read as they stand, with no
  // guard: EVAL_ONE checks that the general path stopped at this end, so a callee
  // of another arity since costs a hand-over, never a wrong reading. A word whose
  // value is not known here (another function's local) is taken as a value.
  static constexpr int MAX_EXTENT_DEPTH = 64;
  int32_t extent(int32_t pos, bool prefix, int depth) {
    if (pos >= length || depth > MAX_EXTENT_DEPTH) return -1;
    const Cell* at = cells + pos;
    int32_t end = pos + 1;
    switch (at->type()) {
      case T_WORD: {
        const Cell* v = value_now(at);
        if (v && v->is(T_OP)) return -1;
        if (v && function::is_callable(v)) end = call_extent(*v, pos + 1, nullptr, 0, depth);
        break;
      }
      case T_SET_WORD: case T_SET_PATH: end = extent(pos + 1, false, depth + 1); break;
      case T_PATH: end = path_extent(pos, depth); break;
      case T_OP: case T_NATIVE: case T_ACTION: case T_FUNCTION: case T_ROUTINE: return -1;
      case T_ISSUE:   // before a block, maybe the system word's error
        if (pos + 1 < length && cells[pos + 1].is(T_BLOCK)) return -1;
        break;
      default: break;
    }
    if (end < 0 || prefix) return end;
    return operators_extent(end, depth);
  }

  // The value of a word as it stands: a local of a running function in its frame
  // (a loop block's words of the function it runs in), a word of a context whose
  // values live in a block in its slot; null for any other (a function not running).
  const Cell* value_now(const Cell* word) {
    NodeRef ctx = word_cell::context(word);
    if (!ctx || word_cell::index(word) < 0) return nullptr;
    if (context::values_on_stack(ctx)) return context::slot_to_read(ctx, word_cell::index(word));
    return block_slot(word);
  }

  // The operators from pos on, each with its right operand (a prefix value).
  int32_t operators_extent(int32_t pos, int depth) {
    while (pos < length && cells[pos].is(T_WORD)) {
      const Cell* v = value_now(cells + pos);
      if (!v || !v->is(T_OP)) break;
      Cell source = native::op_source(v);
      const Cell& cache = args::cache_of(source);
      if (!(cache.header & args::PLAIN_SPEC) || args::plain_count(cache) != 2) return -1;
      pos = extent(pos + 1, true, depth + 1);
      if (pos < 0) return -1;
    }
    return pos;
  }

  // The arguments of a call from pos on, as its spec takes them from the code: the
  // fixed ones, then those of each refinement the path names from its element
  // `next` on (path null: none).
  int32_t call_extent(const Cell& callable, int32_t pos, const Cell* path, int32_t next,
                      int depth) {
    const SeriesBuffer* cache = block::buffer(&args::cache_of(callable));
    const Cell* entries = cache->cells();
    int32_t n = int32_t(cache->cell_count());
    for (int32_t k = 0; k < n && !entries[k].is(T_REFINEMENT) && pos >= 0; k++)
      if (takes_argument(entries[k])) pos = argument_extent(entries[k], pos, depth);
    if (!path || pos < 0) return pos;
    const SeriesBuffer* elements = block::buffer(path);
    for (int32_t i = next; i < int32_t(elements->cell_count()) && pos >= 0; i++) {
      const Cell& element = elements->cells()[i];
      if (!element.is(T_WORD) && !element.is(T_GET_WORD)) return -1;
      int32_t r = refinement_in(entries, n, element);
      if (r < 0) return -1;
      for (int32_t k = r + 1; k < n && takes_argument(entries[k]) && pos >= 0; k++)
        pos = argument_extent(entries[k], pos, depth);
    }
    return pos;
  }
  static bool takes_argument(const Cell& entry) {
    return entry.is(T_TYPESET) && !args::is_return_entry(entry);
  }
  // A cache's refinement entry named by a path element; -1 when it has none.
  static int32_t refinement_in(const Cell* entries, int32_t n, const Cell& element) {
    uint32_t s = symbol::resolve(word_cell::symbol(&element));
    for (int32_t k = 0; k < n; k++)
      if (entries[k].is(T_REFINEMENT) && symbol::resolve(word_cell::symbol(&entries[k])) == s)
        return k;
    return -1;
  }
  // One argument: a get-word's or lit-word's in the spec is the next cell as it
  // stands (a lit-word's none at the block's end when it allows unset), any other
  // the next whole expression.
  int32_t argument_extent(const Cell& entry, int32_t pos, int depth) {
    uint32_t flags = entry.header & args::ARG_RETURN;
    if (pos >= length)
      return flags == args::ARG_LITERAL && args::allows(entry, T_UNSET) ? pos : -1;
    return flags ? pos + 1 : extent(pos, false, depth + 1);
  }

  // A path's value, walked through the objects it names as they stand: a callable
  // reached takes its arguments and the refinements after it; anything else is
  // one value (what a series or a value not known here gives is taken as plain).
  int32_t path_extent(int32_t pos, int depth) {
    Cell path = cells[pos];
    const SeriesBuffer* elements = memory::buffer_of(series_cell::node(&path));
    int32_t n = int32_t(elements->cell_count());
    int32_t head = start_of(path);
    if (head >= n || !elements->cells()[head].is(T_WORD)) return pos + 1;   // its error
    const Cell* v = value_now(&elements->cells()[head]);
    for (int32_t i = head; v; i++) {
      if (v->is(T_OP)) return -1;
      if (function::is_callable(v)) return call_extent(*v, pos + 1, &path, i + 1, depth);
      if (i + 1 >= n || !v->is(T_OBJECT) || !elements->cells()[i + 1].is(T_WORD)) break;
      v = field_now(*v, elements->cells()[i + 1]);
    }
    return pos + 1;
  }
  // An object's field named by a word, as it stands; null when it has none.
  const Cell* field_now(const Cell& object, const Cell& name) {
    NodeRef ctx = object::context_of(&object);
    int32_t found = context::find_word(ctx, word_cell::symbol(&name), true);
    if (found < 0) return nullptr;
    Cell field = *context::get_word(ctx, found);
    cell::set_type(&field, T_WORD);
    field.w1 = ctx;
    return block_slot(&field);
  }
};

// The cells of a function's frame: one per argument, refinement and refinement
// argument (the arguments cache's entries but the `return:` types), then its locals.
int32_t frame_cells(const Cell& function) {
  const SeriesBuffer* cache = block::buffer(&args::cache_of(function));
  int32_t cells = 0;
  int32_t n = int32_t(cache->cell_count());
  for (int32_t k = 0; k < n; k++) {
    const Cell& e = cache->cells()[k];
    if (e.is(T_REFINEMENT)) cells++;
    else if (e.is(T_TYPESET) && !args::is_return_entry(e)) cells++;
  }
  return cells + args::closing_count(cache);
}

}  // namespace

namespace {

// Whether a code calls anything or runs a block of the general path's.
bool runs_code(const Body* body) {
  for (const Instr& i : body->code)
    if (i.op == OPEN_CALL || i.op == OPEN_FUNCTION || i.op == OPEN_OP || i.op == GENERAL ||
        i.op == EVAL_VALUE || i.op == EVAL_ONE || i.op == PATH_GET || i.op == SET_PATH ||
        i.op == SET_FIELD)
      return true;
  return false;
}

// Whether a code is worth its entry. A function body's is unless it is all one
// GENERAL: a call from flat code enters it without a call of the general path. A
// loop block's is where it does more than push values and hand its expressions to
// the general path (GENERAL, EVAL_ONE, live sites such as a refinement call), which
// pushes a value as cheaply as the code and has no entry to pay at each run.
bool worth_making(const Body* body) {
  if (!body->block) return !(body->code.size() == 1 && body->code[0].op == GENERAL);
  for (const Instr& i : body->code)
    switch (i.op) {
      case GENERAL: case EVAL_ONE: case EVAL_VALUE: case PUSH_CONST: case PUSH_LOCAL: case PUSH_GET_LOCAL:
      case PUSH_GLOBAL: case PUSH_GET_GLOBAL: case NOT_OP: case NOT_OP_GLOBAL:
        break;
      default:
        return true;
    }
  return false;
}

// The code of a function's body or of a block, the collector held off; with
// `calls_only`, none unless it runs code.
Body* compile_code(std::unique_ptr<Body> body, const Cell* block_cell, bool calls_only = false) {
  Compiler c(body.get(), body->context);
  // A block's code opens no frame of its own: the frame it runs in is no
  // function's, so a return in it is never received here.
  if (body->block) c.frames = 1;
  c.add_block(block_cell);
  if (c.failed) return nullptr;
  body->constructs.push_back(Construct{C_BODY});
  c.enter_block(0, 0);
  c.expressions(0);
  if (!worth_making(body.get())) return nullptr;
  if (calls_only && !runs_code(body.get())) return nullptr;
  c.emit(END, 0, c.length, c.length);
  return c.finish(std::move(body));
}

}  // namespace

// A new code, knowing what the block's earlier codes met.
std::unique_ptr<Body> made_after(const History* history) {
  auto body = std::make_unique<Body>();
  if (history) body->history = *history;
  return body;
}

Body* compile(const Cell* function, const Cell* body_cell, const History* history) {
  collector::Pause no_collection;
  NodeRef ctx = function::context_of(function);
  if (!ctx || !context::values_on_stack(ctx)) return nullptr;
  auto body = made_after(history);
  body->context = ctx;
  body->head = series_cell::head(body_cell);
  body->frame_size = frame_cells(*function);
  return compile_code(std::move(body), body_cell);
}

Body* compile_block(const Cell* block_cell, bool condition, const History* history) {
  collector::Pause no_collection;
  auto body = made_after(history);
  body->block = true;
  body->head = series_cell::head(block_cell);
  return compile_code(std::move(body), block_cell, condition);
}

Body* compile_loop(const Cell* condition, const Cell* loop_body, const History* history) {
  collector::Pause no_collection;
  auto body = made_after(history);
  body->block = true;
  body->loop = true;
  body->head = series_cell::head(condition);
  Compiler c(body.get(), 0);
  c.frames = 1;   // as a block's code: no return is received here
  c.making_loop = true;
  c.add_block(condition);
  c.add_block(loop_body);
  if (c.failed) return nullptr;
  body->constructs.push_back(Construct{C_BODY});
  c.enter_block(0, 0);
  c.while_loop(0, 0, 1, 0, -1, true);
  c.emit(END, 0, c.length, c.length);
  return c.finish(std::move(body));
}

int32_t guards_hold(Body* body) {
  for (size_t k = 0; k < body->guards.size(); k++) {
    Guard& g = body->guards[k];
    binding::SlotCache cache;
    const Cell* slot = binding::fill(&cache, word_cell::context(&g.word), word_cell::index(&g.word));
    if (!slot || (g.kind == G_CALLEE && !same_callee(g.expected, *slot))) return int32_t(k);
    g.slot = slot;
    for (int32_t user : g.users) body->code[size_t(user)].slot = slot;
  }
  // A path that met another object of the same layout reads that object's slot
  // until the version moves: then the compiled object's again.
  for (int32_t test : body->layout_tests)
    body->code[size_t(test)].target = int32_t(body->code[size_t(test)].frame_context);
  return -1;
}

}  // namespace zol::interpreter::flat
