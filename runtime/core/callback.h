// Calls from runtime code into the evaluator, which sits in the layer above: Zol
// functions (sort comparators, change handlers; trace callbacks join them), blocks
// (object and error specs) and the code being evaluated (kept by errors). Each goes
// through one entry that the interpreter installs in its init, so that the runtime
// includes nothing above it and tracing and unwinding see a callback as a call; the
// kind tells tracing which callbacks it follows.
#pragma once
#include <cstdint>

#include "runtime/cell/cell.h"

namespace zol::interpreter {

constexpr int CALLBACK_LEXER = 0x01;     // the lexer's trace callback (transcode/trace)
constexpr int CALLBACK_COMPARE = 0x04;   // a sort comparator

// Runs a function! whose arguments are already in the current frame (opened by
// the caller with stack::mark_func): the caller pushes the values it passes, and
// the frame's other slots (refinements, locals) are made by the entry, as a call
// from the code makes them. The result is left in the frame's first cell. The
// interpreter installs it; until then no function! value exists.
extern void (*call_function)(const Cell* function, NodeRef context, const Cell* name, int kind);

// What the calls of one function from one caller keep between them (a sort's
// comparator, the same function at every comparison): the code its body ran as and
// the count of freed codes it was found under, for the next call to run it again
// without looking for it while it is still good; and the function's frame, left
// open on the stacks from the first call to end_calls, with what its slots past the
// two values held when it opened. Zero before the first call; only the interpreter
// reads it. A caller that makes such calls runs nothing else on the stacks between
// them, and calls end_calls after the last one that returned (an exit out of a call
// closes the frame as it unwinds, with every frame above its receiver).
struct CallMemo {
  static constexpr int KEPT_SLOTS = 6;
  void* code = nullptr;
  uint64_t stamp = 0;
  Cell* frame = nullptr;       // the frame open between calls, or null
  Cell* saved_top = nullptr;   // the stack top before it opened
  int32_t slots = 0;
  Cell first_slots[KEPT_SLOTS];
};

// The same call made whole for a caller that passes two values (a sort's
// comparator, called at every comparison): the function's frame opened over them,
// the call run and the frame closed, in one C++ call; it answers the function's
// result, and an exit that leaves the function goes on as an exception. `memo` is
// the caller's, the same one for every call of that function. Null until the
// interpreter installs it: callers then open the frame themselves and go through
// call_function.
extern Cell (*call_on_two)(const Cell* function, const Cell* name, const Cell* first,
                           const Cell* second, int kind, CallMemo* memo);
// Closes the frame the calls with `memo` left open, if any.
extern void (*end_calls)(CallMemo* memo);

// interpreter::do_block: the value of a block, evaluated in a frame of its own; a
// pending exit leaves as an exception.
extern Cell (*do_block_hook)(const Cell* block);
// The same for a block run again and again, once per run (an object's spec made
// into an object at each make): from its second run, as flat code.
extern Cell (*do_warm_block_hook)(const Cell* block);
// interpreter::near_position: the expression being evaluated, innermost (none
// outside any evaluation, and before the interpreter is installed).
extern Cell (*near_position_hook)();
// Hears every error as it is raised, before it travels (the tracer's error event).
extern void (*error_raised_hook)(Cell* error);

}  // namespace zol::interpreter
