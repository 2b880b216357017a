// What the libFuzzer targets share: the abort that makes a broken rule a finding,
// the runtime started afresh every so many inputs (each input's run bounded to the
// runtime's own stack), and a run under a try frame that checks the stacks come
// back.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "boot/runtime.h"
#include "runtime/collector/collector.h"
#include "runtime/core/exits.h"
#include "runtime/core/stack.h"

namespace zol::fuzz {

inline void require(bool rule) {
  if (!rule) std::abort();
}

// Clears the native stack below its caller: what libFuzzer's own work between two
// inputs left there (its clock's readings, its printing, done or not by the
// clock) is gone before the runtime's frames are laid over it.
[[gnu::noinline]] inline void clear_stack_below() {
  char below[64 * 1024];
  explicit_bzero(below, sizeof below);
}

// What an input's run starts with, given the fuzzer's callback's own frame
// (__builtin_frame_address(0) there): the collector's scan of the native stack
// ends at that frame, above which libFuzzer's frames hold no cells, and the stack
// below it is cleared. The scan reads every word there as a possible node or
// pointer, so words that differ from one run of the fuzzer to the next would keep
// a node alive in one run and not in the other, and the coverage libFuzzer learns
// from would differ: one seed would not run the same inputs twice.
inline void input_begins(const void* callback_frame) {
  collector::scan_stack_up_to(reinterpret_cast<uintptr_t>(callback_frame));
  clear_stack_below();
}

// Starts the runtime on the first input and again every `inputs_per_runtime`
// inputs, so that what one input leaves (interned words, the global context)
// reaches only a few after it; answers whether it started one. First the input
// begins (input_begins; callback_frame is the callback's).
inline bool start_runtime_every(int inputs_per_runtime, const void* callback_frame) {
  input_begins(callback_frame);
  static int inputs = 0;
  if (inputs++ % inputs_per_runtime != 0) return false;
  if (runtime::is_initialized()) runtime::cleanup();
  runtime::init();
  return true;
}

// Runs fn under a try frame and checks that, however it ends, the stacks are back
// where they were and nothing is left pending; answers whether it ended normally.
template <class Fn>
bool run_checked(Fn fn) {
  Cell* top = stack::top;
  stack::Frame* frame_top = stack::frame_top;
  bool done = stack::try_run(fn);
  require(stack::top == top && stack::frame_top == frame_top && exits::pending == 0);
  return done;
}

}  // namespace zol::fuzz
