// The steps of the paths flat code reads and sets itself (PATH_GET, SET_PATH:
// code.h), for the loop that runs the code (run.cpp). A step picks inline where
// the parent is of a common kind (a block, paren or hash by an integer, an object's
// field by its index under the layout test, a map by a key, a string or binary by
// an integer); any other step goes through the parent's path action, as the
// general path's step (eval.h's path_step), whose results and errors are the
// reference. Out of the dispatch loop: inlined there, the path instructions' work
// made every call dearer (fib by 10%). The keyed calls (CALL_KEYED, OPEN_KEYED:
// select of a map, pick of a block, string or binary) read the same storage the same
// way, so they are here too.
#pragma once
#include "interpreter/flat/code.h"
#include "runtime/cell/cell.h"

namespace zol::interpreter::flat {

// Each instruction's work in two tiers: the quick one (each element a constant, a
// local or a paren of one integer sum or difference, each parent a block by an
// integer or an object whose field the step kept) makes no call, raises no error and
// runs no code, and answers false having done nothing where it does not take the
// path; the whole one then takes it from its start.

// The whole tiers take the path cell (ip's, or a relative code's running copy's) for
// what the general path's steps name in their errors.
// A path read by PATH_GET (ip) into d by the quick tier, its first word from frame
// (a local) or its slot; the stack left as it is.
bool read_path_quickly(const Body* b, const Instr* ip, const Cell* frame, Cell* d);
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
