// Zol code running in the middle of a block action: the owner's change handler
// around every edit and a sort comparator. Both stand-ins below grow, shorten or
// raise in the middle of the action, as Zol code may; the action must re-read
// the buffer afterwards (under AddressSanitizer an abandoned buffer is poisoned,
// so a stale read fails at once).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "edit_notices.h"
#include "support.h"
#include "runtime/collector/collector.h"
#include "runtime/core/actions.h"
#include "runtime/core/callback.h"
#include "runtime/core/stack.h"
#include "runtime/core/context.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/core/error.h"
#include "runtime/core/ownership.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"

namespace zol {
namespace {

using namespace test::edit_notices;

using test::value;

Cell I(int32_t n) { return values::integer(n); }

constexpr int32_t GROWTH = 300;   // cells a handler adds: several expansions

// --- change handlers --------------------------------------------------------------------

// Before the edit, appends GROWTH cells.
void grow_block(Cell* target) {
  Cell grown = *target;
  for (int32_t i = 0; i < GROWTH; i++) {
    Cell v = I(1000 + i);
    block::append(&grown, &v);
  }
}

std::vector<Edit> edits() {
  return {
      {"append", "appended", [](Cell s) {
         Cell v = value("[x y]");
         actions::append_typed(&s, &v, -1, false, 2);
       }},
      {"insert", "inserted", [](Cell s) {
         Cell p = at(s, 1);
         Cell v = value("x");
         actions::insert_typed(&p, &v, -1, false, 1);
       }},
      {"insert", "inserted", [](Cell s) { actions::insert_typed(&s, &s, -1, false, 1); }},
      {"change", "changed", [](Cell s) {
         Cell p = at(s, 2);
         Cell v = value("[x y z]");
         actions::change_typed(&p, &v, 1, false, 1);
       }},
      {"change", "changed", [](Cell s) {
         Cell p = at(s, 1);
         actions::change_typed(&p, &s, -1, false, 1);
       }},
      {"clear", "cleared", [](Cell s) { Cell p = at(s, 3); actions::clear_typed(&p); }},
      {"poke", "poked", [](Cell s) {
         Cell v = value("x"), i = I(2);
         actions::poke_typed(&s, 2, &v, &i);
       }},
      {"remove", "removed", [](Cell s) { Cell n = I(2); actions::remove_typed(&s, &n, nullptr); }},
      {"reverse", "reversed", [](Cell s) { actions::reverse_typed(&s, nullptr, nullptr); }},
      {"take", "taken", [](Cell s) { Cell n = I(2); actions::take_typed(&s, &n, false, true); }},
      {"move", "moved", [](Cell s) { Cell to = at(s, 3); actions::move_typed(&s, &to, nullptr); }},
      {"move", "moved", [](Cell s) {
         Cell to = value("[q]");
         actions::move_typed(&s, &to, nullptr);
       }},
      {"put", "put-ed", [](Cell s) {
         Cell k = value("k"), v = I(1);
         actions::put_typed(&s, &k, &v, false);
       }},
      {"sort", "sorted", [](Cell s) {
         actions::sort_typed(&s);
       }},
      {"swap", "swaped", [](Cell s) {
         Cell other = value("[q]");
         actions::swap_typed(&s, &other);
       }},
      {"trim", "trimmed", [](Cell s) {
         actions::trim_typed(&s);
       }},
      {"random", "randomized", [](Cell s) { actions::random_typed(&s, false, false, false); }},
  };
}

TEST(BlockCallbacks, EveryEditIsHeardBeforeAndAfter) {
  expect_every_edit_heard(edits(), [] { return value("[3 1 #(none) 2 5]"); });
}

TEST(BlockCallbacks, AHandlerThatGrowsTheBlockMidEdit) {
  grow = grow_block;
  run_owned(edits(), [] { return value("[3 1 #(none) 2 5]"); }, [](const Edit& e, Cell blk) {
    EXPECT_EQ(heard.size(), 2u) << e.before;
    test::mold(blk);   // every cell still reads back
  });
  // Where the result is certain: append lands after the grown cells.
  test::ScopedHook hook(ownership::on_deep_change, handler);
  Cell owner{};
  test::HeldCells held(&owner);
  Cell blk = value("[a]");
  own(&blk, &owner);
  Cell v = value("z");
  actions::append_typed(&blk, &v, -1, false, 1);
  EXPECT_EQ(block::length(&blk), 1 + GROWTH + 1);
  EXPECT_EQ(test::mold(*block::cell_at(&blk, GROWTH + 1)), "z");
  grow = nullptr;
}

// --- comparators ---------------------------------------------------------------------------

enum class Comparator { LESS, GROW, EMPTY, RAISE, RECORDS, KEYS_MOVING };
Comparator mode = Comparator::LESS;
Cell being_sorted;
int calls = 0;
int last_kind = 0;

// Stands in for the interpreter: the comparator's two arguments are the frame's
// cells; its answer goes to the frame's first cell.
void call_comparator(const Cell*, NodeRef, const Cell*, int kind) {
  calls++;
  last_kind = kind;
  Cell a = *stack::arg(0), b = *stack::arg(1);
  switch (mode) {
    case Comparator::GROW: {
      Cell grown = being_sorted;
      if (block::length(&grown) < 2000) {
        Cell v = I(-1);
        block::append(&grown, &v);
      }
      break;
    }
    case Comparator::EMPTY: {
      Cell whole = being_sorted;
      series_cell::set_head(&whole, 0);
      block::truncate_at_head(&whole);
      break;
    }
    case Comparator::RAISE: fire(err::script::INVALID_ARG, &a);
    case Comparator::RECORDS:
      a = *block::cell_at(&a, 1);
      b = *block::cell_at(&b, 1);
      break;
    case Comparator::KEYS_MOVING:
      // Blocks [id key] compared by key, with every node moved now and then.
      if (calls % 61 == 0) collector::collect_moving_all();
      a = *block::cell_at(&a, 1);
      b = *block::cell_at(&b, 1);
      break;
    case Comparator::LESS: break;
  }
  logic::box(cell::get_int(&a) < cell::get_int(&b));
}

struct ComparatorTest : ::testing::Test {
  Cell function{};
  test::HeldCells held_function{&function};
  test::HeldCells held_sorted{&being_sorted};
  decltype(interpreter::call_function) installed = nullptr;
  decltype(interpreter::call_on_two) installed_on_two = nullptr;
  // The stub stands for the interpreter's entry; its whole call on two values is
  // taken away meanwhile, so that the sort opens the frame and goes through the stub.
  void SetUp() override {
    function = Cell{T_FUNCTION, context::create(2, true, false, 0, 0), 0, 0};
    installed = interpreter::call_function;
    installed_on_two = interpreter::call_on_two;
    interpreter::call_function = call_comparator;
    interpreter::call_on_two = nullptr;
    calls = 0;
  }
  void TearDown() override {
    interpreter::call_function = installed;
    interpreter::call_on_two = installed_on_two;
  }

  std::string sort(Cell blk, Comparator m, bool reverse = false, bool stable = false,
                   const Cell* skip = nullptr, bool all = false) {
    mode = m;
    being_sorted = blk;
    Cell* top = stack::top;
    std::string e = test::raised([&] {
      actions::sort_typed(&blk, {.skip = skip, .compare = &function, .all = all,
                                 .reverse = reverse, .stable = stable});
    });
    EXPECT_EQ(stack::top, top) << "the comparator frames are closed";
    return e;
  }
};

TEST_F(ComparatorTest, AZolFunctionOrdersTheBlock) {
  Cell blk = value("[5 3 9 1 7]");
  EXPECT_EQ(sort(blk, Comparator::LESS), "");
  EXPECT_EQ(test::mold(blk), "[1 3 5 7 9]");
  EXPECT_GT(calls, 0);
  EXPECT_EQ(last_kind, interpreter::CALLBACK_COMPARE);
  EXPECT_EQ(sort(blk, Comparator::LESS, true, true), "");
  EXPECT_EQ(test::mold(blk), "[9 7 5 3 1]");
  Cell records = value("[a 3 b 1 c 2]");
  Cell two = I(2);
  EXPECT_EQ(sort(records, Comparator::RECORDS, false, true, &two, true), "");
  EXPECT_EQ(test::mold(records), "[b 1 c 2 a 3]") << "/all hands over whole records";
}

TEST_F(ComparatorTest, AComparatorThatGrowsTheBlock) {
  Cell blk;
  block::make_at(&blk, 60);
  for (int32_t i = 60; i > 0; i--) {
    Cell v = I(i);
    block::append(&blk, &v);
  }
  for (bool stable : {false, true}) {
    EXPECT_EQ(sort(blk, Comparator::GROW, false, stable), "");
    ASSERT_GE(block::length(&blk), 60);
    for (int32_t i = 0; i < 60; i++) EXPECT_EQ(cell::get_int(block::cell_at(&blk, i)), i + 1);
    block::truncate_at(&blk, 60);
    actions::reverse_typed(&blk, nullptr, nullptr);
  }
}

TEST_F(ComparatorTest, RecordsKeepTheirNodesWhenTheComparatorMovesThem) {
  // A merge holds part of the records in its copy of a run while the comparator
  // runs: that copy must be seen and updated by the collector like the block.
  for (bool stable : {true, false}) {
    Cell blk;
    block::make_at(&blk, 120);
    for (int32_t i = 0; i < 120; i++) {
      Cell record;
      block::make_at(&record, 2);
      Cell id = I(i), key = I((i * 37) % 50);
      block::append(&record, &id);
      block::append(&record, &key);
      block::append(&blk, &record);
    }
    EXPECT_EQ(sort(blk, Comparator::KEYS_MOVING, false, stable), "");
    ASSERT_EQ(block::length(&blk), 120);
    std::vector<int32_t> seen;
    for (int32_t i = 0; i < 120; i++) {
      const Cell* record = block::cell_at(&blk, i);
      ASSERT_TRUE(record->is(T_BLOCK));
      int32_t id = cell::get_int(block::cell_at(record, 0)), key = cell::get_int(block::cell_at(record, 1));
      EXPECT_EQ(key, (id * 37) % 50) << "record " << i << " is whole";
      if (i > 0) {
        const Cell* before = block::cell_at(&blk, i - 1);
        int32_t key_before = cell::get_int(block::cell_at(before, 1));
        EXPECT_LE(key_before, key);
        if (stable && key_before == key) EXPECT_LT(cell::get_int(block::cell_at(before, 0)), id);
      }
      seen.push_back(id);
    }
    std::sort(seen.begin(), seen.end());
    for (int32_t i = 0; i < 120; i++) ASSERT_EQ(seen[size_t(i)], i);
  }
}

TEST_F(ComparatorTest, AComparatorThatEmptiesOrRaises) {
  Cell blk = value("[4 2 3 1]");
  EXPECT_EQ(sort(blk, Comparator::EMPTY), "");
  EXPECT_EQ(test::mold(blk), "[]") << "nothing is written into the emptied block";
  Cell kept = value("[4 2 3 1]");
  EXPECT_EQ(sort(kept, Comparator::RAISE), test::error_name(err::script::INVALID_ARG));
  EXPECT_EQ(test::mold(kept), "[4 2 3 1]") << "an error leaves the block as it was";
}

}  // namespace
}  // namespace zol
