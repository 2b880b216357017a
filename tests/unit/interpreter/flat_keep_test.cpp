// Flat code kept through collections: a good code that no frame runs survives a
// collection while everything it names does, follows the nodes the collection
// moves, and runs as a code made afresh would; one that names a value the program
// dropped is dropped, one whose body died is freed, and what a block's codes met
// (their history) survives with them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "interpreter/flat/code.h"
#include "interpreter/prepared.h"
#include "interpreter/trace.h"
#include "runtime/collector/collector.h"
#include "runtime/datatypes/function.h"
#include "runtime/memory/memory.h"
#include "support.h"

namespace zol {
namespace {

namespace flat = interpreter::flat;
namespace prepared = interpreter::prepared;

// Runs a collection on a thread of its own, its stack zeroed first (a thread may
// get the stack of one that ended, with its words in it): no frame of the test's
// keeps anything in place.
void collect_apart(bool move_all) {
  std::thread([move_all] {
    char area[64 * 1024];
    std::memset(area, 0, sizeof area);
    asm volatile("" : : "r"(area) : "memory");
    if (move_all) collector::collect_moving_all();
    else collector::collect();
  }).join();
}

// The code of the function a global word holds, found as a call finds it: through
// its body's link. Null when its body has none.
[[gnu::noinline]] const flat::Body* code_of(const std::string& word) {
  Cell function = test::eval_value(":" + word);
  const Cell* body = function::read_more(&function, function::MORE_BODY);
  uint32_t link = std::as_const(*memory::buffer_of(series_cell::node(body))).link;
  return static_cast<const flat::Body*>(prepared::form_of(link));
}

[[gnu::noinline]] NodeRef body_node(const std::string& word) {
  Cell function = test::eval_value(":" + word);
  return series_cell::node(function::read_more(&function, function::MORE_BODY));
}

// Under ZOL_GENERAL_EVAL=1 the general path runs every block: there is no code.
class FlatCodeKept : public ::testing::Test {
 protected:
  void SetUp() override {
    if (trace::general_path) GTEST_SKIP() << "the general path runs every block";
  }
};

// Functions whose codes read constants, globals, an object's fields, inlined
// branches and parens, paths and case arms, and call callees and methods: each
// called warm, then through moving collections (every node and buffer that nothing
// pins moves), then again. The code is the same one, kept, and gives what it gave.
TEST_F(FlatCodeKept, ThroughCollectionsThatMoveWhatItNames) {
  struct Case {
    const char* definition;
    const char* call;
    const char* expected;
  };
  const Case cases[] = {
      {"kg: 100 ko: make object! [v: 7 m: func [x] [x + v]] kh: func [a b] [a * b] "
       "f: func [x /local s b] [s: \"abc\" b: [10 20 30] either x > 2 "
       "[reduce [length? s ko/m x kg kh b/2 x 'w #\"c\" 1.5 \"t\" ko/v]] [(pick b x) + ko/v]]",
       "f 3", "[3 10 100 60 w #\"c\" 1.5 \"t\" 7]"},
      {"f: func [x] [case [x > 2 [any [none \"big\"]] x > 0 [all [1 \"small\"]] true ['none]]]",
       "reduce [f 3 f 1 f 0]", "[\"big\" \"small\" none]"},
      {"kb: [[1 2] [3 4]] f: func [i j] [kb/:i/:j: kb/:i/:j kb/(i)/:j + kb/1/2]", "f 2 1", "5"},
      {"f: func [n /local i s] [i: 0 s: copy [] while [i < n] [i: i + 1 append s i * 2] s]", "f 3",
       "[2 4 6]"},
  };
  for (const Case& c : cases) {
    test::eval(c.definition);
    std::string first = test::eval(c.call);
    test::eval(c.call);   // the second run makes the code
    const flat::Body* code = code_of("f");
    ASSERT_NE(code, nullptr) << c.definition;
    ASSERT_TRUE(code->valid) << c.definition;
    NodeRef before = body_node("f");
    uint64_t made = flat::codes_counted().bodies;
    for (int k = 0; k < 3; k++) collect_apart(true);
    EXPECT_NE(body_node("f"), before) << "the body's node moved: " << c.definition;
    EXPECT_EQ(code_of("f"), code) << "the same code: " << c.definition;
    EXPECT_TRUE(code->valid) << c.definition;
    EXPECT_EQ(series_cell::node(&code->blocks[0]), body_node("f")) << c.definition;
    std::string again = test::eval(c.call);
    EXPECT_EQ(first, c.expected) << c.definition;
    EXPECT_EQ(again, c.expected) << c.definition;
    EXPECT_EQ(code_of("f"), code) << "still the same code after its run: " << c.definition;
    EXPECT_EQ(flat::codes_counted().bodies, made) << "no body compiled again: " << c.definition;
  }
  test::eval("f: kg: ko: kh: kb: none");
}

// A code names the callee its word held when it was made; replaced by a function
// of its shape, that callee is garbage: the collection drops the code rather than
// keep the callee alive, and the next call makes a new one that calls the new
// callee. A code whose body died is freed with it.
TEST_F(FlatCodeKept, DroppedWithWhatItNames) {
  test::eval("kg: func [x] [x + 1] f: func [x] [kg x]");
  test::eval("f 1");
  test::eval("f 1");
  ASSERT_NE(code_of("f"), nullptr);
  uint64_t dropped = flat::codes_counted().dropped[flat::DROPPED_BY_A_COLLECTION];
  test::eval("kg: func [x] [x * 10]");
  collect_apart(false);
  EXPECT_EQ(flat::codes_counted().dropped[flat::DROPPED_BY_A_COLLECTION], dropped + 1);
  EXPECT_FALSE(code_of("f")->valid);
  EXPECT_EQ(test::eval("f 2"), "20");

  test::eval("f: func [x] [x * 3]");
  test::eval("f 1");
  test::eval("f 1");
  ASSERT_NE(code_of("f"), nullptr);
  size_t forms = prepared::live_forms();
  test::eval("f: none");
  collect_apart(false);
  EXPECT_LT(prepared::live_forms(), forms) << "the code went with its body";
  test::eval("kg: none");
}

// A code that misread where an expression it hands over ends (its callee took
// another arity since: a call of refinements out of its spec order, which the code
// hands to the general path) hands the rest of its block over at each run: the next
// collection drops it, and the code made afresh reads the expression as it is now,
// and is kept through the collections after.
TEST_F(FlatCodeKept, MadeAfreshAfterItMisreadAnExpression) {
  test::eval("kh: func [a /j /k] [a] f: func [b] [append b kh/k/j 1 2 b]");
  EXPECT_EQ(test::eval("f copy []"), "[1]");
  EXPECT_EQ(test::eval("f copy []"), "[1]");
  const flat::Body* code = code_of("f");
  ASSERT_NE(code, nullptr);
  uint64_t misread = flat::codes_counted().dropped[flat::DROPPED_AS_MISREAD];
  test::eval("kh: func [a /j /k b] [a + b]");
  EXPECT_EQ(test::eval("f copy []"), "[3]");
  EXPECT_TRUE(code->misread);   // still named by its body's entry: not freed yet
  collect_apart(false);
  EXPECT_EQ(flat::codes_counted().dropped[flat::DROPPED_AS_MISREAD], misread + 1);
  EXPECT_EQ(test::eval("f copy []"), "[3]");
  const flat::Body* afresh = code_of("f");
  ASSERT_NE(afresh, nullptr);
  EXPECT_TRUE(afresh->valid);
  EXPECT_FALSE(afresh->misread);
  collect_apart(false);
  EXPECT_EQ(code_of("f"), afresh);
  EXPECT_EQ(test::eval("f copy []"), "[3]");
  test::eval("kh: f: none");
}

// A site whose callee's guard fails twice becomes a live site, even when a
// collection comes between the two misses: the code kept through it keeps what
// its block's earlier codes met.
TEST_F(FlatCodeKept, WithTheHistoryOfItsBlock) {
  test::eval("k1: func [x] [x + 1] k2: func [x y] [x * y] f: func [] [kf 3 2]");
  uint64_t live = flat::codes_counted().live;
  std::string results;
  for (int i = 0; i < 8; i++) {
    test::eval(i % 2 == 0 ? "kf: :k1" : "kf: :k2");
    results += test::eval("f") + " ";
    collect_apart(false);
  }
  EXPECT_EQ(results, "2 6 2 6 2 6 2 6 ");
  EXPECT_GT(flat::codes_counted().live, live) << "a code with a live site was made";
  test::eval("k1: k2: kf: f: none");
}

// Copies of one method share one code: through collections that move every node
// (the copies' contexts, the model's object) the copies stay attached to it, a copy
// made after one is attached too, and none is compiled again. A copy whose context
// and code were not followed would be attached again, or compiled apart.
TEST_F(FlatCodeKept, SharedByCopiesOfAMethod) {
  test::eval("kp: make object! [n: 1 f: does [n * 10]] ka: make kp [n: 2] kb: make kp [n: 3]");
  for (int k = 0; k < 3; k++) test::eval("ka/f kb/f");
  uint64_t made = flat::codes_counted().bodies;
  uint64_t attached = flat::codes_counted().attached;
  for (int k = 0; k < 3; k++) collect_apart(true);
  EXPECT_EQ(test::eval("reduce [ka/f kb/f ka/f kb/f]"), "[20 30 20 30]");
  EXPECT_EQ(flat::codes_counted().attached, attached) << "the copies stayed attached";
  test::eval("kc: make kp [n: 4]");
  EXPECT_EQ(test::eval("reduce [kc/f kc/f kc/f]"), "[40 40 40]");
  EXPECT_EQ(flat::codes_counted().attached, attached + 1) << "a new copy attached";
  EXPECT_EQ(flat::codes_counted().bodies, made) << "no body compiled again";
  test::eval("kp: ka: kb: kc: none");
}

}  // namespace
}  // namespace zol
