// Ctrl+C as a request to stop the running command rather than the process.
//
// Until catch_signal() runs, SIGINT keeps its default action: the process ends (a
// script run from the command line ends with status 130). Once the console has
// called it, SIGINT only sets attention::INTERRUPT (runtime/base/attention.h),
// which the evaluator serves at its next call or loop step, and wakes the waits
// that poll wake_fd() beside their own descriptors. A second SIGINT within
// SECOND_PRESS_MS of the first, while the first is still pending (nothing served
// it: the runtime is stuck in C++ code that never reaches a check), ends the
// process as the default action does; a later one starts the count again.
//
// The main thread blocks SIGINT (platform/stack.cpp), so that the signal lands on
// the runtime's thread and cuts short the blocking system call it may be in
// (waitpid, a read of a pipe or a FIFO, which answer EINTR); any other thread that
// takes it still sets the bit and writes the wake-up pipe.
#pragma once
#include <cstdint>

namespace zol::platform::interrupt {

constexpr int64_t SECOND_PRESS_MS = 2000;

// Installs the handler (and makes the wake-up pipe the first time); true when
// this call installed it, false when it was installed already or cannot be.
bool catch_signal();
// Gives SIGINT back the action it had before catch_signal() (the default, or the
// terminal's restore-then-end handler) and drops a pending interrupt; for a caller
// that caught it for a while (halt::Stoppable). The wake-up pipe stays.
void release_signal();

// Ctrl+C read as a key (the line editor's raw mode turns the terminal's interrupt
// key off), made to do what the key does with it on: SIGINT raised at the calling
// thread, whose default action ends the process (status 130 in a shell) and whose
// handler, once caught, marks an interrupt for halt::check() to serve. A program
// that ignores SIGINT ignores the key too: key_ignored() tells it beforehand.
bool key_ignored();
void send_key();

// Whether an interrupt waits to be served.
bool pending();
// Drops a pending interrupt (served, or pressed before the command it would stop).
void clear();

// A descriptor that is readable while an interrupt is pending, for poll() beside a
// wait's own descriptors; -1 until catch_signal(). It may also wake a poll just
// after a clear, so a wait asks woken() after its poll.
int wake_fd();
// After a poll that watched wake_fd(): whether an interrupt is pending. When none
// is, a stale wake-up is dropped, so that the next poll waits again.
bool woken();

// Waits at most timeout_ms (-1: as long as it takes) for a descriptor to be
// readable, or to have ended or failed (fd -1: none, a plain wait); a Ctrl+C cuts
// the wait short, however close to the call it came: the wake-up descriptor is
// watched beside the other.
enum class Wait { READY, TIMED_OUT, INTERRUPTED };
Wait wait_readable(int fd, int64_t timeout_ms);

// Sleeps `ms` milliseconds; false when an interrupt cut the sleep short.
bool sleep(int64_t ms);

}  // namespace zol::platform::interrupt
