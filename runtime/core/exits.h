// Non-local exits: errors, break, continue, return, exit and throw.
//
// Every exit carries a 32-bit code. A guarding site declares a threshold, receives
// every exit whose code is at most that threshold, and passes any other exit on
// unchanged. All guarding goes through exits::guard so that the travelling
// mechanism can change without touching callers; the value that travels with an
// exit waits in exits::value.
//
// Two mechanisms carry an exit, and a guard receives both:
//   - pending status: `pending` holds the code and every step of the interpreter
//     and of the natives returns at once while it is set, up to the guard that
//     takes it. break, continue, return, exit and throw travel this way, and the
//     errors whose raiser can return (do of an error!, a call's argument checks),
//     so the common exits of Zol code cost no C++ exception;
//   - a C++ exception (exits::Unwind): an error raised by fire() from code that
//     cannot return (deep inside a native), and any exit that must cross C++ code
//     that does not look at `pending` (settle() converts a pending exit at such a
//     border: callbacks from the datatypes into Zol code, the public evaluation
//     entries). The nearest native's call, run of flat code or guard catches it,
//     and it goes on from there pending: it is unwound through a few frames only,
//     each of which costs the unwinder thousands of instructions.
// Whoever raises an exit has already left the stacks as the receiving frame
// expects them; the code between the raiser and the guard only has to return.
#pragma once
#include <cstdint>
#include <type_traits>
#include <utility>

#include "runtime/base/attention.h"
#include "runtime/cell/cell.h"

namespace zol::exits {

constexpr uint32_t ERROR = 0x7FFFFFFF;
constexpr uint32_t BREAK = 0x7FFFFFFE;
constexpr uint32_t CONTINUE = 0x7FFFFFFD;
constexpr uint32_t RETURN = 0x7FFFFFFC;
constexpr uint32_t EXIT = 0x7FFFFFFB;
constexpr uint32_t THROW = 0x7FFFFFFA;
constexpr uint32_t INT_POWER_FALLBACK = 0x7FFFFFF9;
constexpr uint32_t MEMORY = 0x7FFFFFF8;
constexpr uint32_t LEXER_QUIET_STOP = 10;

// The exception object of an exit in flight. Not derived from std::exception on
// purpose: only a guard may take it.
struct Unwind {
  uint32_t code;
};

// The value an exit carries (the error! of an error, the value of break/return/
// throw). A collector root: init registers it.
extern Cell value;
void init();

// The status word: what sends the evaluator off its short paths once a step or a
// call has run, kept in one 8-byte word so that one load and one branch find that
// nothing did. Its halves are the code of the exit travelling by status (0 when
// none; set at every return and break, so a plain store, not an atomic one) and the
// evaluator's tracing word (interpreter/trace.h: events on, or the general path
// forced for the process), which changes only when a trace starts or ends. Ctrl+C
// has its own word (runtime/base/attention.h), which a signal handler writes:
// function entry reads both in one test (leaving_or_attention), loop steps test it
// alone.
struct alignas(8) Status {
  uint32_t pending = 0;
  uint32_t tracing = 0;
};
extern Status status;

// The code of the exit travelling by status, 0 when none.
inline constinit uint32_t& pending = status.pending;

// Whether an exit is pending or a trace is on: one load of the status word.
[[gnu::always_inline]] inline bool leaving() {
  uint64_t word;
  __builtin_memcpy(&word, &status, sizeof word);
  return word != 0;
}

// The same test that also finds the attention word non-zero (a Ctrl+C to serve):
// the two words read and or-ed, one branch.
[[gnu::always_inline]] inline bool leaving_or_attention() {
  uint64_t word;
  __builtin_memcpy(&word, &status, sizeof word);
  return (word | attention::wanted()) != 0;
}

[[noreturn]] void raise(uint32_t code);
[[noreturn]] void raise_with(uint32_t code, const Cell& carried);

// Starts an exit by status: the caller returns at once afterwards.
inline void signal(uint32_t code, const Cell& carried) {
  value = carried;
  pending = code;
}

// The pending exit thrown as an exception from the caller's own frame: an exception
// costs by the frames it is unwound through, and a call to throw it would be one
// more (twice: the unwinder walks them to find the handler, then again to leave).
[[noreturn, gnu::always_inline]] inline void throw_pending() {
  uint32_t code = pending;
  pending = 0;
  throw Unwind{code};
}

// Turns a pending exit into an exception, for a caller that does not look at
// `pending`. Does nothing when no exit is pending.
inline void settle() {
  if (pending) throw_pending();
}

// Runs body(); when an exit with code <= threshold leaves it (by status or as an
// exception), runs on_exit(code) instead and returns its result. Other exits pass
// through, pending: one that came as an exception is pending from here on (the
// answer then a default value), so its caller passes it on as any pending exit.
template <class Body, class OnExit>
[[gnu::always_inline]] inline auto guard(uint32_t threshold, Body&& body, OnExit&& on_exit) -> decltype(body()) {
  auto take_pending = [&]() -> uint32_t {
    uint32_t code = pending;
    if (!code || code > threshold) return 0;
    pending = 0;
    return code;
  };
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      std::forward<Body>(body)();
      if (uint32_t code = take_pending()) return std::forward<OnExit>(on_exit)(code);
    } else {
      auto result = std::forward<Body>(body)();
      if (uint32_t code = take_pending()) return std::forward<OnExit>(on_exit)(code);
      return result;
    }
  } catch (const Unwind& u) {
    if (u.code > threshold) [[unlikely]] {
      // It goes on as a pending exit, which every caller of a guard passes on:
      // one exception is unwound from its raiser to the innermost guard, not again
      // from each guard to the next.
      pending = u.code;
      if constexpr (std::is_void_v<decltype(body())>) return;
      else return decltype(body()){};
    }
    return std::forward<OnExit>(on_exit)(u.code);
  }
}

}  // namespace zol::exits
