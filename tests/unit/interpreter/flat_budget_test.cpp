// Flat code in the collector's budget: a code tells the memory manager the bytes
// it takes from the C++ heap when it is made and when it is freed, so that code
// piling up for functions already dead runs a cycle as garbage in the frames does.
#include <gtest/gtest.h>

#include <string>

#include "interpreter/flat/code.h"
#include "interpreter/trace.h"
#include "runtime/memory/memory.h"
#include "support.h"

namespace zol {
namespace {

// A function's body is compiled at its second call: the memory held outside the
// frames grows by at least the code's own record then, and comes back once the
// function is dropped and the cycles that free its body have run.
TEST(FlatBudget, ACodeIsHeldOutsideTheFramesUntilItsBlockDies) {
  if (trace::general_path) GTEST_SKIP() << "no flat code on the general path alone";
  test::TestModesOff modes;   // a cycle between the calls would drop the code
  test::collect_on_clean_stack();
  const size_t before = memory::root.outside_bytes;
  test::eval("flat-budget-f: func [x] [x * 2 + 1]  flat-budget-f 1");
  EXPECT_EQ(memory::root.outside_bytes, before) << "the first call runs the body as it is";
  test::eval("flat-budget-f 2");
  const size_t held = memory::root.outside_bytes;
  EXPECT_GE(held, before + sizeof(interpreter::flat::Body)) << "the second call compiles it";
  test::eval("flat-budget-f: none");
  test::collect_on_clean_stack();
  test::collect_on_clean_stack();
  EXPECT_LE(memory::root.outside_bytes, held - sizeof(interpreter::flat::Body)) << "freed with its body";
}

}  // namespace
}  // namespace zol
