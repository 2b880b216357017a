// The value and frame stacks: opening and closing frames, the exits reaching the
// frame that receives them, and overflow of either stack.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/core/stack.h"
#include "runtime/datatypes/integer.h"
#include "runtime/core/error.h"
#include "runtime/core/exits.h"
#include "runtime/memory/memory.h"
#include "runtime/text/mold.h"
#include "runtime/core/values.h"
#include "support.h"

namespace zol {
namespace {

Cell word(uint32_t symbol) { return Cell{T_WORD, 0, symbol, 0xFFFFFFFFu}; }

// A context record whose values word the function frames save and restore.
NodeRef fake_context(uint32_t values_word) {
  NodeRef node = memory::alloc_cells(2);
  *memory::alloc_tail_cell(node) = Cell{T_CONTEXT, 0, values_word, 0};
  memory::alloc_tail_cell(node);
  return node;
}
uint32_t& values_word(NodeRef context) { return memory::buffer_of(context)->cells()->w2; }

// Every test starts and ends with the stacks as the process had them.
class Stacks : public ::testing::Test {
 protected:
  void SetUp() override {
    base_arguments = stack::arguments;
    base_top = stack::top;
    base_frame_top = stack::frame_top;
  }
  void TearDown() override { restore(); }
  void restore() {
    stack::arguments = base_arguments;
    stack::top = base_top;
    stack::frame_top = base_frame_top;
  }
  Cell* base_arguments = nullptr;
  Cell* base_top = nullptr;
  stack::Frame* base_frame_top = nullptr;
};

// Frames opened by letter: F function (with the return mark a call sets), I
// interpreted function, N native, P interpreted native, R compiled function body,
// T try, A try/all, C catch, E block evaluation, L loop. Each frame is named by
// symbol 100 + its position and has one cell pushed below it.
struct Opened {
  std::vector<stack::Frame*> records;
  std::vector<Cell*> arguments;
};

void open_frame(char kind, const Cell* w) {
  switch (kind) {
    case 'F': stack::mark_func(w, 0); stack::set_return_mark(true); break;
    case 'I': stack::mark_interp_function(w); break;
    case 'N': stack::mark_native(w); break;
    case 'P': stack::mark_interp_native(w); break;
    case 'T': stack::mark_try(w); break;
    case 'A': stack::mark_try_all(w); break;
    case 'C': stack::mark_catch(w); break;
    case 'E': stack::mark_eval(w); break;
    case 'L': stack::mark_loop(w); break;
  }
}

Opened open_frames(const std::string& kinds) {
  Opened o;
  for (size_t i = 0; i < kinds.size(); i++) {
    integer::push(static_cast<int32_t>(i));
    Cell w = word(100 + static_cast<uint32_t>(i));
    open_frame(kinds[i], &w);
    o.records.push_back(stack::frame_top - 1);
    o.arguments.push_back(stack::arguments);
  }
  return o;
}

enum class Exit { BREAK, BREAK_VALUE, CONTINUE, RETURN, EXIT, THROW, ERROR, ERROR_PENDING };

// Runs an exit from inside its native's frame (value 777 and name none as its
// arguments) and answers the code that reached the guard. ERROR_PENDING raises the
// error as signal_error does, left pending for the guard rather than thrown.
uint32_t run_exit(Exit kind, Cell** raised_top) {
  Cell filler = values::integer(555);       // the receiving frame's own value
  stack::push(&filler);
  Cell w = word(99);
  stack::mark_native(&w);
  Cell value = values::integer(777);
  stack::push(&value);
  stack::push(&values::none);
  *raised_top = stack::top;
  return exits::guard(
      exits::ERROR,
      [&]() -> uint32_t {
        switch (kind) {
          case Exit::BREAK: stack::break_or_continue(false, false);
          case Exit::BREAK_VALUE: stack::break_or_continue(true, false);
          case Exit::CONTINUE: stack::break_or_continue(false, true);
          case Exit::RETURN: stack::return_or_exit(true, false);
          case Exit::EXIT: stack::return_or_exit(false, false);
          case Exit::THROW: stack::throw_value(exits::THROW);
          case Exit::ERROR: fire(err::script::NO_VALUE);
          case Exit::ERROR_PENDING: signal_error(err::script::NO_VALUE); break;
        }
        return 0;
      },
      [](uint32_t code) { return code; });
}

TEST_F(Stacks, EachExitReachesItsFrameAndLeavesTheStacksForIt) {
  struct Case {
    const char* frames;
    Exit exit;
    int receiver;        // position in `frames`
    uint32_t code;
    std::optional<err::Id> error;   // the error when the exit arrives as one
  };
  using err::throw_::BREAK, err::throw_::CONTINUE, err::throw_::RETURN, err::throw_::THROW;
  const Case cases[] = {
      {"L", Exit::BREAK, 0, exits::BREAK, {}},
      {"LL", Exit::BREAK_VALUE, 1, exits::BREAK, {}},
      {"LEFNP", Exit::CONTINUE, 0, exits::CONTINUE, {}},
      {"TIPEL", Exit::BREAK, 4, exits::BREAK, {}},
      {"TLA", Exit::BREAK, 2, exits::ERROR, BREAK},        // try/all stops it
      {"TE", Exit::CONTINUE, 0, exits::ERROR, CONTINUE},   // no loop
      {"TFE", Exit::RETURN, 1, exits::RETURN, {}},
      {"TFLN", Exit::EXIT, 1, exits::EXIT, {}},
      {"TI", Exit::RETURN, 0, exits::ERROR, RETURN},       // return at the top level
      {"TFA", Exit::RETURN, 2, exits::ERROR, RETURN},
      {"C", Exit::THROW, 0, exits::THROW, {}},
      {"CCLF", Exit::THROW, 1, exits::THROW, {}},
      {"TCA", Exit::THROW, 2, exits::ERROR, THROW},
      {"TL", Exit::THROW, 0, exits::ERROR, THROW},         // no catch
      {"TLFN", Exit::ERROR, 0, exits::ERROR, err::script::NO_VALUE},
      {"TTCL", Exit::ERROR, 1, exits::ERROR, err::script::NO_VALUE},
      {"TAL", Exit::ERROR, 1, exits::ERROR, err::script::NO_VALUE},
      {"TLFN", Exit::ERROR_PENDING, 0, exits::ERROR, err::script::NO_VALUE},
      {"TTCL", Exit::ERROR_PENDING, 1, exits::ERROR, err::script::NO_VALUE},
      {"TAL", Exit::ERROR_PENDING, 1, exits::ERROR, err::script::NO_VALUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.frames) + " exit " + std::to_string(int(c.exit)));
    Opened o = open_frames(c.frames);
    Cell* raised_top = nullptr;
    uint32_t code = run_exit(c.exit, &raised_top);
    ASSERT_EQ(code, c.code);
    stack::Frame* receiver = o.records[c.receiver];
    Cell* own = o.arguments[c.receiver];
    if (code == exits::ERROR) {
      // The try frame is closed; the try native continues in its own arguments
      // and finds the error pushed where the stack was when it was raised.
      EXPECT_EQ(stack::frame_top, receiver);
      EXPECT_EQ(stack::arguments, c.receiver ? o.arguments[c.receiver - 1] : base_arguments);
      EXPECT_EQ(stack::top, raised_top + 1);
      EXPECT_TRUE(stack::top_value()->is(T_ERROR));
      ASSERT_TRUE(c.error);
      EXPECT_EQ(error::category_of(stack::top_value()), c.error->category);
      EXPECT_EQ(error::id_of(stack::top_value()), c.error->id);
    } else {
      // The receiver is current again, with its frame emptied down to the result.
      EXPECT_EQ(stack::frame_top, receiver + 1);
      EXPECT_EQ(stack::arguments, own);
      bool carries_value = c.exit == Exit::BREAK_VALUE || c.exit == Exit::RETURN ||
                           c.exit == Exit::THROW;
      EXPECT_EQ(own->is(T_INTEGER) && integer::get(own) == 777, carries_value);
      EXPECT_EQ(stack::top, own + (c.exit == Exit::THROW ? 2 : 0));
      if (c.exit == Exit::THROW) {
        EXPECT_TRUE(own[1].is(T_NONE)) << "the throw's name";
      }
    }
    restore();
  }
}

// A guard passes on the exits above its threshold as pending ones, however they
// came: an exception is unwound to the innermost guard only, and the guards outside
// it see it pending, as the callers of every guard expect.
TEST(Guards, AnExitAboveTheThresholdGoesOnPending) {
  for (bool thrown : {true, false}) {
    SCOPED_TRACE(thrown ? "thrown" : "pending");
    int inner_answer = -1;
    uint32_t pending_after_inner = 0;
    uint32_t received = exits::guard(
        exits::ERROR,
        [&]() -> uint32_t {
          inner_answer = exits::guard(
              exits::RETURN,
              [&]() -> int {
                if (thrown) throw exits::Unwind{exits::BREAK};
                exits::signal(exits::BREAK, values::none);
                return 5;
              },
              [](uint32_t) { return 7; });
          pending_after_inner = exits::pending;
          return 0;
        },
        [](uint32_t code) { return code; });
    EXPECT_EQ(inner_answer, thrown ? 0 : 5) << "the default answer of a passed exception";
    EXPECT_EQ(pending_after_inner, exits::BREAK);
    EXPECT_EQ(received, exits::BREAK);
    EXPECT_EQ(exits::pending, 0u);
  }
}

TEST_F(Stacks, ClosingAFrameLeavesTheCallersView) {
  enum { RESULT_IN_CALLER = 1, KEEPS_CALLEE_CELL = 2, RESTORES = 4 };
  struct Case { const char* name; void (*close)(); int top_offset; int flags; };
  // top_offset: where top ends, in cells from the caller's arguments (A) or, for
  // the flagged cases, from the callee's (B).
  const Case cases[] = {
      {"unwind", stack::unwind, 1, KEEPS_CALLEE_CELL},
      {"unwind-last", stack::unwind_last, 1, KEEPS_CALLEE_CELL | RESTORES},
      {"unwind-keep", stack::unwind_keep, 1, KEEPS_CALLEE_CELL | RESULT_IN_CALLER},
      {"unroll", stack::unroll, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cell caller_value = values::integer(1);
    stack::mark_native(nullptr);
    Cell* a = stack::arguments;
    stack::push(&caller_value);
    NodeRef context = fake_context(111);
    Cell w = word(5);
    Cell* b = stack::mark_func(&w, context);
    values_word(context) = 222;   // what the call would store
    Cell result = values::integer(42);
    stack::push(&result);
    stack::push(&result);
    c.close();
    EXPECT_EQ(stack::arguments, a);
    Cell* expected_top = (c.flags & KEEPS_CALLEE_CELL) ? b + c.top_offset : a + c.top_offset;
    EXPECT_EQ(stack::top, expected_top);
    EXPECT_EQ(integer::get(a), (c.flags & RESULT_IN_CALLER) ? 42 : 1);
    EXPECT_EQ(values_word(context), (c.flags & RESTORES) ? 111u : 222u);
    restore();
  }
}

TEST_F(Stacks, UnwindingThroughRecursiveCallsRestoresTheOuterLocals) {
  NodeRef context = fake_context(111);
  Cell w = word(7);
  for (Exit exit : {Exit::ERROR, Exit::BREAK, Exit::THROW}) {
    values_word(context) = 111;
    open_frames("TCL");
    stack::mark_func(&w, context);
    values_word(context) = 222;            // the outer call's locals
    stack::mark_func(&w, context);
    values_word(context) = 333;            // the inner call's locals
    Cell* raised_top;
    run_exit(exit, &raised_top);
    EXPECT_EQ(values_word(context), 111u) << int(exit);
    restore();
  }
  // A function frame that stays open keeps its context as it is.
  values_word(context) = 111;
  open_frames("L");
  stack::mark_func(&w, context);
  values_word(context) = 222;
  stack::mark_loop(nullptr);
  Cell* raised_top;
  EXPECT_EQ(run_exit(Exit::BREAK, &raised_top), exits::BREAK);
  EXPECT_EQ(values_word(context), 222u);
}

TEST_F(Stacks, UnrollingWithKeepClosesTheFrameFound) {
  Opened o = open_frames("TLN");
  stack::unroll_loop(true);
  EXPECT_EQ(stack::frame_top, o.records[1] + 1);
  EXPECT_EQ(stack::arguments, o.arguments[1]);
}

TEST_F(Stacks, TheErrorLocationIsTheNamedFrameBelowTheThrow) {
  stack::body_symbol = 70;
  open_frames("TN");                       // the function that throws: symbol 101
  Cell body = word(70);
  stack::mark_eval(&body);                 // a block body inside it, skipped
  Cell thrown = values::integer(1);
  Cell w = word(99);
  std::string e = test::raised([&] {
    stack::mark_native(&w);
    stack::push(&thrown);
    stack::push(&values::none);
    stack::throw_value(exits::THROW);
  });
  stack::body_symbol = 0;
  EXPECT_EQ(e, test::error_name(err::throw_::THROW));
  EXPECT_EQ(integer::get(&error::last_args[0]), 1) << "no catch for throw: 1";
  EXPECT_EQ(word_cell::symbol(error::field(&exits::value, error::F_WHERE)), 101u);
}

TEST_F(Stacks, WorkingInsideAFrame) {
  stack::mark_native(nullptr);
  Cell one = values::integer(1), two = values::integer(2);
  stack::push(&one);
  stack::push(&two);
  EXPECT_EQ(stack::top_type(), T_INTEGER);
  stack::set_result(&one);
  EXPECT_EQ(stack::reset(), stack::top);
  stack::pop(1 << 20);
  EXPECT_EQ(stack::top, stack::bottom) << "pop never goes below the bottom";
}

TEST_F(Stacks, ValueStackOverflowIsRaisedAndTheStacksStayUsable) {
  NodeRef walked = memory::alloc_cells(1);
  cycles::push(walked);
  Cell v = values::integer(5);
  int pushed = 0;
  EXPECT_EQ(test::raised([&] {
              for (;;) {
                stack::push(&v);
                pushed++;
              }
            }),
            test::error_name(err::internal::STACK_OVERFLOW));
  EXPECT_EQ(pushed, stack::end - 1 - base_top) << "the last cell is never pushed";
  EXPECT_EQ(stack::end - stack::bottom, stack::VALUE_STACK_CELLS);
  EXPECT_EQ(cycles::depth(), 0) << "the mold cycle stack was emptied";
  EXPECT_EQ(stack::top, base_top);
  EXPECT_EQ(stack::frame_top, base_frame_top);
  Cell r = test::call_on_frame({values::integer(3)}, [] {});
  EXPECT_EQ(integer::get(&r), 3);
}

TEST_F(Stacks, FrameStackOverflowIsRaisedAndTheStacksStayUsable) {
  int opened = 0;
  EXPECT_EQ(test::raised([&] {
              for (;;) {
                stack::mark_native(nullptr);
                opened++;
              }
            }),
            test::error_name(err::internal::STACK_OVERFLOW));
  EXPECT_EQ(stack::frame_end - stack::frame_base,
            stack::FRAME_STACK_CELLS * int(sizeof(Cell)) / int(sizeof(stack::Frame)));
  EXPECT_EQ(opened, stack::frame_end - base_frame_top - 1) << "the try frame took one record";
  EXPECT_EQ(stack::frame_top, base_frame_top);
  EXPECT_EQ(stack::top, base_top);
  Cell r = test::call_on_frame({values::integer(4)}, [] {});
  EXPECT_EQ(integer::get(&r), 4);
}

TEST(UncaughtErrors, EndTheProcessWithStatusMinusTwo) {
  for (auto raise : {+[] { fire(err::math::ZERO_DIVIDE); },
                     +[] {
                       stack::mark_eval(nullptr);
                       stack::mark_native(nullptr);
                       stack::break_or_continue(false, false);
                     }}) {
    test::ChildResult r = test::run_in_child(raise);
    EXPECT_EQ(r.status, 254);
    EXPECT_NE(r.out.find("*** "), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace zol
