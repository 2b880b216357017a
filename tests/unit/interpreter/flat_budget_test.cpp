// Flat code in the collector's budget: a code tells the memory manager the bytes
// it takes from the C++ heap when it is made and when it is freed, so that code
// piling up for functions already dead runs a cycle as garbage in the frames does.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>

#include "interpreter/flat/code.h"
#include "interpreter/trace.h"
#include "runtime/base/asan.h"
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

// What the codes count is what the C++ heap gives them: for a few hundred
// functions compiled at once, the growth of the memory held outside the frames is
// malloc's own growth, within a tenth. Counted at their types' sizes, the codes
// missed a fifth of it (the chunks' headers and rounding, tables left out, the
// records that attach copies of a method to their shared code). A first round
// grows the registry's and the lists' own tables to size.
TEST(FlatBudget, CodesCountWhatTheHeapHoldsForThem) {
#ifdef ZOL_ASAN
  GTEST_SKIP() << "the sanitizer's allocator keeps no figures of malloc's";
#endif
  if (trace::general_path) GTEST_SKIP() << "no flat code on the general path alone";
  test::TestModesOff modes;
  const std::string make =
      "flat-heap-fs: collect [repeat k 300 [keep func [x] compose [x * (k) + 1]]] "
      "foreach f flat-heap-fs [f 1 f 2] "
      "flat-heap-os: collect [repeat k 300 [keep make object! [v: k get: func [] [v + 1]]]] "
      "foreach o flat-heap-os [o/get o/get] 0";
  const std::string drop = "flat-heap-fs: flat-heap-os: none";
  test::eval(make);
  test::eval(drop);
  test::collect_on_clean_stack();
  test::collect_on_clean_stack();
  const double outside = double(memory::root.outside_bytes);
  const double heap = double(mallinfo2().uordblks);
  test::eval(make);
  const double counted = double(memory::root.outside_bytes) - outside;
  const double grown = double(mallinfo2().uordblks) - heap;
  test::eval(drop);
  EXPECT_GE(counted, 0.9 * grown) << counted << " bytes counted, " << grown << " taken";
  EXPECT_LE(counted, 1.1 * grown) << counted << " bytes counted, " << grown << " taken";
}

}  // namespace
}  // namespace zol
