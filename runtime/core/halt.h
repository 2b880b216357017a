// Ctrl+C as the console serves it: a command that is running ends as `halt` ends
// it, with the throw of the word halt-request named console, which the console's
// loop receives and reports as "(halted)"; the session and its words stay.
//
// The hot places (a function call, a loop step, a parse rule step) test the
// attention word (runtime/base/attention.h) and call attend() only when it is
// non-zero. The console marks the time a command runs (serving); an interrupt
// outside it (while a result is printed) waits, and the next command drops it.
//
// Other code that runs Zol code from C++ and wants it stoppable (the View's event
// loop running an actor) holds a Stoppable for that time. The terminal must then
// turn Ctrl+C into SIGINT (termios ISIG on, which raw mode turns off); that is the
// caller's part.
#pragma once
#include "runtime/base/attention.h"

namespace zol::halt {

// Whether a pending interrupt ends the code now running: on for the time the
// console runs a command. Turning it on drops an interrupt pressed before.
void set_serving(bool on);

// The cold path of the attention check: serves an interrupt while a command runs
// (the throw does not return here); otherwise returns and the interrupt waits.
[[gnu::noinline, gnu::cold]] void attend();

// For the scope's time, a Ctrl+C stops the Zol code that runs, as it stops a
// console command: SIGINT is caught (platform/interrupt.h) and pending interrupts
// are served. At its end it undoes what it changed: SIGINT gets back the action it
// had unless it was caught before (so a script run from the command line still
// ends at Ctrl+C once the scope is over), and serving stops unless it was on (a
// console command, another Stoppable). Nested inside those it changes nothing.
class Stoppable {
 public:
  Stoppable();
  ~Stoppable();
  Stoppable(const Stoppable&) = delete;
  Stoppable& operator=(const Stoppable&) = delete;

 private:
  bool was_serving_;
  bool caught_here_;
};

// The check itself, for code past a wait that an interrupt may have cut short: a
// command stopped by Ctrl+C during `wait` ends there.
[[gnu::always_inline]] inline void check() {
  if (attention::wanted()) [[unlikely]] attend();
}

}  // namespace zol::halt
