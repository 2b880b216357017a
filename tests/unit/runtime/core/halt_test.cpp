// Ctrl+C served to running Zol code: inside a Stoppable (as the View's event loop
// runs an actor) an interrupt stops the code with the console's halt-request, and
// the scope's end gives back what it found: SIGINT's action before it in a script,
// the console's own catching and serving inside a command. Each case runs in a
// child process, where the handler is installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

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

// Every place that looks at the attention word stops warm code as well as code
// run for the first time: a call (by a word, a path, an operator's operand, in a
// conditional's branch) stops at its function's entry, a loop at its next step.
// Each site runs untroubled first, then once with a press pending, then again.
TEST(Stoppable, AnInterruptStopsWarmCallsAndLoops) {
  struct Case { const char* name; const char* code; const char* value; };
  const Case cases[] = {
      {"call by a word", "f 1", "2"},
      {"call through a path", "o/f 1", "2"},
      {"call as an operator's operand", "1 + f 1", "3"},
      {"call in a branch", "either true [f 1] [0]", "2"},
      {"call as a paren operand", "1 + (f 1)", "3"},
      {"while", "i: 0 while [i < 3] [i: i + 1] i", "3"},
      {"repeat", "s: 0 repeat i 3 [s: s + i]", "6"},
      {"foreach", "s: 0 foreach x [1 2 3] [s: s + x]", "6"},
      {"loop", "s: 0 loop 3 [s: s + 2]", "6"},
  };
  for (const Case& c : cases) {
    test::ChildResult r = test::run_in_child([&] {
      test::eval("f: func [x] [x + 1] o: make object! [f: func [x] [x + 1]]");
      std::string site = std::string("catch/name [") + c.code + "] 'console";
      halt::Stoppable scope;
      for (int i = 0; i < 3; i++) std::printf("%s ", test::eval(site).c_str());
      raise(SIGINT);
      std::printf("%s ", test::eval(site).c_str());
      std::printf("%s", test::eval(site).c_str());
    });
    std::string v = c.value;
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, v + " " + v + " " + v + " halt-request " + v) << c.name;
  }
}

// A press while a warm while loop runs as flat code, inline in a compiled body or as
// the native's own loop code, stops it at its next step; the loops would not end
// otherwise. The press comes from another thread once the loop has begun (a press
// that came earlier would stop the code the same way).
TEST(Stoppable, AnInterruptStopsAWhileLoopRunningAsFlatCode) {
  const char* loops[] = {
      "g -1",                                       // inline in g's compiled body
      "i: 0 while [i <> -1] [i: i + 1]",            // the native's loop code
  };
  for (const char* loop : loops) {
    test::ChildResult r = test::run_in_child([&] {
      test::eval("g: func [n /local i] [i: 0 while [i <> n] [i: i + 1] i] g 2 g 3");
      halt::Stoppable scope;
      std::thread press([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(getpid(), SIGINT);
      });
      std::printf("%s ", test::eval(std::string("catch/name [") + loop + "] 'console").c_str());
      press.join();
      std::printf("%s", test::eval("g 4").c_str());
    });
    EXPECT_EQ(r.status, 0) << loop;
    EXPECT_EQ(r.out, "halt-request 4") << loop;
  }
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
