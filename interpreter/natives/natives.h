// The natives table.
//
// Every native is a NativeFn (runtime/core/native_call.h: the call's frame and its
// refinements as one view; native_list.h says how a native reads and answers).
// Natives are known by their 1-based index in the table, in the fixed order of
// native_list.h. Their specs come from the bootstrap text; the table binds each
// name to its C++ function. Natives whose work is not built yet are bound to a
// stand-in that raises the internal not-done error naming the native.
#pragma once
#include <cstdint>
#include <functional>
#include <span>

#include "runtime/cell/cell.h"
#include "runtime/core/datatype.h"
#include "runtime/core/native_call.h"
#include "runtime/core/values.h"
#include "runtime/memory/memory.h"
#include "runtime/datatypes/native.h"

namespace zol::natives {

// One native or action: its name, its function (null for a stand-in or a slot
// without an entry) and its refinement constants as its list row writes them,
// comma-separated ("SWITCH_DEFAULT"), which start-up checks against the spec.
struct Entry {
  const char* name;
  NativeFn fn;
  const char* refinements;
};

// Makes the print buffer (a block of 32 cells that print and prin reduce into) and
// answers its node for the root block to hold.
NodeRef init();
// The natives in table order (index 1 first).
std::span<const Entry> entries();

// Fills the native's slot of the table once its spec is known.
void register_native(int32_t index);
extern NativeFn table[];
inline NativeFn entry(int32_t index) {   // null for an index with no native
  return index >= 1 && index <= native::TABLE_SIZE ? table[index - 1] : nullptr;
}

// The terminal UI's pump: while a view is shown, `wait` runs it on each round of
// its wait (rounds of at most WAIT_ROUND_MS) so that input, timers and redraws go
// on. It answers false when no view is shown; null until the UI is installed.
extern bool (*wait_pump)();
constexpr int64_t WAIT_ROUND_MS = 33;

// Raises not-done naming the native of the current frame.
[[noreturn]] void not_done();
// Raises no-memory where a native's C++ code ran out of it (std::bad_alloc from a
// container, a codec, a library): the call is the boundary where that becomes the
// language's error, its frame still open, so that the session goes on.
[[noreturn]] void out_of_memory();

// The comparison code of a comparison native's index, -1 for other natives.
int comparison_of(int32_t index);
// The 1-based index of the `return` native, whose calls from the code the
// evaluator takes on a short path.
int32_t return_index();
// The 1-based indexes of `if`, `unless` and `either`, taken on a short path too.
int32_t if_index();
int32_t unless_index();
int32_t either_index();
// The 1-based index of `while`, whose calls with literal blocks flat code inlines.
int32_t while_index();
// The 1-based index of `modulo`, which `//` names: on the operators' short cut.
int32_t modulo_index();
// The 1-based index of `case`, whose calls with a literal block flat code inlines.
int32_t case_index();
// The 1-based indexes of `any` and `all`, whose calls with a literal block flat code
// inlines.
int32_t any_index();
int32_t all_index();

// The 1-based indexes of `switch`, `reduce` and `compose`, whose calls with literal
// blocks flat code compiles.
int32_t switch_index();
int32_t reduce_index();
int32_t compose_index();

// The loop natives flat code runs as jumps; kind_of_loop answers the kind of a
// native's 1-based index, -1 for any other native.
enum class LoopKind : uint8_t { LOOP, REPEAT, FOREVER, FOREACH, FORALL, UNTIL };
int kind_of_loop(int32_t index);

// What the loop natives do before their loop frame opens, on arguments they took:
// loop's and repeat's count truncated in place (a float! one), its value answered;
// foreach's words checked and counted; forall's word read, its series answered.
// Each raises the native's error.
int32_t loop_count(Cell* count);
int32_t count_loop_words(const Cell& words);
Cell forall_start(const Cell& word);
// One step of foreach's general walk (a block of words, any series but a block
// with one word): the words (as many as counted at the start) set to the next
// values, the position advanced; false at the tail.
bool foreach_step(const Cell& words, int32_t count, Cell* position);
// Forall's step after a run of its body: the word's series read again (another
// series is an error), advanced and set; false at its tail.
bool forall_next(const Cell& word, const Cell& start);
// Whether forall's word's series is short of its tail (a run is due).
bool forall_runs(const Cell& word);
// One step of foreach's commonest walk, one word over a block: the value at the
// walk's position given to `set`, the position advanced; false at the tail. One
// reading of the buffer serves the tail test and the value.
template <class Set>
[[gnu::always_inline]] inline bool block_step(Cell* series, Set set) {
  NodeRef node = series_cell::node(series);
  if (!node) return false;
  const SeriesBuffer* b = memory::buffer_of(node);
  int32_t at = series_cell::head(series);
  if (at >= int32_t(b->cell_count())) return false;
  set(at < 0 ? values::none : b->cells()[at]);
  series_cell::set_head(series, at + 1);
  return true;
}
// The steps of a loop native in its open loop frame (stack::arguments is the loop's
// first cell, its arguments below it as code.h's loop_arguments says, with the
// state flat code keeps there), from the end of a run of its body (a run that went
// on to the next, as continue does) or, with `rest`, from inside one: `rest`
// finishes it under the loop's receipt of break and continue. Then the loop's end,
// its frame closed with the loop's result in its call's first cell: answers true,
// or false when an exit left it. Flat code's hand-over inside a loop runs it.
bool resume_loop(LoopKind kind, const Cell& body, const std::function<void()>* rest);

// reduce's walk of a literal block from pos on, each value appended to the block
// at result (the native's own walk, named near errors as it names it), after
// `made` (the value of the expression that ends at pos) when given.
void reduce_from(const Cell& block, int32_t pos, Cell* result, const Cell* made);
// compose's walk of a literal block from pos on (neither /deep nor /only), into the
// block at result; compose_value splices a paren's value there as compose does.
void compose_from(const Cell& block, int32_t pos, Cell* result);
void compose_value(const Cell& value, Cell* result);

// Where while's steps go on from: its condition's run, or (at a hand-over of flat
// code, interpreter/flat/flat.h) the end of its body's run.
enum class WhileFrom { TEST, BODY };
// While's steps in its open loop frame (stack::arguments is the loop's first cell,
// the condition's and the body's blocks the two cells below it) from `from` on,
// until the loop ends. `rest`, when given, first finishes the run of the block
// `from` names, which flat code had begun, under the loop's receipt of break and
// continue. With flat_code the loop goes on as flat code once it is warm. Answers
// false when an exit left the loop (its frame is then closed), true when the loop
// ended, its frame still open. The while native and flat code's hand-over share it.
bool while_steps(WhileFrom from, const std::function<void()>* rest, bool flat_code);

// case's steps in its open frame, from a condition just evaluated into the frame's
// first cell, whose arm stands at `pos` in the block of cases: the arm run when the
// condition holds, else the walk of the cases after it, the result left in the
// frame's first cell. The case native (without /all) and flat code's hand-over
// inside one of its conditions share it.
void case_from_condition(const Cell& cases, int32_t pos);
// The walk of any (stop_on true) or all (false) over their block from pos on, in
// their open frame; with `tested`, from a value just evaluated into the frame's
// first cell. The natives and flat code's hand-over inside one of the values share
// it.
void truth_walk(const Cell& block, int32_t pos, bool tested, bool stop_on);

}  // namespace zol::natives
