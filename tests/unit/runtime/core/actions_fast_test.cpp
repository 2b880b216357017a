// The fast paths of compiled code: inline arithmetic, comparison, value/N and
// navigation give what the generic actions give, each result form leaves the stack
// as it promises, fallbacks name the calling word in their errors, and codes
// outside the tables are fatal.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support.h"
#include "runtime/core/actions.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/core/error.h"
#include "runtime/core/exits.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"

namespace zol {
namespace {

// Builds a T_WORD cell carrying the symbol interned from name; the tests only ever read that
// symbol back.
Cell word(const char* name) { return Cell{T_WORD, 0, symbol::make(name), 0xFFFFFFFFu}; }

// The word that names every call in these tests (made once the runtime is up).
const Cell* caller() {
  // A function-local static is built on the first call, so symbol::make runs only when a test
  // first asks for it, not during static initialisation, and every call hands out the same
  // address.
  static const Cell name = word("op-word");
  return &name;
}

// The stack-level entry the generic call of each math code runs.
NativeFn math_entry(int op) {
  // Only the six codes used in math_cases reach here; the default arm serves OP_XOR, so any other
  // code would run xor_t.
  switch (op) {
    case OP_ADD: return actions::add;
    case OP_SUBTRACT: return actions::subtract;
    case OP_MULTIPLY: return actions::multiply;
    case OP_OR: return actions::or_t;
    case OP_AND: return actions::and_t;
    default: return actions::xor_t;
  }
}

Cell generic_math(int op, const Cell& left, const Cell& right) {
  // Puts left and right on a fresh native frame through test::call_on_frame and runs the matching
  // action on it; the frame's result cell is the reference every fast form is measured against.
  return test::call_on_frame({left, right}, [op] { math_entry(op)(test::frame_call()); });
}

// Runs a form that must answer `slot` and leave the stack one cell above `base`;
// answers the cell's value and puts the stack back.
Cell run_form(Cell* base, Cell* slot, const std::function<Cell*()>& form) {
  // The form must answer the exact cell at slot, not a copy elsewhere, and exactly one cell must
  // remain above base.
  Cell* result = form();
  EXPECT_EQ(result, slot);
  EXPECT_EQ(stack::top, base + 1);
  // The value is copied out before the top is put back, because after the reset the slot lies
  // above the top.
  Cell value = *slot;
  // Restoring the top lets every form of one case start from the same depth.
  stack::top = base;
  return value;
}

// A form that pushes its result.
Cell pushed(const std::function<Cell*()>& form) { return run_form(stack::top, stack::top, form); }

// A form that takes `left` as the top cell and overwrites it with its result.
Cell on_top(const Cell& left, const std::function<Cell*()>& form) {
  Cell* base = stack::top;
  // push answers the cell that now holds left, which is both where the form must write and the
  // only cell above base.
  Cell* slot = stack::push(&left);
  return run_form(base, slot, form);
}

// --- math -------------------------------------------------------------------------------

struct MathCase {
  // Operands are source text parsed by test::value, so one table can mix integers, floats and
  // percents.
  int op;
  const char* left;
  const char* right;
};

// Integer and float operands that are done inline, and mixed ones that fall back.
const MathCase math_cases[] = {
    {OP_ADD, "2147483647", "1"},          {OP_SUBTRACT, "-2147483648", "1"},
    {OP_MULTIPLY, "65536", "65536"},      {OP_MULTIPLY, "-46341", "46341"},
    {OP_ADD, "-7", "3"},                  {OP_SUBTRACT, "10", "-32"},
    {OP_MULTIPLY, "-6", "7"},             {OP_XOR, "7", "3"},
    {OP_AND, "12", "10"},                 {OP_OR, "12", "-16"},
    {OP_ADD, "1.5", "2.25"},              {OP_SUBTRACT, "0.1", "0.3"},
    {OP_MULTIPLY, "1e300", "1e10"},       {OP_ADD, "1", "2.5"},
    {OP_SUBTRACT, "2.5", "1"},            {OP_MULTIPLY, "3", "50%"},
    {OP_ADD, "10%", "0.5"},
};

// Every form on every case agrees with the generic action.
TEST(MathFast, EveryFormGivesTheGenericResult) {
  // The first four cases leave the 32-bit range: 2147483647 + 1, -2147483648 - 1, 65536 * 65536 =
  // 4294967296 and -46341 * 46341 = -2147488281, just below -2147483648.
  for (const MathCase& c : math_cases) {
    SCOPED_TRACE(std::string(c.left) + " op" + std::to_string(c.op) + " " + c.right);
    Cell left = test::value(c.left), right = test::value(c.right);
    // Results are compared by their molded text, so the answer must match in type and printed
    // digits, not just numerically.
    std::string expected = test::mold(generic_math(c.op, left, right));
    // The plain form reads both operands through pointers and pushes its answer; the top form
    // below expects left already on the stack and overwrites it.
    EXPECT_EQ(test::mold(pushed([&] { return actions::math_fast(c.op, caller(), &left, &right); })),
              expected);
    EXPECT_EQ(test::mold(on_top(left, [&] { return actions::math_fast_top(c.op, caller(), &right); })),
              expected);
    // The int forms take the right operand as a raw int32_t constant, so they are tried only when
    // the right side is an integer!; for 1.5 + 2.25 they are skipped.
    if (!right.is(T_INTEGER)) continue;
    int32_t constant = cell::get_int(&right);
    EXPECT_EQ(test::mold(pushed([&] {
                return actions::math_fast_int(c.op, caller(), &left, constant);
              })),
              expected);
    EXPECT_EQ(test::mold(on_top(left, [&] {
                return actions::math_fast_top_int(c.op, caller(), constant);
              })),
              expected);
  }
}

TEST(MathFast, IntegerOverflowGivesTheExactFloat) {
  struct Case {
    int op;
    int32_t left, right;
    double exact;
  };
  // Each exact value is computed in double arithmetic, where it is representable: 65536.0 *
  // 65536.0 is 4294967296 and -2147483648.0 - 1.0 is -2147483649.
  const Case cases[] = {
      {OP_ADD, 2147483647, 1, 2147483647.0 + 1.0},
      {OP_SUBTRACT, -2147483647 - 1, 1, -2147483648.0 - 1.0},
      {OP_MULTIPLY, 65536, 65536, 65536.0 * 65536.0},
  };
  for (const Case& c : cases) {
    Cell left = values::integer(c.left), right = values::integer(c.right);
    Cell r = pushed([&] { return actions::math_fast(c.op, caller(), &left, &right); });
    // The result must become a float rather than wrap; wrapped to 32 bits, 65536 * 65536 would be
    // 0.
    ASSERT_TRUE(r.is(T_FLOAT)) << c.op;
    // Exact equality, with no tolerance, since the double must be the true sum or product.
    EXPECT_EQ(cell::get_double(&r), c.exact) << c.op;
  }
  // Xor of two integers cannot leave the 32-bit range, so it stays an integer: 7 ^ 3 is 4.
  Cell seven = values::integer(7);
  Cell r = pushed([&] { return actions::math_fast_int(OP_XOR, caller(), &seven, 3); });
  ASSERT_TRUE(r.is(T_INTEGER));
  EXPECT_EQ(cell::get_int(&r), 7 ^ 3);
}

// A fallback that fails raises what the generic action raises, with the calling
// word as the error's location, and leaves the stacks to the try.
TEST(MathFast, FallbackErrorsNameTheCallingWord) {
  // Bitwise and/xor on two floats, and add or or with a string, cannot be done inline, so every
  // case reaches the generic action and fails there.
  Cell a = test::value("1.5"), b = test::value("2.5"), text = test::value("\"x\"");
  struct Case {
    int op;
    Cell left, right;
  };
  const Case cases[] = {{OP_AND, a, b}, {OP_XOR, a, b}, {OP_ADD, text, a}, {OP_OR, a, text}};
  for (const Case& c : cases) {
    SCOPED_TRACE(test::mold(c.left) + " op" + std::to_string(c.op) + " " + test::mold(c.right));
    std::string generic = test::raised([&] { generic_math(c.op, c.left, c.right); });
    // Guards the table: a case the generic action accepted would make the comparisons below
    // meaningless.
    ASSERT_NE(generic, "");
    const std::function<void()> forms[] = {
        [&] { actions::math_fast(c.op, caller(), &c.left, &c.right); },
        [&] {
          // The top form expects left as the top cell, so it is pushed first.
          stack::push(&c.left);
          actions::math_fast_top(c.op, caller(), &c.right);
        },
    };
    for (const auto& form : forms) {
      // Taken before the form runs, so for the top form the expected depth excludes the left cell
      // that the form itself pushed.
      Cell* top = stack::top;
      EXPECT_EQ(test::raised(form), generic);
      // Once test::raised returns, the depth must equal the one before the form, with the top
      // form's own push taken back too.
      EXPECT_EQ(stack::top, top);
      // Read after raised returns, from exits::value, which the test expects to hold the error
      // just raised.
      const Cell* where = error::field(&exits::value, error::F_WHERE);
      ASSERT_TRUE(where->is(T_WORD));
      // Symbols are compared rather than whole cells, so only the word's name has to match the
      // caller.
      EXPECT_EQ(word_cell::symbol(where), word_cell::symbol(caller()));
    }
  }
}

// --- comparison ---------------------------------------------------------------------------

struct ComparePair {
  const char* left;
  const char* right;
};

// The pairs mix integer with float, letters of different case, equal and unequal values, and a
// none, so each form must fall back exactly where the generic comparison does; ordering 1 against
// none raises.
const ComparePair compare_pairs[] = {
    {"1", "2"},           {"2", "2"},      {"3", "2"},     {"-2147483648", "2147483647"},
    {"1", "1.0"},         {"2.5", "2"},    {"1.0", "1.0"}, {"\"abc\"", "\"abd\""},
    {"\"abc\"", "\"ABC\""}, {"1", "none"},
};

// The seven truth codes; the sort codes are left out because asking them for a truth is fatal, as
// the last test shows.
constexpr int COMPARISON_CODES[] = {C_EQUAL,      C_NOT_EQUAL, C_STRICT_EQUAL,   C_LESSER,
                                    C_LESSER_EQUAL, C_GREATER, C_GREATER_EQUAL};

// A truth as text, or the error raised on the way (as "category/id").
std::string outcome(const std::function<bool()>& truth) {
  // t starts false so the error path never reads an unset value; an empty error string means the
  // call returned normally.
  bool t = false;
  std::string error = test::raised([&] { t = truth(); });
  // Folding errors and truths into one string makes a form that raises where the generic answers,
  // or the reverse, fail the same equality as a wrong truth.
  return error.empty() ? (t ? "true" : "false") : error;
}

std::string generic_compare(int op, const Cell& left, const Cell& right) {
  // The generic reference runs straight on the two cells, with no frame and no caller.
  return outcome([&] { return actions::compare(&left, &right, op); });
}

bool logic_of(const Cell& c) {
  // Each form must answer a logic!, not merely a value that counts as true.
  EXPECT_TRUE(c.is(T_LOGIC));
  return logic::get(&c);
}

// The truth each form gives for one comparison, with its own stack checks.
using CompareForm = std::function<bool(int op, const Cell& left, const Cell& right)>;

struct NamedForm {
  const char* name;
  CompareForm run;
  // Marks forms that take the right operand as an int32_t constant and so can run only on integer
  // right sides.
  bool needs_integer_right;
};

bool run_test_form(bool with_constant, int op, const Cell& left, const Cell& right) {
  // Called once for each expected truth: the answers must be complements, and the
  // stack must not move.
  int differs[2];
  for (int expected : {0, 1}) {
    Cell* top = stack::top;
    // A nonzero answer means the jump is taken: for 1 < 2, expected 0 gives 1 and expected 1 gives
    // 0, so differs is {1, 0} and the truth read back is true.
    differs[expected] =
        with_constant
            ? actions::compare_fast_int_test(op, caller(), &left, cell::get_int(&right), expected)
            : actions::compare_fast_test(op, caller(), &left, &right, expected);
    EXPECT_EQ(stack::top, top);
  }
  EXPECT_EQ(differs[0] + differs[1], 1);
  return differs[1] == 0;   // the jump is not taken when the truth is as expected
}

bool run_set_form(bool with_constant, int op, const Cell& left, const Cell& right) {
  Cell* top = stack::top;
  // Opens a native frame with no naming word and gives it one none argument, the cell the set form
  // writes its truth into.
  stack::mark_native(nullptr);
  stack::push(&values::none);
  // Read after the push, so frame_first is the argument just pushed and frame_top is the depth the
  // form must leave.
  Cell* frame_first = stack::arguments;
  Cell* frame_top = stack::top;
  // The set form both stores the truth in the frame's first argument and returns it; the two are
  // checked to agree.
  bool truth = with_constant
                   ? actions::compare_fast_int_set(op, caller(), &left, cell::get_int(&right))
                   : actions::compare_fast_set(op, caller(), &left, &right);
  EXPECT_EQ(stack::top, frame_top);
  EXPECT_EQ(logic_of(*frame_first), truth);
  // The frame is unwound before the top is restored, so the stack ends exactly where it began.
  stack::unwind();
  stack::top = top;
  return truth;
}

// Each form is wrapped to answer a plain bool, so one loop can check all eight against the generic
// truth.
const NamedForm compare_forms[] = {
    {"compare_fast",
     [](int op, const Cell& l, const Cell& r) {
       return logic_of(pushed([&] { return actions::compare_fast(op, caller(), &l, &r); }));
     },
     false},
    {"compare_fast_int",
     [](int op, const Cell& l, const Cell& r) {
       return logic_of(pushed(
           [&] { return actions::compare_fast_int(op, caller(), &l, cell::get_int(&r)); }));
     },
     true},
    {"compare_fast_top",
     [](int op, const Cell& l, const Cell& r) {
       return logic_of(on_top(l, [&] { return actions::compare_fast_top(op, caller(), &r); }));
     },
     false},
    {"compare_fast_top_int",
     [](int op, const Cell& l, const Cell& r) {
       return logic_of(on_top(
           l, [&] { return actions::compare_fast_top_int(op, caller(), cell::get_int(&r)); }));
     },
     true},
    {"compare_fast_test",
     [](int op, const Cell& l, const Cell& r) { return run_test_form(false, op, l, r); }, false},
    {"compare_fast_int_test",
     [](int op, const Cell& l, const Cell& r) { return run_test_form(true, op, l, r); }, true},
    {"compare_fast_set",
     [](int op, const Cell& l, const Cell& r) { return run_set_form(false, op, l, r); }, false},
    {"compare_fast_int_set",
     [](int op, const Cell& l, const Cell& r) { return run_set_form(true, op, l, r); }, true},
};

TEST(CompareFast, EveryFormGivesTheGenericTruth) {
  for (const ComparePair& p : compare_pairs) {
    Cell left = test::value(p.left), right = test::value(p.right);
    for (int op : COMPARISON_CODES) {
      std::string expected = generic_compare(op, left, right);
      for (const NamedForm& form : compare_forms) {
        // Int forms are skipped where the right side is not an integer!, e.g. 1 against 1.0 or
        // against none.
        if (form.needs_integer_right && !right.is(T_INTEGER)) continue;
        SCOPED_TRACE(std::string(form.name) + ": " + p.left + " op" + std::to_string(op) + " " +
                     p.right);
        // Every form, whether it pushes, overwrites, tests or sets, must leave the depth unchanged
        // once its wrapper returns.
        Cell* top = stack::top;
        EXPECT_EQ(outcome([&] { return form.run(op, left, right); }), expected);
        EXPECT_EQ(stack::top, top);
      }
    }
  }
}

TEST(CompareFast, TheTestFormAnswersWhetherToJump) {
  Cell one = values::integer(1), two = values::integer(2);
  // 1 < 2 holds: with expected 1 there is no jump, with expected 0 there is.
  EXPECT_EQ(actions::compare_fast_test(C_LESSER, caller(), &one, &two, 1), 0);
  EXPECT_EQ(actions::compare_fast_test(C_LESSER, caller(), &one, &two, 0), 1);
  // 1 > 2 is false, so with expected 1 the answer is 1: the jump is taken.
  EXPECT_EQ(actions::compare_fast_int_test(C_GREATER, caller(), &one, 2, 1), 1);
}

TEST(CompareFast, FallbackErrorsNameTheCallingWord) {
  Cell one = values::integer(1), none = values::none;
  std::string invalid = test::error_name(err::script::INVALID_COMPARE);
  for (const NamedForm& form : compare_forms) {
    // Int forms cannot be given a none right side, so only the four forms taking a cell are
    // checked.
    if (form.needs_integer_right) continue;
    SCOPED_TRACE(form.name);
    // Ordering 1 against none must raise the same INVALID_COMPARE from every form, whatever its
    // result convention.
    EXPECT_EQ(outcome([&] { return form.run(C_LESSER, one, none); }), invalid);
    const Cell* where = error::field(&exits::value, error::F_WHERE);
    ASSERT_TRUE(where->is(T_WORD));
    EXPECT_EQ(word_cell::symbol(where), word_cell::symbol(caller()));
  }
}

// --- value/N --------------------------------------------------------------------------------

// On a block, value/N answers what the path step answers for every N: the cell N
// from the head (1 the head, -1 the cell before it), none outside the block.
TEST(PickFast, OnABlockWhatThePathStepGives) {
  struct Case {
    const char* block;
    int32_t head;
  };
  // Heads 0, 1 and 3 (the tail) of a three-cell block and an empty block; N from -5 to 5 reaches
  // past both ends.
  const Case cases[] = {{"[10 20 30]", 0}, {"[10 20 30]", 1}, {"[10 20 30]", 3}, {"[]", 0}};
  for (const Case& c : cases) {
    Cell blk = test::at(c.block, c.head);
    for (int32_t n = -5; n <= 5; n++) {
      SCOPED_TRACE(test::show(blk) + " /" + std::to_string(n));
      Cell r = pushed([&] { return actions::pick_fast(&blk, n, caller()); });
      // The generic reference is the path step: eval_path with the block and the integer N on a
      // frame.
      Cell generic =
          test::call_on_frame({blk, values::integer(n)}, actions::eval_path);
      EXPECT_EQ(test::mold(r), test::mold(generic));
    }
  }
  // From head 1, -1 gives the cell before the head, the 10, and 0 gives none rather than the head
  // itself.
  Cell blk = test::at("[10 20 30]", 1);
  EXPECT_EQ(test::mold(pushed([&] { return actions::pick_fast(&blk, -1, caller()); })), "10");
  EXPECT_TRUE(pushed([&] { return actions::pick_fast(&blk, 0, caller()); }).is(T_NONE));
}

TEST(PickFast, OtherTypesTakeThePathStep) {
  // A string at head 1 must match the path step for N from 0 to 3 without the block shortcut.
  Cell text = test::at("\"abc\"", 1);
  for (int32_t n = 0; n <= 3; n++) {
    Cell generic =
        test::call_on_frame({text, values::integer(n)}, actions::eval_path);
    Cell r = pushed([&] { return actions::pick_fast(&text, n, caller()); });
    EXPECT_EQ(test::mold(r), test::mold(generic)) << n;
  }
  // An integer! has no path step, so pick_fast raises BAD_PATH_TYPE2, names op-word as where and
  // leaves the stack as it was.
  Cell one = values::integer(1);
  Cell* top = stack::top;
  EXPECT_EQ(test::raised([&] { actions::pick_fast(&one, 1, caller()); }),
            test::error_name(err::script::BAD_PATH_TYPE2));
  EXPECT_EQ(stack::top, top);
  const Cell* where = error::field(&exits::value, error::F_WHERE);
  ASSERT_TRUE(where->is(T_WORD));
  EXPECT_EQ(word_cell::symbol(where), word_cell::symbol(caller()));
}

// --- navigation -------------------------------------------------------------------------------

TEST(NavigateFast, EverySelectorGivesTheGenericResult) {
  // Indexed directly by the selector, so the order must follow the NAV_ codes; selector 0 is fatal
  // below, so its slot holds nothing.
  const NativeFn generic[] = {nullptr,          actions::length_q, actions::index_q,
                              actions::head_q,  actions::tail_q,   actions::next,
                              actions::back,    actions::head,     actions::tail};
  // Blocks at head, middle and tail, an empty block, and a string at head, middle and tail, so
  // every selector meets both ends and a second series type.
  const Cell series[] = {test::at("[a b c]", 0), test::at("[a b c]", 1), test::at("[a b c]", 3),
                         test::at("[]", 0),      test::at("\"abc\"", 0), test::at("\"abc\"", 2),
                         test::at("\"abc\"", 3)};
  for (const Cell& s : series) {
    for (int selector = actions::NAV_LENGTH_Q; selector <= actions::NAV_TAIL; selector++) {
      SCOPED_TRACE(test::show(s) + " selector " + std::to_string(selector));
      Cell expected = test::call_on_frame({s}, [&] { generic[selector](test::frame_call()); });
      Cell r = pushed([&] { return actions::navigate_series_fast(&s, selector, caller()); });
      EXPECT_EQ(test::show(r), test::show(expected));
    }
  }
}

TEST(NavigateFast, NextAndBackStopAtTheEnds) {
  struct Case {
    int32_t head;
    int selector;
    int32_t moved_to;
  };
  // Next at the tail 3 stays at 3 and back at the head stays at 0, while next from 2 reaches 3 and
  // back from 1 reaches 0; tail moves to the length 3 and head to 0.
  const Case cases[] = {{3, actions::NAV_NEXT, 3}, {2, actions::NAV_NEXT, 3},
                        {0, actions::NAV_BACK, 0}, {1, actions::NAV_BACK, 0},
                        {1, actions::NAV_TAIL, 3}, {2, actions::NAV_HEAD, 0}};
  for (const Case& c : cases) {
    Cell blk = test::at("[a b c]", c.head);
    Cell r = pushed([&] { return actions::navigate_series_fast(&blk, c.selector, caller()); });
    ASSERT_TRUE(r.is(T_BLOCK));
    // Navigation only moves the head; the answer must refer to the same buffer node as the input.
    EXPECT_EQ(series_cell::node(&r), series_cell::node(&blk)) << "the same series";
    EXPECT_EQ(series_cell::head(&r), c.moved_to) << c.head << " selector " << c.selector;
  }
}

// --- codes outside the tables -----------------------------------------------------------------

TEST(FastPaths, UnknownCodesAreFatal) {
  Cell one = values::integer(1);
  Cell blk = test::at("[a]", 0);
  // Each call is outside its table: divide and remainder have no fast math, 8 and -1 are out of
  // range, the sort and same codes give no truth, and 0 and 9 are outside the navigation
  // selectors.
  const std::function<void()> faults[] = {
      [&] { actions::math_fast(OP_DIVIDE, caller(), &one, &one); },
      [&] { actions::math_fast_int(OP_REMAINDER, caller(), &one, 1); },
      [&] { actions::math_fast(8, caller(), &one, &one); },
      [&] { actions::math_fast(-1, caller(), &one, &one); },
      [&] { actions::compare_fast(C_SORT, caller(), &one, &one); },
      [&] { actions::compare_fast_test(C_SAME, caller(), &one, &one, 1); },
      [&] { actions::navigate_series_fast(&blk, 0, caller()); },
      [&] { actions::navigate_series_fast(&blk, 9, caller()); },
  };
  for (const auto& fault : faults) {
    // A fatal error ends the process, so each call runs in a child whose exit status and output
    // are inspected.
    test::ChildResult r = test::run_in_child(fault);
    EXPECT_EQ(r.status, 101);
    EXPECT_NE(r.out.find("*** Runtime Error 101"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace zol
