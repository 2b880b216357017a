// The SIGINT handler, its wake-up pipe and the interruptible sleep (see
// interrupt.h). The handler does only what a signal handler may: an atomic
// read-modify-write of the attention word, clock_gettime, and write(2) on a
// non-blocking pipe.
#include "platform/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>

#include "platform/clock.h"
#include "platform/terminal.h"
#include "runtime/base/attention.h"

namespace zol::platform::interrupt {
namespace {

int wake_pipe[2] = {-1, -1};
bool caught = false;   // the handler is installed
// What SIGINT did before catch_signal(), for release_signal() to put back (the
// terminal's restore-then-end handler while a view runs, or the default).
struct sigaction before_caught;
// When the pending interrupt was pressed, for telling a second press from a late one.
std::atomic<int64_t> pressed_at{0};

// No SA_RESTART: a blocking call that the handler cuts short answers EINTR.
bool set_action(void (*handler)(int), struct sigaction* previous = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  return sigaction(SIGINT, &action, previous) == 0;
}

// A second press while the first is still pending ends the process as SIGINT's
// default action would, the terminal's modes restored first.
void end_process() {
  terminal::restore_mode();
  set_action(SIG_DFL);
  // Blocked while this handler runs, the signal is delivered as it returns.
  raise(SIGINT);
}

void on_interrupt(int) {
  int saved_errno = errno;
  int64_t now = monotonic_ms();
  if (pending() && now - pressed_at.load(std::memory_order_relaxed) < SECOND_PRESS_MS) {
    end_process();
    errno = saved_errno;
    return;
  }
  pressed_at.store(now, std::memory_order_relaxed);
  attention::set(attention::INTERRUPT);
  char byte = 0;
  ssize_t ignored = ::write(wake_pipe[1], &byte, 1);   // a full pipe is awake already
  (void)ignored;
  errno = saved_errno;
}

void drain() {
  char bytes[64];
  while (wake_pipe[0] >= 0 && ::read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

bool catch_signal() {
  if (caught) return false;
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  caught = set_action(on_interrupt, &before_caught);
  return caught;
}

void release_signal() {
  if (!caught) return;
  sigaction(SIGINT, &before_caught, nullptr);
  caught = false;
  clear();
}

bool key_ignored() {
  struct sigaction current {};
  return sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void send_key() { raise(SIGINT); }

bool pending() { return (attention::wanted() & attention::INTERRUPT) != 0; }

void clear() {
  drain();
  attention::clear(attention::INTERRUPT);
}

int wake_fd() { return wake_pipe[0]; }

bool woken() {
  if (pending()) return true;
  drain();
  return false;
}

Wait wait_readable(int fd, int64_t timeout_ms) {
  int64_t deadline = timeout_ms < 0 ? -1 : monotonic_ms() + timeout_ms;
  for (;;) {
    if (pending()) return Wait::INTERRUPTED;
    int64_t left = deadline < 0 ? -1 : std::max<int64_t>(0, deadline - monotonic_ms());
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_fd(), POLLIN, 0}};   // poll passes over -1
    int ready = poll(p, 2, left > INT_MAX ? INT_MAX : int(left));
    if (ready > 0 && p[0].revents) return Wait::READY;
    if (ready > 0 && p[1].revents && woken()) return Wait::INTERRUPTED;
    if (ready == 0 && left >= 0 && left <= INT_MAX) return Wait::TIMED_OUT;
  }
}

bool sleep(int64_t ms) {
  if (wake_fd() < 0) {
    sleep_for(ms);
    return true;
  }
  return wait_readable(-1, ms) != Wait::INTERRUPTED;
}

}  // namespace zol::platform::interrupt
