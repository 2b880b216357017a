// Function bodies compiled into flat code and run by one loop.
//
// When. A function body is compiled at its second untraced run (its buffer's link
// goes from LINK_NONE to LINK_RAN_ONCE at the first, and names the registry entry
// that owns its code from the second: prepared.h). The code belongs to the body and
// to the function context it was compiled for; every block it inlines (the body,
// its parens, its branches) carries a registry entry, so that an edit of any of them
// drops the code.
//
// What runs it. One loop over the instructions (code.h), with computed-goto
// dispatch: operands go to the value stack at fixed offsets, conditionals with
// literal branches and while loops with literal blocks are jumps, and a call of a
// function that has code pushes a light frame (the body, its base, the point to go
// back to) and goes on in the callee's code in the same loop, so no C++ call is made
// per operand, block or Zol call.
// Natives, actions, routines and ops are called as the general path calls them;
// `case` with literal arms, `any` and `all` with a literal block, `switch` with
// literal blocks, the loop natives with a literal body, and `reduce` and `compose`
// of a literal block are jumps too.
//
// What it trusts, and how it knows it still holds. The meaning of every word
// outside the frame as the binding version (runtime/core/binding.h) stood when the
// code was checked (for a function called, its shape only: the call reads the word
// live; for an object a path reads a field of, its layout only), the cells of the
// blocks it inlined, and that no trace runs.
// After each instruction that ran code (a call, a native, a set that may notify)
// one test of the status word and one compare of the version: between such points
// no code runs, so nothing can change. A version that moved sends the code to
// check its guards again (and to take the new version when they hold); a
// collection drops every code that was not running (what it held may have moved);
// the running ones are pinned by the collector while they run, so that their guards
// can be checked. Locals are read by frame index and their content tested where the
// general path would see a callable or an op!. A block whose codes went stale by a
// failed guard twice gets a code with live sites there instead (code.h,
// History), so that compiling it again and again never costs more than running it.
//
// Hand-over. The code keeps the general path's stack and frames. Where it cannot go
// on (a local now holding a function, a word changed, an inlined block edited, a
// trace started), the general path finishes the body from the same state: the value
// or expression at the instruction, then each enclosing construct (the rest of a
// call's arguments, a conditional's branches, an operator's right operand, the rest
// of a paren, a branch and the body), and the function returns as usual.
//
// Positions. Each instruction's place in the code is kept in a side table: the code
// near errors (Near), which flat code names through a marker, is made from it only
// when an error or a tracer asks.
#pragma once
#include <cstdint>

#include "interpreter/eval.h"
#include "runtime/core/callback.h"
#include "runtime/cell/cell.h"

namespace zol::interpreter::flat {

// Installs the registry's free function and the collector's marking of the codes
// that run.
void init();
// Whether warm code is compiled (off while start-up runs the library's code, which
// runs once).
void compile_warm_code(bool on);
bool compiles_warm_code();

// Runs a function's body (its frame is current, its arguments and locals in place,
// base the first cell above them) as flat code, its result left in the frame's first
// cell; answers false, having done nothing, when the general path runs it (no code
// yet, none possible, a trace or the general path switched on).
bool run_body(const Cell* function, const Cell* body, Cell* base);
// The same for the calls of one function that one caller makes again and again (a
// sort's comparator): the code found is kept in `memo`, and run again while no code
// was freed and the binding version has not moved since, without looking for it.
bool run_body_held(const Cell* function, const Cell* body, Cell* base, CallMemo* memo);
// The same for a block run again and again where its value goes to `first` (a
// loop's body or condition): compiled at its second run, and kept in `held`
// (eval.h, for LoopBlock). A
// condition is compiled only when it runs code: the general path's test takes
// plain values and operators for less than a run of their code costs.
bool run_block(const Cell& block, Cell* first, bool condition, Held* held);
// What a while loop's run as flat code did: ran the loop (to its end, or until an
// exit left it), or ran nothing, the native going on with its step (not now:
// the code is made at a later step; never: not for this run of the loop).
enum class LoopRun { RAN, NOT_NOW, NEVER };
// While's steps from its test as flat code, in the loop frame the native opened
// (first is its first cell, the condition's and body's blocks the two cells below
// it). The code is made when `make` says the loop is warm.
LoopRun run_while(Cell* first, bool make);
// A run of the code a loop holds for its block: false, having done nothing, when
// it holds none that is good now (run_block then looks).
bool run_held(const Held& held, Cell* first);
// Whether a block may have flat code: a block left to the general path says so in
// its link, which costs a loop's step one test.
inline bool may_run_block(const Cell& block) {
  return memory::buffer_of(series_cell::node(&block))->link != LINK_GENERAL;
}

// Whether the code near errors is a flat run's marker, and the code near errors it
// stands for: the block and the position of the expression the run is at.
inline bool is_marker(Near near) { return near->node == 0; }
Cell near_of(Near marker);
int32_t position_of(Near marker);

}  // namespace zol::interpreter::flat
