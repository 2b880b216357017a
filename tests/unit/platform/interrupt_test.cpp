// Ctrl+C once the console catches it: SIGINT sets the attention word's bit and
// wakes the waits, a press already served or dropped is forgotten, and a second
// press while the first is pending ends the process as SIGINT's default action
// does. Each case runs in a child process, where the handler is installed.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/interrupt.h"
#include "runtime/base/attention.h"
#include "support.h"

namespace zol {
namespace {

namespace interrupt = platform::interrupt;

bool wake_fd_readable() {
  pollfd p{interrupt::wake_fd(), POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// What the child saw, one letter a step: the parent compares the whole string.
void say(bool seen) { std::fputc(seen ? 'y' : 'n', stdout); }

TEST(Interrupt, APressSetsTheAttentionBitAndWakesWaitsUntilCleared) {
  test::ChildResult r = test::run_in_child([] {
    interrupt::catch_signal();
    say(interrupt::pending());
    raise(SIGINT);
    say(interrupt::pending());
    say((attention::wanted() & attention::INTERRUPT) != 0);
    say(wake_fd_readable());
    say(interrupt::sleep(10000));   // cut short at once
    interrupt::clear();
    say(interrupt::pending());
    say(wake_fd_readable());
    say(interrupt::sleep(20));      // runs its course
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "nyyynnny");
}

TEST(Interrupt, ASecondPressEndsTheProcessOnlyWhileTheFirstIsPending) {
  struct Case { const char* name; bool clear_between; int status; };
  const Case cases[] = {
      {"pending", false, -SIGINT},
      {"served in between", true, 0},
  };
  for (const Case& c : cases) {
    test::ChildResult r = test::run_in_child([&] {
      interrupt::catch_signal();
      raise(SIGINT);
      if (c.clear_between) interrupt::clear();
      raise(SIGINT);
      say(interrupt::pending());
    });
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, c.status == 0 ? "y" : "") << c.name;
  }
}

TEST(Interrupt, UntilCaughtSigintEndsTheProcess) {
  EXPECT_EQ(test::run_in_child([] { raise(SIGINT); }).status, -SIGINT);
}

}  // namespace
}  // namespace zol
