// What the interpreter's files share: the code being evaluated, one expression,
// calling a callable with the arguments gathered from the code, and paths.
#pragma once
#include <cstdint>

#include "runtime/cell/cell.h"
#include "runtime/memory/memory.h"

namespace zol::interpreter {

// The block being evaluated. Positions are 0-based indexes into the buffer (the
// block's head is one); the buffer is read again at every step, since the code may
// change (and move) the block it runs. The cells are read from `node`, which is the
// block's own node except in lone_expression: a code that ends early reads another
// buffer rather than testing a bound at every reading.
// Reading code keeps the block's link (runtime/memory/memory.h), so every access
// here is const: evaluating a block never counts as changing it.
struct Code {
  Cell block;   // what events and the code near errors name
  NodeRef node;
  // Where the run stands while this code is the code near errors (Near); written by
  // the run before anything reads it, so it is not set when the code is made.
  mutable int32_t pos;

  Code(const Cell& block, NodeRef node) : block(block), node(node) {}

  const SeriesBuffer* buffer() const { return memory::buffer_of(node); }
  const Cell* at(int32_t i) const { return buffer()->cells() + i; }
  // The length as read from a buffer just looked up (b is buffer()).
  int32_t length_in(const SeriesBuffer* b) const { return int32_t(b->cell_count()); }
  int32_t length() const { return length_in(buffer()); }
  // Just past the last cell, from a buffer just looked up: a bound that needs no
  // division of the used bytes into cells.
  const Cell* end_in(const SeriesBuffer* b) const {
    return reinterpret_cast<const Cell*>(b->data() + b->tail);
  }
  // The cell at i, or null at or past the end: one reading of the buffer, the
  // bound compared in bytes (no division of the used bytes into cells).
  const Cell* peek(int32_t i) const {
    const SeriesBuffer* b = buffer();
    uint32_t at = b->offset + uint32_t(i) * uint32_t(sizeof(Cell));
    return at < b->tail ? reinterpret_cast<const Cell*>(b->data() + at) : nullptr;
  }
};

Code code_of(const Cell* block);

// The code near errors: the code of the innermost expression being evaluated, at
// its pos. Each evaluation that walks a block names its code here, records where it
// stands in the code's pos and names the code before it again when it ends, however
// it ends, so the code named here always belongs to a running evaluation. The code
// before keeps its own pos meanwhile: nothing to copy and give back but the link.
using Near = const Code*;

namespace flat {
// A loop block's flat code (flat/flat.h) as a loop last found it, kept between the
// loop's runs: good while no code was freed since and the code's version holds.
struct Held {
  void* code = nullptr;
  uint64_t stamp = 0;
  Cell* frame = nullptr;   // the frame its locals are read in, fixed for the loop
};
}  // namespace flat

// A block that a loop runs again and again in its own frame, each run as
// run_block would run it. What a run derives from the block cell and the frame
// (the code, its first position, the result slot, the code near errors to give
// back) is the same for every run of the loop, so it is derived once here. Made
// in the loop's frame, after the frame is opened.
class LoopBlock {
 public:
  explicit LoopBlock(const Cell& block);
  // Gives the code near errors back, however the loop ends.
  ~LoopBlock();
  LoopBlock(const LoopBlock&) = delete;
  LoopBlock& operator=(const LoopBlock&) = delete;
  void run();
  // The same, but the code near errors stays the block's after the run: for a loop
  // whose own step between runs mostly can neither raise an error nor run code, and
  // gives it back (give_near_back) before it does either. Saves the giving back at
  // every run.
  void run_keeping_near();
  void give_near_back() const;
  // The same for a condition (while's): an expression whose first value is plain
  // (a literal, or a word holding no callable) is pushed here and its operators
  // applied, without a step of its own. Conditions mostly start so (`i < n`);
  // for other blocks the test costs more than it saves.
  void test();

 private:
  template <bool TAKE_PLAIN, bool TAKE_SET, bool TAKE_CALL, bool GIVE_BACK = true>
  void run_as();
  void test_whole();
  void test_rest(int32_t pos, const Cell* next, bool ended);

  // A run of flat code (flat/flat.h) first, unless the block turned out to be one the
  // general path keeps: then, for the rest of the loop, not even the test.
  bool run_flat(bool condition);

  Code code_;
  int32_t start_;
  Cell* first_;
  Near outside_;   // the code near errors between runs
  bool general_ = false;
  flat::Held flat_;
};

// One expression at pos, its value pushed; answers the position after it. With
// prefix no infix operator is applied after the value.
// expression_at takes the cell at pos as the caller just read it (Code::peek),
// which saves a second reading of the buffer: it is copied before any code runs.
// expression_step answers the cell at the position after the expression too, as
// its last reading of the code found it (null at the end), when prefix is false
// and no exit is pending: a block run takes it as its next expression's cell,
// since no code runs between that reading and the return.
struct Step {
  int32_t pos;
  const Cell* next;
};
Step expression_step(const Code& code, int32_t pos, const Cell* at, bool prefix);
inline int32_t expression_at(const Code& code, int32_t pos, const Cell* at, bool prefix) {
  return expression_step(code, pos, at, prefix).pos;
}
inline int32_t expression(const Code& code, int32_t pos, bool prefix) {
  return expression_at(code, pos, code.at(pos), prefix);
}
// The value at pos alone, as one prefix expression with nothing after it: a
// callable there finds no arguments and a set-word no value, as at the block's
// tail, while events still name the block and pos. (apply/safer's arguments.)
int32_t lone_expression(const Code& code, int32_t pos);

// A native or action whose two arguments are in place at `arguments`: when it is a
// plain math operation or comparison of numbers, its result is computed straight
// into arguments[0] (as the action would) and the answer is true.
bool short_cut(const Cell& callable, Cell* arguments);

// A path whose elements from `next` on are refinements of the callable it reached.
struct PathRefinements {
  const Cell* path;
  int32_t next;   // index of the first refinement element (absolute)
};

// How the arguments are gathered. Ordinary calls take them from the code that
// follows. A call driven by an argument block (apply) sets BLOCK: arguments missing
// at the block's end are none, and the refinements come from the path, or else from
// the block: with IN_ORDER every refinement of the spec in turn takes a logic! from
// the block (its arguments follow, taken and dropped when it is off); without it,
// refinement! values after the fixed arguments, each followed by its truth and then
// its arguments. SINGLE makes every argument exactly one value of the block.
enum Gathering : int {
  GATHER_CODE = 0,
  GATHER_BLOCK = 1,
  GATHER_IN_ORDER = 2,
  GATHER_SINGLE = 4,
};

// Calls a callable: its arguments come from the code at pos (an infix call finds
// its left operand on the top of the stack). The result replaces the callable's
// pushed cell (the left operand for an infix call). Answers the position after the
// arguments.
int32_t eval_code(const Cell& callable, const Code& code, int32_t pos, const Cell* name,
                  const PathRefinements* refinements, bool infix, int gathering = GATHER_CODE);

// Gathers the arguments of a callable into the current frame (opened by eval_code)
// and, for natives and actions, calls them; answers the position after them.
int32_t fetch_arguments(const Cell& callable, const Code& code, int32_t pos, const Cell* name,
                        const PathRefinements* refinements, bool infix, int gathering);
// The same for the commonest call: prefix, named by a word of the code, no path
// refinements, arguments from the code.
int32_t gather_prefix(const Cell& callable, const Code& code, int32_t pos, const Cell* name);
// The same for an infix call: the left operand is the frame's first argument, in
// place; no path refinements, arguments from the code. operation is the op's
// numeric short cut as its op! cell keeps it (short_cut.h).
int32_t gather_infix(const Cell& callable, const Code& code, int32_t pos, const Cell* name,
                     int operation);
// The rest of a prefix call of plain spec whose first argument the caller has
// evaluated onto the stack top: its type is checked, the other arguments come from
// the code at pos, then the native is called as gather_prefix calls it.
int32_t gather_prefix_after_first(const Cell& callable, const Code& code, int32_t pos,
                                  const Cell* name);
// The datatypes the first argument of a callable of plain spec allows, a bit each
// (bit n for the datatype of id n).
uint64_t first_argument_types(const Cell& callable);

// Evaluates a path, pushing its value (set: assigns `value` to its last element and
// pushes the value); answers the position after what it consumed.
int32_t eval_path(const Cell& path, const Code& code, int32_t pos, bool set, bool get,
                  const Cell* value);

// One step of a path: the element's value in parent (set: to_set assigned to it),
// through the parent's path action; a step that finds nothing raises invalid-path.
// position is the element's place in the path after its first word (the errors
// name the path up to it).
Cell* path_step(Cell* parent, Cell* element, Cell* to_set, const Cell& path, int32_t position);

// The field at index of an object's context set to value as the object's path
// action sets it, when that runs no code: no change handler to tell, the field's
// word named as `name` names it (not in another case), the value not unset. The
// write keeps an armed values block's link, so it moves the binding version only
// over a callee. Answers whether it set it.
bool set_field_quietly(NodeRef ctx, int32_t index, const Cell& name, const Cell* value);

// The value slot of a word, raising no-value / not-in-context as context::get does.
Cell* word_value(const Cell* word);

// A word naming frames that are no calls of a named function.
Cell body_word();
Cell anon_word();

// Raises stack-overflow when the native stack has less than a margin left. Every
// entry that may recurse in C++ tests it: the general path's calls, and each run of
// flat code entered from C++ (a loop native running its block's code that calls the
// loop native again recurses without passing a call of the general path). The
// limit lies above every address until the thread's first check sets it, so one
// comparison also finds a limit not yet known. The address of a local rather than
// the frame address: where this is inlined (the evaluation step), asking for the
// frame address would make the step keep a frame pointer on every path.
extern thread_local constinit uintptr_t native_stack_limit;
[[gnu::noinline, gnu::cold]] void check_native_stack_slowly(uintptr_t here);
[[gnu::always_inline]] inline void check_native_stack() {
  char probe;
  auto here = reinterpret_cast<uintptr_t>(&probe);
  if (here < native_stack_limit) [[unlikely]] check_native_stack_slowly(here);
}

constexpr bool is_callable(uint8_t type) {
  constexpr uint64_t CALLABLE = 1ull << T_NATIVE | 1ull << T_ACTION | 1ull << T_FUNCTION |
                                1ull << T_ROUTINE;
  return type <= T_LAST && (CALLABLE >> type & 1);
}

// --- what flat code (flat/flat.h) hands over to ----------------------------------------------------
// Flat code keeps the general path's stack and frames, so where it stops (a miss, a
// trace started, a word changed) the general path goes on from the same state
// through these entries, each the rest of a step as the general path takes it.

// The code near errors: the innermost running code (flat code names a marker of its
// own, resolved by flat::near_of only when asked).
extern Near near_now;
// The operators after the value at start, from pos on; answers the position after
// the last.
int32_t operators_after(const Code& code, int32_t pos, Cell* start);
// The one operator at pos applied to the value at start (its right operand read
// from the code); answers the position after its right operand.
int32_t apply_operator(const Code& code, int32_t pos, Cell* start);
// An op's call whose frame is open over its left operand at start and whose right
// operand is on the stack top (read up to pos): the operands' checks, the short cut
// or the call, the frame closed with the result at start.
int32_t finish_operands(const Cell& op, const Code& code, int32_t pos, const Cell& word,
                        Cell* start);
// The expressions of a block from pos on, each starting in first, as a block run
// runs them (the caller named the code near errors).
void run_rest(const Code& code, int32_t pos, Cell* first);
// A function named by a word, its frame open and its arguments and locals in place:
// its body runs, by flat code or not, the frame staying open for the caller.
void enter_function(const Cell& function, const Cell& word);
// A conditional whose frame is open and whose condition is its first argument, read
// up to pos: its branches taken as a call named by a word takes them; answers the
// position after them, the frame closed with the result at result. kind: 0 if,
// 1 unless, 2 either.
int32_t finish_conditional(const Cell& callable, const Code& code, int32_t pos,
                           const Cell& word, Cell* result, int kind);
// A call's close once it ran: its result replaces the cell at result, its frame
// closes (a trace hears its return).
int32_t close_call_at(const Code& code, int32_t pos, Cell* result, const Cell* name);
// return's end once its argument is in its frame, read up to pos: the call event,
// then the signal.
int32_t signal_return_after(const Cell& callable, const Code& code, int32_t pos,
                            const Cell& word);
// A set-path's set once its value is complete at value, read up to pos: the field
// by its hint, or the path's steps, the value left as the expression's.
void finish_set_path(const Cell& path, const Code& code, int32_t pos, Cell* value);
// A return whose frame flat code did not open, its argument at slot: with
// value_made the argument's value is there and its operators from pos on are still
// to apply, else the argument starts at pos. Return's frame is opened under the
// argument, as a call of return has it, the argument finished and the return
// signalled.
void return_framed(const Cell& callable, const Code& code, int32_t pos, const Cell& word,
                   Cell* slot, bool value_made);

}  // namespace zol::interpreter
