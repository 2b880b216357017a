// Zol code running in the middle of a text action: the owner's change handler
// hears every edit before and after it, and may grow and widen the string before
// the edit happens. The action must re-read the buffer and its unit afterwards
// (under AddressSanitizer an abandoned buffer is poisoned, so a stale read fails
// at once).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/core/actions.h"
#include "runtime/core/context.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/core/ownership.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "edit_notices.h"
#include "support.h"

namespace zol {
namespace {

using namespace test::edit_notices;

Cell I(int32_t n) { return values::integer(n); }
Cell C(uint32_t c) { return Cell{T_CHAR, 0, c, 0}; }

constexpr int32_t GROWTH = 300;   // characters a handler adds: several expansions
constexpr uint32_t WIDE = 0x1F600;

// Before the edit, appends GROWTH characters ending with one that needs 4 bytes.
void grow_text(Cell* target) {
  SeriesBuffer* b = memory::buffer_of(series_cell::node(target));
  for (int32_t i = 1; i < GROWTH; i++) b = string::append_char(b, 'a' + uint32_t(i % 26));
  string::append_char(b, WIDE);
}

std::vector<Edit> edits() {
  return {
      {"append", "appended", [](Cell s) {
         Cell v = test::text(U"xy");
         actions::append_typed(&s, &v, -1, false, 2);
       }},
      {"insert", "inserted", [](Cell s) {
         Cell p = at(s, 1), v = C(0xE9);
         actions::insert_typed(&p, &v, -1, false, 1);
       }},
      {"insert", "inserted", [](Cell s) { actions::insert_typed(&s, &s, -1, false, 1); }},
      {"change", "changed", [](Cell s) {
         Cell p = at(s, 2), v = test::text(U"XYZ");
         actions::change_typed(&p, &v, 1, false, 1);
       }},
      {"change", "changed", [](Cell s) {
         Cell p = at(s, 1);
         actions::change_typed(&p, &s, -1, false, 1);
       }},
      {"poke", "poked", [](Cell s) {
         Cell v = C(0x3A9), i = I(2);
         actions::poke_typed(&s, 2, &v, &i);
       }},
      {"sort", "sorted", [](Cell s) {
         actions::sort_typed(&s);
       }},
      {"swap", "swaped", [](Cell s) {
         Cell other = test::text(U"q");
         actions::swap_typed(&s, &other);
       }},
      {"trim", "trimmed", [](Cell s) {
         actions::trim_typed(&s);
       }},
      {"trim", "trimmed", [](Cell s) {
         Cell with = C('b');
         actions::trim_typed(&s, {.all = true, .with = &with});
       }},
      {"remove", "removed", [](Cell s) { Cell n = I(2); actions::remove_typed(&s, &n, nullptr); }},
      {"take", "taken", [](Cell s) { Cell n = I(2); actions::take_typed(&s, &n, false, true); }},
      {"reverse", "reversed", [](Cell s) { actions::reverse_typed(&s, nullptr, nullptr); }},
  };
}

TEST(StringCallbacks, EveryEditIsHeardBeforeAndAfter) {
  expect_every_edit_heard(edits(), [] { return test::text(U" cab d "); });
}

TEST(StringCallbacks, AHandlerThatGrowsAndWidensTheTextMidEdit) {
  grow = grow_text;
  run_owned(edits(), [] { return test::text(U" cab d "); }, [](const Edit& e, Cell s) {
    EXPECT_EQ(heard.size(), 2u) << e.before;
    EXPECT_EQ(test::unit(s), 4u) << e.before;
    test::chars(s);   // every character still reads back
  });
  // Where the result is certain: append lands after the grown text.
  test::ScopedHook hook(ownership::on_deep_change, handler);
  Cell owner{};
  test::HeldCells held(&owner);
  Cell s = test::text(U"ab");
  own(&s, &owner);
  Cell v = test::text(U"z");
  actions::append_typed(&s, &v, -1, false, 1);
  std::u32string text = test::chars(s);
  ASSERT_EQ(text.size(), size_t(2 + GROWTH + 1));
  EXPECT_EQ(text[2 + GROWTH - 1], char32_t(WIDE));
  EXPECT_EQ(text.back(), U'z');
  grow = nullptr;
}

}  // namespace
}  // namespace zol
