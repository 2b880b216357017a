// The native stack: its bounds, and a thread with a stack large enough for deep
// interpretation (12000 nested calls of Zol functions, each a few C++ frames), as
// large as the process's address-space limit allows.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>

#include "platform/platform.h"

namespace zol::platform {

StackBounds current_stack_bounds() {
  StackBounds b;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return b;
  void* addr = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
    b.low = reinterpret_cast<uintptr_t>(addr);
    b.high = b.low + size;
  }
  pthread_attr_destroy(&attr);
  return b;
}

size_t reservation_bytes(size_t full, size_t granule) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return full;
  size_t share = size_t(limit.rlim_cur / RESERVATION_SHARE);
  return std::min(full, share / granule * granule);
}

namespace {
struct ThreadCall {
  int (*fn)(void*);
  void* arg;
  int result;
};

void* thread_main(void* p) {
  auto* call = static_cast<ThreadCall*>(p);
  install_fault_handlers();
  call->result = call->fn(call->arg);
  return nullptr;
}
}  // namespace

int run_on_large_stack(int (*fn)(void*), void* arg, size_t stack_bytes) {
  // Only one thread runs at a time (this one waits), so one malloc arena serves
  // both: a second would reserve 64 MiB of address space (twice that while glibc
  // aligns it) for nothing.
  mallopt(M_ARENA_MAX, 1);
  // A fixed threshold: every malloc block of 128 KiB or more is mapped on its own
  // and given back whole when freed. Left to itself glibc raises the threshold
  // after such a block is freed, so the next big buffers (a child's output, a
  // read) come from the brk heap, which keeps tens of MiB after they are freed:
  // under an address-space limit the collector's frames then find no room after
  // an out-of-memory error was caught.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  ThreadCall call{fn, arg, 0};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread;
  bool started = pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
                 pthread_create(&thread, &attr, thread_main, &call) == 0;
  pthread_attr_destroy(&attr);
  if (started) {
    // SIGINT goes to the runtime's thread, where it cuts short the system call a
    // wait is blocked in (platform/interrupt.h).
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
  } else {
    // No large stack to be had: run on this thread, with its own limits.
    install_fault_handlers();
    return fn(arg);
  }
  pthread_join(thread, nullptr);
  return call.result;
}

}  // namespace zol::platform
