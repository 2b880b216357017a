// How an event's call of system/view/awake ends: `done` is heard, an error ends
// only that event, and a throw goes on to the code around the dispatch as it would
// from any function; however it ends, the event's record is closed, so an event
// kept past its call reads none.
#include <gtest/gtest.h>

#include <string>

#include "runtime/core/exits.h"
#include "runtime/core/stack.h"
#include "support.h"
#include "view/backend.h"
#include "view/event.h"

namespace zol::view::backend {
namespace {

TEST(ViewDispatch, AwakeEndsWithDoneAnErrorOrAThrowAndTheRecordCloses) {
  test::boot();
  test::eval(R"(
    dispatched: make face! [type: 'base offset: 0x0 size: 4x1]
    dispatched/state: reduce [gui/OS-make-view dispatched none 0 none [1]]
    saved-awake: :system/view/awake
    system/view/awake: func [e with-flag face] [
        kept: e
        switch mode [done ['done] error [1 / 0] throw [throw/name 'from-awake 'dispatch]]
    ]
  )");
  Cell face = test::eval_value("dispatched");
  Widget* w = face_widget(&face);
  ASSERT_NE(w, nullptr);
  struct Case {
    const char* mode;
    int answer;       // what the dispatch answers when it returns
    bool thrown;      // whether a throw left it instead
  } const cases[] = {
      {"done", 1, false},
      {"none", 0, false},
      {"error", 0, false},
      {"throw", 0, true},
  };
  for (const Case& c : cases) {
    test::eval(std::string("mode: '") + c.mode + " kept: none");
    int answer = -1;
    bool finished = stack::catch_run([&] {
      DispatchPoint at;
      at.key = 'k';
      answer = send_to_widget(*w, event::T_KEY, at, 0);
    });
    EXPECT_EQ(!finished, c.thrown) << c.mode;
    if (!c.thrown) EXPECT_EQ(answer, c.answer) << c.mode;
    EXPECT_EQ(exits::pending, 0u) << c.mode;
    EXPECT_EQ(test::eval("reduce [event? kept kept/type none? kept/face]"),
              "[true key true]")
        << c.mode;
  }
  test::eval("system/view/awake: :saved-awake");
}

}  // namespace
}  // namespace zol::view::backend
