// The steps of the paths flat code reads and sets itself (PATH_GET, SET_PATH:
// code.h), for the loop that runs the code (run.cpp). A step picks inline where
// the parent is of a common kind (a block, paren or hash by an integer, an object's
// field by its index under the layout test, a map by a key, a string or binary by
// an integer); any other step goes through the parent's path action, as the
// general path's step (eval.h's path_step), whose results and errors are the
// reference. Out of the dispatch loop: inlined there, the path instructions' work
// made every call dearer (fib by 10%); only the one-step read into a block
// (step::read_one_step) is inline there, small enough to leave the loop's registers
// as they were. The keyed calls (CALL_KEYED, OPEN_KEYED:
// select of a map, pick of a block, string or binary) read the same storage the same
// way, so they are here too.
#pragma once
#include "interpreter/flat/code.h"
#include "runtime/cell/cell.h"

namespace zol::interpreter::flat {

// The quick reads a step makes inline (path_steps.cpp's tiers and the executor's
// commonest instructions share them).
namespace step {

constexpr uint64_t bit(uint8_t type) { return uint64_t(1) << type; }

// The parents whose cells a step picks by an integer.
constexpr uint64_t BLOCKS = bit(T_BLOCK) | bit(T_PAREN) | bit(T_HASH);

// Where the element an integer names (1 for the head) stands in a series' buffer of
// `length` units; -1 where the path action answers otherwise than with that unit: an
// index of 0 or below, or one past the tail.
[[gnu::always_inline]] inline int64_t position(const Cell* series, const Cell* index,
                                               uint32_t length) {
  int32_t i = cell::get_int(index);
  uint64_t pos = uint64_t(int64_t(series_cell::head(series)) + i - 1);
  return i >= 1 && pos < length ? int64_t(pos) : -1;
}

// The cell of a block, paren or hash (parent) an integer element names, through
// const access; null where the path action answers (another element, an index it
// takes otherwise).
[[gnu::always_inline]] inline const Cell* cell_at(const Cell* parent, const Cell* element) {
  if (!element->is(T_INTEGER)) return nullptr;
  const SeriesBuffer* b = memory::buffer_of(series_cell::node(parent));
  int64_t pos = position(parent, element, b->cell_count());
  return pos < 0 ? nullptr : b->cells() + pos;
}

// An element's operand the quick tier takes as it stands: a constant or a local.
[[gnu::always_inline]] inline const Cell* operand(const PathStep& step, const Cell* frame) {
  if (step.kind == P_CONSTANT) return &step.value;
  return step.kind == P_LOCAL ? frame + step.local : nullptr;
}

// The path's first word, as the instruction reads it.
[[gnu::always_inline]] inline const Cell* first_value(const Instr* ip, const Cell* frame) {
  return ip->operation & 1 ? frame + ip->x : ip->slot;
}

// The commonest path, one step into a block by a constant or a local integer (a
// record's field, `a/3`; a row's cell, `row/:i`), read into d without the walk's
// loop and its other kinds: half the instructions of the walk, which a sort's
// comparator pays several times a call. False where the walk (read_walking, which
// reads a text's unit by one step first) is to take it. Texts are kept out of
// here: the test cost each block read about 13 instructions.
[[gnu::always_inline]] inline bool read_one_step(const Body* b, const Instr* ip,
                                                 const Cell* frame, Cell* d) {
  if (ip->y != 1) return false;
  const Cell* at = first_value(ip, frame);
  if (!allowed(BLOCKS, at)) return false;
  const Cell* element = operand(b->path_steps[size_t(ip->target)], frame);
  const Cell* value = element ? cell_at(at, element) : nullptr;
  if (!value || (!(ip->operation & 2) && !plain(value))) return false;
  *d = *value;
  return true;
}

}  // namespace step


// Each instruction's work in two tiers: the quick one (each element a constant, a
// local or a paren of one integer sum or difference, each parent a block by an
// integer, an object whose field the step kept or, for a read, a map by any key)
// calls nothing but a map's lookup, raises no error and runs no code, and answers
// false having done nothing where it does not take the path; the whole one then
// takes it from its start.

// The whole tiers take the path cell (ip's, or a relative code's running copy's) for
// what the general path's steps name in their errors.
// A path read by PATH_GET (ip) into d by the quick tier, its first word from frame
// (a local) or its slot; the stack left as it is.
bool read_path_quickly(const Body* b, const Instr* ip, const Cell* frame, Cell* d);
// The same for a path step::read_one_step does not read (the executor tries that
// first, inline).
bool read_walking(const Body* b, const Instr* ip, const Cell* frame, Cell* d);
// The same read whole, the stack's top past d: false, with nothing run that the
// general path's step would not do again, where it meets what it does not take: a
// callable that would start a call, an element it does not find without running
// code, a parent of another type.
bool read_path(Body* b, const Instr* ip, const Cell& path, const Cell* frame, Cell* d);

// OP_PATH (ip): the operator's value at d where the quick tier reads the path at
// ip + 2 and the numbers' short cut (or the texts', short_cut.h) takes both
// operands, as the op's frame, its type checks (ip + 1, ip + 3) and APPLY_OP would
// give it; false, d as it was, for the frame, the PATH_GET and the APPLY_OP to run.
// A miss is counted in the instruction: one that missed OP_PATH_MISSES times
// (operands of other types: blocks compared, a text against a char) stops trying, so
// that its path is not read twice.
bool operate_on_path(const Body* b, Instr* ip, const Cell* frame, Cell* d);
// The same for OP_STEP, whose path is one step (a constant or a local element):
// a block's cell read without the walk's loop, and anything else by
// operate_on_path. Apart from it, so that the walk of longer paths keeps its own
// registers.
bool operate_on_step(const Body* b, Instr* ip, const Cell* frame, Cell* d);

// A set-path's set by SET_PATH (ip), its value at value, by the quick tier: the
// write in place where it is all there is to do (set_quickly).
bool set_path_quickly(const Body* b, const Instr* ip, const Cell* frame, Cell* value);
// The same set whole: the path read as PATH_GET reads it up to its last element,
// which is set inline (a block's cell, an object's field without a change handler)
// or by its parent's path action, which may run code (a change handler, an owner
// told); false, having set nothing, where the read meets what it does not take or
// the last parent is of another type (the general path's set then reads the path
// again).
bool set_path(Body* b, const Instr* ip, const Cell& path, const Cell* frame, Cell* value);

// A keyed action's answer (CALL_KEYED, OPEN_KEYED: code.h's Keyed kind) for its two
// arguments as the action would give it, without its dispatch: the cell it answers
// (the map's own value cell, the block's cell, none's, or a character or byte made
// at d), where the first argument is of the kinds that kind reads; null, having
// done nothing, for the action's call. It raises no error and runs no code.
// Each kind apart, so that a map's select pays nothing for the work of a pick.
const Cell* keyed_select(const Cell* series, const Cell* key);
const Cell* keyed_pick(const Cell* series, const Cell* key, Cell* d);
[[gnu::always_inline]] inline const Cell* keyed_read(uint8_t kind, const Cell* series,
                                                     const Cell* key, Cell* d) {
  switch (kind) {
    case KEYED_SELECT: return keyed_select(series, key);
    case KEYED_PICK: return keyed_pick(series, key, d);
    default: return nullptr;
  }
}

}  // namespace zol::interpreter::flat
