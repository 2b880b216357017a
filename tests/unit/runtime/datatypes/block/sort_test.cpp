// Sorting blocks (records, fields, case, direction, stability, part) and the set
// operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support.h"
#include "runtime/core/actions.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/core/error.h"
#include "runtime/core/values.h"
#include "runtime/core/action_types.h"

namespace zol {
namespace {

using test::show;
using test::value;

// Builds an integer! cell; the sort cases below use it for keys, positions and refinement
// arguments such as skip, compare and part.
Cell I(int32_t n) { return values::integer(n); }

using Sort = SortOptions;

// The whole block after sorting it from `head`, or the error.
std::string sorted(const char* text, Sort s = {}, int32_t head = 0) {
  // The cell is sorted from `head`, but the whole block is molded afterwards. For example, "[4 3 2
  // 1]" at head 1 with part 2 sorts only the 3 and 2, giving "[4 2 3 1]".
  Cell blk = value(text);
  series_cell::set_head(&blk, head);
  std::string e = test::raised([&] {
    // sort_typed gets its own cell to write through. `blk` shares the same series, so the result
    // is read back from `blk`.
    Cell b = blk;
    actions::sort_typed(&b, s);
  });
  // A raised error comes back as "error " plus its name, so error cases compare against plain
  // strings such as `refine_arg`.
  if (!e.empty()) return "error " + e;
  // Resetting the head to 0 makes the cells before the sorted part show as well, so a case can
  // prove they were left alone.
  series_cell::set_head(&blk, 0);
  return test::mold(blk);
}

TEST(BlockSort, OrdersRecordsByTheirFields) {
  const Cell two = I(2), three = I(3), zero = I(0), minus_two = I(-2), word = value("w");
  const std::string refine_arg = "error " + test::error_name(err::script::INVALID_REFINE_ARG);
  const std::string bad_refines = "error " + test::error_name(err::script::BAD_REFINES);
  struct Case {
    const char* text;
    Sort how;
    int32_t head;
    std::string expected;
  };
  // Fields counted by compare start at 1, and compare 0 is out of range. With skip 2, "[b 2 a 1 c
  // 0]" sorts by its first field by default, but compare 2 orders by the second: 0, 1, 2. Words
  // ignore case unless case_ is set, and then upper case comes first. A skip that does not divide
  // the length, or skip 0, raises INVALID_REFINE_ARG. all or an integer compare without skip
  // raises BAD_REFINES, yet an empty block with all returns "[]" unchanged. A negative part sorts
  // the cells before the head.
  const Case cases[] = {
      {"[3 1 2]", {}, 0, "[1 2 3]"},
      {"[3 1 2]", {.reverse = true}, 0, "[3 2 1]"},
      {"[b a C B A c]", {.stable = true}, 0, "[a A b B C c]"},
      {"[b a C B A c]", {.case_ = true}, 0, "[A B C a b c]"},
      {"[b 2 a 1 c 0]", {.skip = &two}, 0, "[a 1 b 2 c 0]"},
      {"[b 2 a 1 c 0]", {.skip = &two, .compare = &two}, 0, "[c 0 a 1 b 2]"},
      {"[a 2 a 1 b 0]", {.skip = &two, .all = true}, 0, "[a 1 a 2 b 0]"},
      {"[b 1 a 2 b 3 a 4]", {.skip = &two, .compare = &zero}, 0,
       "error " + test::error_name(err::script::OUT_OF_RANGE)},
      {"[b 1 a 2 b 3 a 4]", {.skip = &two, .stable = true}, 0, "[a 2 a 4 b 1 b 3]"},
      {"[b 1 a 2 b 3 a 4]", {.skip = &two, .reverse = true, .stable = true}, 0, "[b 1 b 3 a 2 a 4]"},
      {"[4 3 2 1]", {.part = &two}, 1, "[4 2 3 1]"},
      {"[4 3 2 1]", {.part = &minus_two}, 2, "[3 4 2 1]"},
      {"[a 1 [x] b 0]", {}, 0, "[[x] 0 1 a b]"},
      {"[1 2 3 4 5]", {.skip = &two}, 0, refine_arg},
      {"[1 2]", {.skip = &three}, 0, refine_arg},
      {"[1 2]", {.skip = &zero}, 0, refine_arg},
      {"[1 2]", {.all = true}, 0, bad_refines},
      {"[1 2]", {.compare = &two}, 0, bad_refines},
      {"[1 2]", {.skip = &two, .compare = &two, .all = true}, 0, bad_refines},
      {"[1 2]", {.compare = &word}, 0, refine_arg},
      {"[]", {.all = true}, 0, "[]"},
  };
  // Each failure is labelled with the case's source text.
  for (const Case& c : cases) EXPECT_EQ(sorted(c.text, c.how, c.head), c.expected) << c.text;
}

// Records are pairs of [key position]. skip 2 with compare 1 sorts by the key alone, so only
// stability can keep positions rising within a key.
TEST(BlockSort, StableSortKeepsEqualKeysInOrder) {
  // Long enough for merges: 500 records of a key (0-4) and their original position.
  Cell blk;
  // 1000 is the room for 500 two-cell records.
  block::make_at(&blk, 1000);
  for (int32_t i = 0; i < 500; i++) {
    // (i * 7) % 5 spreads keys 0 to 4 across the block. For example, i = 0, 1, 2 give keys 0, 2,
    // 4.
    Cell key = I((i * 7) % 5), position = I(i);
    block::append(&blk, &key);
    block::append(&blk, &position);
  }
  Cell two = I(2), one = I(1);
  Cell b = blk;
  actions::sort_typed(&b, {.skip = &two, .compare = &one, .stable = true});
  // Each record r is checked against the one before it, at cells 2r-2 and 2r-1. Keys must rise, or
  // be equal with an earlier original position.
  for (int32_t r = 1; r < 500; r++) {
    int32_t key0 = cell::get_int(block::cell_at(&blk, 2 * r - 2));
    int32_t key1 = cell::get_int(block::cell_at(&blk, 2 * r));
    int32_t pos0 = cell::get_int(block::cell_at(&blk, 2 * r - 1));
    int32_t pos1 = cell::get_int(block::cell_at(&blk, 2 * r + 1));
    ASSERT_TRUE(key0 < key1 || (key0 == key1 && pos0 < pos1)) << "record " << r;
  }
}

TEST(BlockSort, TextsSortAsTheirComparisonOrdersThem) {
  // Random texts of every width, letters in both cases and characters whose upper
  // case lies outside their width, many sharing their first eight characters; a
  // stable sort must leave them as std::stable_sort under the compare action does.
  const std::u32string chars = U"aAbB\u00DF\u00FF\u0178\u017F\U00010400\U00010428";
  // A fixed seed makes every run build the same texts.
  std::mt19937 rng(70);
  for (int round = 0; round < 40; round++) {
    // Widths cycle 1, 2, 4 over the rounds, so each width gets 13 or 14 rounds.
    uint32_t widest = std::array<uint32_t, 3>{1, 2, 4}[round % 3];
    // The texts live only in the blocks (the collector looks nowhere else), one
    // block for each sort.
    Cell blocks[2];
    // Two blocks get the same texts because each sort reorders its own block: one is sorted
    // without case, the other with it.
    for (Cell& b : blocks) block::make_at(&b, 60);
    for (int i = 0; i < 60; i++) {
      // Odd entries start with "abcdefgh", so half the texts share their first eight characters
      // and the comparison must look past them.
      std::u32string t = i % 2 ? U"abcdefgh" : U"";
      for (size_t n = rng() % 12; n > 0; n--) {
        char32_t c = chars[rng() % chars.size()];
        if (c <= (widest == 1 ? 0xFFu : widest == 2 ? 0xFFFFu : 0x10FFFFu)) t += c;
      }
      Cell text = test::text_of_unit(t, widest);
      for (Cell& b : blocks) block::append(&b, &text);
    }
    for (bool case_ : {false, true}) {
      // The compare operation matches the sort's case mode, so the reference order uses the same
      // comparison as the sort.
      int op = case_ ? C_CASE_SORT : C_SORT;
      Cell blk = blocks[case_];
      // Nothing allocates from here on, so the copies' nodes stay as they are.
      std::vector<Cell> expected(block::cell_at(&blk, 0), block::cell_at(&blk, 0) + 60);
      std::stable_sort(expected.begin(), expected.end(), [&](const Cell& a, const Cell& b) {
        return actions::compare_typed(&a, &b, op) < 0;
      });
      Cell b = blk;
      actions::sort_typed(&b, {.case_ = case_, .stable = true});
      // The w2 fields are compared position by position, so the check is on which cell sits where,
      // not only on equal contents.
      for (size_t i = 0; i < expected.size(); i++)
        ASSERT_EQ(block::cell_at(&blk, int32_t(i))->w2, expected[i].w2)
            << "round " << round << " case " << case_ << " at " << i;
    }
  }
}

// Runs do_set_op on a frame holding `a` and `b` and shows what it returns. Errors come back as
// "error " plus the name.
std::string set_op(int op, Cell a, Cell b, bool case_ = false, const Cell* skip = nullptr) {
  std::string shown;
  std::string e = test::raised([&] {
    shown = show(test::call_on_frame({a, b}, [&] { block::do_set_op(case_, skip, op); }));
  });
  return e.empty() ? shown : "error " + e;
}

// Builds a hash! by make, with a block spec.
Cell make_hash(const char* text) {
  Cell proto = values::of_datatype(T_HASH), spec = value(text);
  return *actions::make_typed(&proto, &spec);
}

TEST(BlockSets, TheFiveOperations) {
  const Cell two = I(2), zero = I(0);
  struct Case {
    int op;
    Cell a, b;
    bool case_;
    const Cell* skip;
    std::string expected;
  };
  // Results keep the first series' order, then add new values from the second. Case is ignored
  // unless case_ is set, so "[a A b]" loses "A". With skip 2, records match on their first field.
  // In the union, "a 3" is dropped because key a is already present, while "c 4" is added. A
  // series past its head uses only the part from its head on. A hash! operand gives a hash!
  // result, and skip 0 raises INVALID_REFINE_ARG.
  const Case cases[] = {
      {OP_UNIQUE, value("[a b a c b]"), value("[]"), false, nullptr, "@1 [a b c]"},
      {OP_UNIQUE, value("[a A b]"), value("[]"), false, nullptr, "@1 [a b]"},
      {OP_UNIQUE, value("[a A b]"), value("[]"), true, nullptr, "@1 [a A b]"},
      {OP_UNION, value("[a b]"), value("[b c a d]"), false, nullptr, "@1 [a b c d]"},
      {OP_INTERSECT, value("[a b c b]"), value("[c b x]"), false, nullptr, "@1 [b c]"},
      {OP_EXCLUDE, value("[a b c a]"), value("[b x]"), false, nullptr, "@1 [a c]"},
      {OP_DIFFERENCE, value("[a b c]"), value("[c d b e]"), false, nullptr, "@1 [a d e]"},
      {OP_INTERSECT, value("[[x] 1 [y]]"), value("[[y] 2]"), false, nullptr, "@1 [[y]]"},
      {OP_UNION, value("[a 1 b 2]"), value("[a 3 c 4]"), false, &two, "@1 [a 1 b 2 c 4]"},
      {OP_UNIQUE, value("[a 1 a 2 b 3]"), value("[]"), false, &two, "@1 [a 1 b 3]"},
      {OP_EXCLUDE, test::at("[a b c]", 1), value("[c]"), false, nullptr, "@1 [b]"},
      {OP_INTERSECT, value("[a b]"), test::at("[a b]", 1), false, nullptr, "@1 [b]"},
      {OP_UNION, value("[a]"), make_hash("[b]"), false, nullptr, "@1 make hash! [a b]"},
      {OP_UNIQUE, make_hash("[x x y]"), value("[]"), false, nullptr, "@1 make hash! [x y]"},
      {OP_UNION, value("[a]"), value("[b]"), false, &zero,
       "error " + test::error_name(err::script::INVALID_REFINE_ARG)},
  };
  // Each failure is labelled with the operation code.
  for (const Case& c : cases) EXPECT_EQ(set_op(c.op, c.a, c.b, c.case_, c.skip), c.expected) << c.op;
  // Excluding [b z] from hash [a b c] leaves a hash! holding [a c]. find must then land on c
  // within that result, which shows the hash's table survived.
  Cell from_hash = test::call_on_frame({make_hash("[a b c]"), value("[b z]")},
                                       [] { block::do_set_op(false, nullptr, OP_EXCLUDE); });
  Cell found = from_hash;
  Cell key = value("c");
  EXPECT_EQ(show(*actions::find_typed(&found, &key)),
            "@2 make hash! [c]")
      << "a hash! result keeps its table";
}

}  // namespace
}  // namespace zol
