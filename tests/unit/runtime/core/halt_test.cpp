// Ctrl+C served to running Zol code: inside a Stoppable (as the View's event loop
// runs an actor) an interrupt stops the code with the console's halt-request, and
// the scope's end gives back what it found: SIGINT's action before it in a script,
// the console's own catching and serving inside a command. Each case runs in a
// child process, where the handler is installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/interrupt.h"
#include "runtime/core/halt.h"
#include "support.h"

namespace zol {
namespace {

namespace interrupt = platform::interrupt;

// Evaluates a loop under a catch of the console's name: what it gives back, the
// thrown halt-request when an interrupt stopped it.
void say_loop() {
  std::fputs(test::eval("catch/name [loop 3 [1] 'ran] 'console").c_str(), stdout);
  std::fputc(' ', stdout);
}

TEST(Stoppable, AnInterruptStopsTheCodeRunInsideIt) {
  test::ChildResult r = test::run_in_child([] {
    {
      halt::Stoppable scope;
      say_loop();
      raise(SIGINT);
      say_loop();
      say_loop();   // served once
      raise(SIGINT);
    }
    say_loop();     // the press left over is dropped with the scope
    std::fflush(stdout);
    raise(SIGINT);  // and SIGINT ends the process again
    std::fputs("alive", stdout);
  });
  EXPECT_EQ(r.status, -SIGINT);
  EXPECT_EQ(r.out, "ran halt-request ran ran ");
}

// What SIGINT did before the scope comes back after it: while a view has the
// terminal in a script, that is the handler that restores the terminal first.
TEST(Stoppable, GivesBackTheHandlerSigintHadBefore) {
  test::ChildResult r = test::run_in_child([] {
    signal(SIGINT, [](int) { _exit(7); });
    { halt::Stoppable scope; }
    raise(SIGINT);
  });
  EXPECT_EQ(r.status, 7);
}

TEST(Stoppable, InsideAConsoleCommandItChangesNothing) {
  test::ChildResult r = test::run_in_child([] {
    interrupt::catch_signal();   // what the console does before a command
    halt::set_serving(true);
    { halt::Stoppable scope; }
    raise(SIGINT);
    say_loop();
    halt::set_serving(false);
    raise(SIGINT);   // between commands the press waits
    say_loop();
    std::fputs(interrupt::pending() ? "pending" : "gone", stdout);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "halt-request ran pending");
}

}  // namespace
}  // namespace zol
