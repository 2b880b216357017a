// What the libFuzzer targets share: the abort that makes a broken rule a finding,
// the runtime started afresh every so many inputs (each input's run bounded to the
// runtime's own stack and to so much memory), and a run under a try frame that
// checks the stacks come back.
#pragma once
#include <sanitizer/allocator_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boot/runtime.h"
#include "platform/platform.h"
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

// The most the runtime's frames and big series may map together. A program of a
// few words builds gigabytes (a block appended to itself thirty times), which
// would end the fuzzer's process at its memory limit and blame whichever input
// ran when the process's peak was noticed; held to this, such a program meets
// the no-memory error an address-space limit would give it, and the runtime
// collects and goes on. Far above what an input of a useful size holds: the
// seeds' programs map a few megabytes beside the library's.
constexpr size_t MAPPED_BYTES_LIMIT = size_t(64) << 20;

// Whether the limit refused memory since `refused_before` (platform::pages_refused
// read before the run): such a run ended where memory ran out, which depends on
// what the collector found, not only on the program.
inline bool met_memory_limit(uint64_t refused_before) {
  return platform::pages_refused() != refused_before;
}

// With ZOL_FUZZ_MEMORY=N set, every N inputs a line on standard error: the
// process's resident and peak memory, the page blocks the runtime holds, and
// the heap the sanitizer's allocator holds (live, and its whole size with what
// it keeps freed). What grows from line to line is what the inputs leave behind.
inline void report_memory(int inputs) {
  static const int every = [] {
    const char* text = std::getenv("ZOL_FUZZ_MEMORY");
    return text ? std::atoi(text) : 0;
  }();
  if (every <= 0 || inputs % every != 0) return;
  long resident_kb = 0, peak_kb = 0;
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      std::sscanf(line, "VmRSS: %ld", &resident_kb);
      std::sscanf(line, "VmHWM: %ld", &peak_kb);
    }
    std::fclose(status);
  }
  std::fprintf(stderr,
               "memory after %d inputs: rss %ld MB, peak %ld MB, pages %zu MB (%llu refused), "
               "heap %zu MB of %zu MB\n",
               inputs, resident_kb >> 10, peak_kb >> 10, platform::pages_mapped() >> 20,
               static_cast<unsigned long long>(platform::pages_refused()),
               __sanitizer_get_current_allocated_bytes() >> 20, __sanitizer_get_heap_size() >> 20);
}

// Starts the runtime on the first input and again every `inputs_per_runtime`
// inputs, so that what one input leaves (interned words, the global context)
// reaches only a few after it; answers whether it started one. First the input
// begins (input_begins; callback_frame is the callback's).
inline bool start_runtime_every(int inputs_per_runtime, const void* callback_frame) {
  input_begins(callback_frame);
  static int inputs = 0;
  report_memory(inputs);
  if (inputs++ % inputs_per_runtime != 0) return false;
  if (runtime::is_initialized()) runtime::cleanup();
  platform::limit_pages(MAPPED_BYTES_LIMIT);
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
