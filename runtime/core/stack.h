// The value stack and the call-frame stack, and the non-local exits that unwind
// them.
//
// Value stack: one block of VALUE_STACK_CELLS cells that never moves, addressed
// directly.
//
//   bottom <= arguments <= top < end
//
// `arguments` is the current frame's first cell, which is also its result slot;
// `top` is the next free cell.
//
// Frame stack: a fixed block of FRAME_STACK_CELLS cells used as an array of 20-byte
// records (FRAME_STACK_CELLS * 16 / 20 of them), one per open frame, from
// `frame_base` to `frame_top` (the next free record); the current frame is the
// record just below `frame_top`. A record is five 32-bit words:
//
//   header            bits 24-27 frame type, bit 28 return mark, bit 31 opened by the
//                     interpreter, bits 8-23 symbol id of the word that named the call
//   saved_arguments   the caller's `arguments`, as its byte offset from `bottom`
//   word_context      context node of the word that named the call, or 0
//   function_context  node of the called function's context, or 0
//   saved_values      that context record's values word before the call, or 0
//
// Exits (exits.h) travel from the raiser to the innermost guard that takes their
// code. The raisers below leave both stacks as the receiving frame expects them:
// errors reach the nearest try or try/all frame, break and continue the nearest
// loop frame, return and exit the nearest frame with the return mark, throws the
// nearest catch frame. A try/all frame on the way stops break, continue, return,
// exit and throw and turns them into errors.
#pragma once
#include <functional>
#include <cstdint>
#include <utility>

#include "runtime/base/assert.h"
#include "runtime/cell/cell.h"
#include "runtime/core/exits.h"
#include "runtime/memory/memory.h"

namespace zol::stack {

// Sized for 12000 nested calls of an interpreted function (the depth the control
// tests run, tests/unit/interpreter/natives/control_test.cpp), each of which takes
// a few frames (the call, its body, the natives it runs) and a few cells; past
// either end the interpreter raises stack-overflow instead.
constexpr int VALUE_STACK_CELLS = 200000;
constexpr int FRAME_STACK_CELLS = 150000;

// A value-stack cell named in a 32-bit word: its 1-based position, 0 for none.
// The values word of contexts whose values live on the stack uses it, since no
// machine address fits a 32-bit word.
using StackRef = uint32_t;

struct Frame {
  uint32_t header;
  uint32_t saved_arguments;
  NodeRef word_context;
  NodeRef function_context;
  uint32_t saved_values;
};
static_assert(sizeof(Frame) == 20, "frame records are five 32-bit words");

enum FrameType : uint32_t {
  FT_FUNCTION = 1, FT_NATIVE = 2, FT_TRY = 4, FT_TRY_ALL = 5, FT_CATCH = 6, FT_EVAL = 7,
  FT_LOOP = 8,
};

// Header constants of the frames each opener writes.
enum FrameHeader : uint32_t {
  H_FUNCTION = 0x01000000u,
  H_INTERP_FUNCTION = 0x81000000u,
  H_NATIVE = 0x02000000u,
  H_INTERP_NATIVE = 0x82000000u,
  H_TRY = 0x04000000u,
  H_TRY_ALL = 0x05000000u,
  H_CATCH = 0x06000000u,
  H_EVAL = 0x87000000u,
  H_LOOP = 0x08000000u,
};
constexpr uint32_t HEADER_RETURN_MARK = 0x10000000u;
constexpr uint32_t HEADER_INTERPRETED = 0x80000000u;

extern Cell* bottom;
extern Cell* end;
extern Cell* top;
extern Cell* arguments;
extern Frame* frame_base;
extern Frame* frame_end;
extern Frame* frame_top;
// A function's entry (its frame open, its arguments in place) raises stack-overflow
// once fewer than these frame records or value cells are left above it, whatever
// path runs it. What a body uses between two calls differs from path to path (the
// general path opens an operator's frame and pushes its right operand where a short
// cut or flat code computes in place), so a deep recursion that met the hard end of
// a stack midway through a body would end at a different place in each; against
// this reserve it ends at the same call in all. Recursion through no function (a
// block run by `do` inside itself) still ends at the hard end.
constexpr int CALL_RESERVE_FRAMES = 64;
constexpr int CALL_RESERVE_CELLS = 512;
extern Frame* call_frame_limit;   // frame_end less the reserve: a function's own frame
                                  // may end there (opened below it)
extern Cell* call_cell_limit;     // end less the reserve
inline bool room_for_call() { return frame_top <= call_frame_limit && top < call_cell_limit; }
extern NodeRef value_stack_node;   // the fixed series that hold the stacks
extern NodeRef frame_stack_node;

// Symbols the frame walks recognise. They stay 0 until the symbol table interns
// `<body>`, `<anon>`, `<not-found>` and `self` and stores their ids here; a frame
// opened without a word carries symbol 0 and is skipped like `<body>` meanwhile.
extern uint32_t body_symbol;
extern uint32_t anon_symbol;
extern uint32_t not_found_symbol;
extern uint32_t self_symbol;

void init();
bool ready();

inline StackRef ref_of(const Cell* c) {
  ZOL_ASSERT(c >= bottom && c <= end);
  return static_cast<StackRef>(c - bottom) + 1;
}
inline Cell* cell_of(StackRef r) {
  ZOL_ASSERT(r >= 1 && r <= StackRef(end - bottom) + 1);
  return bottom + (r - 1);
}

// A frame record's `saved_arguments`: a byte offset rather than a StackRef, since
// every call writes one and reads it back, and an offset needs no scaling either
// way (the value stack is a few megabytes).
inline uint32_t offset_of(const Cell* c) {
  ZOL_ASSERT(c >= bottom && c <= end);
  return uint32_t(reinterpret_cast<const char*>(c) - reinterpret_cast<const char*>(bottom));
}
inline Cell* cell_at_offset(uint32_t offset) {
  return reinterpret_cast<Cell*>(reinterpret_cast<char*>(bottom) + offset);
}

inline uint32_t frame_type(const Frame* f) { return (f->header >> 24) & 0xFu; }
inline uint32_t frame_symbol(const Frame* f) { return (f->header >> 8) & 0xFFFFu; }

// Opening frames. `word` names the call (a word-family cell, or null); each opener
// records the caller's arguments and makes `top` the new frame's first cell, which
// it returns. A full frame stack raises the internal stack-overflow error.
inline Cell* mark(const Cell* word, uint32_t header);
Cell* mark_func(const Cell* word, NodeRef function_context);
inline Cell* mark_native(const Cell* word) { return mark(word, H_NATIVE); }
inline Cell* mark_interp_native(const Cell* word) { return mark(word, H_INTERP_NATIVE); }
inline Cell* mark_interp_function(const Cell* word) { return mark(word, H_INTERP_FUNCTION); }
// The interpreter's function frame: records the function context like mark_func.
inline Cell* mark_interp_func(const Cell* word, NodeRef function_context);
inline Cell* mark_try(const Cell* word) { return mark(word, H_TRY); }
inline Cell* mark_try_all(const Cell* word) { return mark(word, H_TRY_ALL); }
inline Cell* mark_catch(const Cell* word) { return mark(word, H_CATCH); }
inline Cell* mark_eval(const Cell* word) { return mark(word, H_EVAL); }
inline Cell* mark_loop(const Cell* word) { return mark(word, H_LOOP); }

// Header flags of the current frame, and of the frame below it (`do` makes its
// caller a return boundary while it evaluates).
inline void set_return_mark(bool on);

// Working inside a frame. Pushing past the end raises the internal stack-overflow
// error after taking 5 cells off `top`, so that the error can be built.
inline Cell* grow_top();
inline Cell* push(const Cell* value);
Cell* push_unset();
void pop(int n);
inline Cell* arg(int i) { return arguments + i; }
inline Cell* top_value() { return top > bottom ? top - 1 : bottom; }   // bottom when empty
inline uint8_t top_type() { return top_value()->type(); }
inline Cell* reset();            // top := arguments
inline Cell* keep();             // top := arguments + 1
inline Cell* set_last(const Cell* value);
inline Cell* set_result(const Cell* value);
Frame* current_frame();          // null when no frame is open

// Closing frames. "Restoring" a popped function frame writes its saved values
// word back into its function context's record.
inline void unwind();            // result stays in the caller's view at arguments
inline void unwind_to(Cell* new_top);   // the same, then top := new_top
void unwind_last();              // the same, restoring any function context
void unwind_keep();              // the frame's result becomes the caller's result
void unroll();

// Runs body under a try frame (as the try native does) that keeps the caller's
// arguments. Answers true when body finished, false when an error ended it: the
// error waits in exits::value and both stacks are as they were before the call.
// Exits other than errors pass through.
bool try_run(const std::function<void()>& body);
// The same under a catch frame that receives every throw (as the catch native
// without /name does): false when a throw ended body, its value dropped.
bool catch_run(const std::function<void()>& body);
void unroll_to(uint32_t type, bool keep);
inline void unroll_loop(bool keep) { unroll_to(FT_LOOP, keep); }

// Raises the internal stack-overflow error after making room for it on the value
// stack (also used when the native stack runs low).
[[noreturn]] void overflow();

// Non-local exits. The signal_ forms leave the stacks for the receiving frame and
// start the exit by status (exits::pending); their caller returns at once. When
// there is no receiving frame they raise the throw-category error instead. The
// forms without the prefix do the same and raise the exit as an exception; none of
// them returns.
void signal_break_or_continue(bool with_value, bool is_continue);
void signal_return_or_exit(bool with_value, bool keep_current);
// return's signal (with its value, from its own frame), inline where the receiver
// is the frame under return's: the common return, straight from a function's body.
inline void signal_return();
// Whether a return from the current frame's own code (no frame of return's own
// above it) is received by the current frame: a function's body calling return.
inline bool received_here();
// return's signal from such a frame, without return's frame: the value on the top
// becomes the frame's result.
inline void signal_return_here();
void signal_throw(uint32_t code);
// An error: the stacks are left for the nearest try or try/all frame, and the error
// waits in exits::value and on the top of the stack. With no such frame the error is
// reported and the process ends.
void signal_error(const Cell& error);
[[noreturn]] void throw_error(const Cell& error);
[[noreturn]] void break_or_continue(bool with_value, bool is_continue);
[[noreturn]] void return_or_exit(bool with_value, bool keep_current);
// The thrown value and its name (none without /name) are the first two cells of
// the current (throw native's) frame.
[[noreturn]] void throw_value(uint32_t code);

// The location of an error: the word that named the nearest frame that is not a
// block body or an anonymous function, starting below the throw's origin when a
// throw is on its way. Until contexts can resolve it, the word is an unresolved
// word! (index -1) of the frame's word context; none when no frame qualifies and
// `<not-found>` has no symbol yet.
Cell find_function_frame();

// The calls under way, most recent first: for each frame that names a function
// (not a block body, an anonymous function or a frame without a word), the word
// that named the call, bound where the caller's word was (the global context when
// that context lacks it), and the frame's position on the value stack (the
// caller's arguments, in cells from the bottom), appended to the block `out`.
void trace_frames(Cell* out);

// Marks what the stacks reference (a collector marking callback).
void mark_roots();

// --- the hottest operations, inline -------------------------------------------------

inline Cell* mark(const Cell* word, uint32_t header) {
  if (frame_top >= frame_end) overflow();
  uint32_t symbol = word ? word_cell::symbol(word) & 0xFFFFu : 0;
  *frame_top++ = Frame{header | symbol << 8, offset_of(arguments),
                       word ? word_cell::context(word) : 0, 0, 0};
  arguments = top;
  return arguments;
}

// A native's result goes to its first argument cell: every native and type test
// ends here, so these stay inline.
inline Cell* reset() {
  top = arguments;
  return arguments;
}
inline Cell* keep() {
  top = arguments + 1;
  return arguments;
}
inline Cell* set_last(const Cell* value) { return cell::copy(value, arguments); }
inline Cell* set_result(const Cell* value) {
  top = arguments + 1;
  return cell::copy(value, arguments);
}

inline Cell* mark_interp_func(const Cell* word, NodeRef function_context) {
  Cell* args = mark(word, H_INTERP_FUNCTION);
  Frame* f = frame_top - 1;
  f->function_context = function_context;
  f->saved_values = function_context ? std::as_const(*memory::buffer_of(function_context)).cells()->w2 : 0;
  return args;
}

inline Cell* grow_top() {
  if (top + 1 >= end) overflow();
  return top++;
}

// A pushed value never lies in the free cell it goes to: a plain copy, without
// cell::copy's test for a copy onto itself.
inline Cell* push(const Cell* value) {
  Cell* cell = grow_top();
  *cell = *value;
  return cell;
}

inline void set_return_mark(bool on) {
  Frame* f = frame_top - 1;
  if (on) f->header |= HEADER_RETURN_MARK; else f->header &= ~HEADER_RETURN_MARK;
}

inline void unwind() {
  ZOL_ASSERT(frame_top > frame_base);
  Frame* f = --frame_top;
  top = arguments + 1;
  arguments = cell_at_offset(f->saved_arguments);
}

// A call's close, its result already copied where the caller wants it: one store
// of top instead of unwind's and the caller's.
inline void unwind_to(Cell* new_top) {
  ZOL_ASSERT(frame_top > frame_base);
  Frame* f = --frame_top;
  top = new_top;
  arguments = cell_at_offset(f->saved_arguments);
}

// Whether an exit of return or exit from the current frame is received by the frame
// under it (a function's body calling return itself): nothing then to walk.
inline bool received_below(const Frame* current) {
  return current > frame_base && ((current - 1)->header & HEADER_RETURN_MARK);
}

// Closes the current frame and starts the exit `code` carrying value, which also
// becomes the result of the frame under it.
inline void signal_to_frame_below(uint32_t code, Cell value) {
  Frame* current = --frame_top;
  arguments = cell_at_offset(current->saved_arguments);
  top = arguments;
  *arguments = value;
  exits::signal(code, value);
}

inline bool received_here() { return received_below(frame_top); }

inline void signal_return_here() {
  Cell value = *(top - 1);
  top = arguments;
  *arguments = value;
  exits::signal(exits::RETURN, value);
}

inline void signal_return() {
  if (!received_below(frame_top - 1)) [[unlikely]] {
    signal_return_or_exit(true, false);
    return;
  }
  signal_to_frame_below(exits::RETURN, *arguments);
}

}  // namespace zol::stack
