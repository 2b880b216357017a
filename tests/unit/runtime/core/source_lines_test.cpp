// The lines kept beside a script's blocks: each value's line, whatever blank
// lines, comments, multi-line strings and distances lie between, and entries that
// go with their blocks.
#include <gtest/gtest.h>

#include "runtime/core/source_lines.h"
#include "runtime/datatypes/block/block.h"
#include "support.h"

namespace zol {
namespace {

// The line source_lines gives for a block's value at `index`, 0 for none.
uint32_t line_at(const Cell& block, int32_t index) {
  Cell at = block;
  series_cell::set_head(&at, index);
  source_lines::Place place;
  if (!source_lines::place_of(&at, &place)) return 0;
  EXPECT_EQ(place.file, U"%t.zol");
  return place.line;
}

TEST(SourceLines, EachValueHasItsOwnLine) {
  test::boot();
  Cell code = test::eval_value(
      "load-script {a^/^/[b {x^/y}^/; c^/c (d^/^/e)]^/} %t.zol");
  test::HeldCells held(&code);
  test::collect_on_clean_stack();
  Cell inner = *block::cell_at(&code, 1);
  Cell paren = *block::cell_at(&inner, 3);
  struct Case { const Cell* block; int32_t index; uint32_t line; };
  const Case cases[] = {
      {&code, 0, 1}, {&code, 1, 3},
      // At the tail: the last value's line, where the expression ended.
      {&code, 2, 3}, {&code, 9, 3},
      // After a string over two lines and a comment line.
      {&inner, 0, 3}, {&inner, 1, 3}, {&inner, 2, 6}, {&inner, 3, 6},
      {&paren, 0, 6}, {&paren, 1, 8},
  };
  for (const Case& c : cases) EXPECT_EQ(line_at(*c.block, c.index), c.line) << c.index;
}

// A step of 255 lines or more is written apart from the one-byte steps.
TEST(SourceLines, FarLinesAreKeptWhole) {
  test::boot();
  Cell code = test::eval_value(
      "lf: func [n] [append/dup copy {} newline n]"
      "load-script rejoin [{x} lf 254 {y} lf 255 {z} lf 70000 {w} {^/v}] %t.zol");
  test::HeldCells held(&code);
  const uint32_t lines[] = {1, 255, 510, 70510, 70511};
  for (int32_t i = 0; i < 5; i++) EXPECT_EQ(line_at(code, i), lines[i]) << i;
}

TEST(SourceLines, TextNotFromAFileAndEditedBlocksHaveNoLines) {
  test::boot();
  Cell plain = test::eval_value("load-script {a b} none");
  Cell edited = test::eval_value("also b: load-script {a b} %t.zol insert b 0");
  test::HeldCells held_plain(&plain), held_edited(&edited);
  EXPECT_EQ(line_at(plain, 0), 0u);
  EXPECT_EQ(line_at(edited, 0), 0u);
}

// The table is weak: its entries go with their blocks at the next cycle.
TEST(SourceLines, EntriesGoWithTheirBlocks) {
  test::boot();
  test::collect_on_clean_stack();
  size_t before = source_lines::blocks_kept();
  {
    Cell kept = test::eval_value(
        "kept: copy [] loop 10 [append/only kept load-script {[a] [b (c)]} %t.zol] kept");
    test::HeldCells held(&kept);
    test::collect_on_clean_stack();
    EXPECT_GE(source_lines::blocks_kept(), before + 40);
    EXPECT_EQ(line_at(*block::cell_at(&kept, 9), 1), 1u);
  }
  test::eval_value("kept: none");
  test::collect_on_clean_stack();
  test::collect_on_clean_stack();
  // A stray word on the scanned stack may keep one of them.
  EXPECT_LE(source_lines::blocks_kept(), before + 4);
}

// The places of loads whose blocks have gone are taken by later loads, and never
// one still in use: every load kept keeps its own file and lines.
TEST(SourceLines, FreedPlacesServeLaterLoads) {
  test::boot();
  Cell kept = test::eval_value(
      "loaded: func [i] [load-script rejoin [{[a]^/^/} i] to file! rejoin [{f} i {.zol}]]"
      "kept: copy [] repeat i 12 [append/only kept loaded i] kept");
  test::HeldCells held(&kept);
  test::eval_value("remove-each b kept [odd? last b]");
  test::collect_on_clean_stack();
  test::collect_on_clean_stack();
  size_t after_the_drop = source_lines::blocks_kept();
  test::eval_value("repeat i 6 [append/only kept loaded 100 + i]");
  EXPECT_LE(source_lines::blocks_kept(), after_the_drop + 12) << "two blocks a load";
  for (int32_t k = 0; k < block::length(&kept); k++) {
    Cell b = *block::cell_at(&kept, k);
    int32_t number = cell::get_int(block::cell_at(&b, 1));
    Cell at = b;
    series_cell::set_head(&at, 1);
    source_lines::Place place;
    ASSERT_TRUE(source_lines::place_of(&at, &place)) << number;
    std::string name = "%f" + std::to_string(number) + ".zol";
    EXPECT_EQ(place.file, std::u32string(name.begin(), name.end()));
    EXPECT_EQ(place.line, 3u) << number;
  }
}

}  // namespace
}  // namespace zol
