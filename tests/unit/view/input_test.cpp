// What decoded input means to the UI engine: a key's event flags and a mouse
// report's button and modifiers.
#include <gtest/gtest.h>

#include "view/event.h"
#include "view/input.h"

namespace zol::view::input {
namespace {

TEST(ViewInput, KeyFlagsMarkSpecialKeysAndShiftTab) {
  Item item;
  item.key = 'a';
  EXPECT_EQ(key_flags(item), 0u);
  item.key = event::K_UP;
  EXPECT_EQ(key_flags(item), event::SPECIAL_KEY);
  item.key = 9;
  item.shift = true;
  EXPECT_EQ(key_flags(item), event::SHIFT);
}

TEST(ViewInput, MouseCodesGiveButtonAndModifiers) {
  struct Case {
    int32_t code;
    int base;
    uint32_t modifiers;
  };
  const Case cases[] = {
      {0, 0, 0},  {1, 1, 0},   {2, 2, 0},  {35, 3, 0},  {32, 0, 0},
      {64, 4, 0}, {65, 5, 0},  {4, 0, event::SHIFT},   {8, 0, event::ALT},
      {16, 0, event::CONTROL}, {28, 0, event::SHIFT | event::ALT | event::CONTROL},
      {69, 5, event::SHIFT},   {51, 3, event::CONTROL},
  };
  for (const Case& c : cases) {
    Mouse m = mouse_of(c.code);
    EXPECT_EQ(m.base, c.base) << c.code;
    EXPECT_EQ(m.modifiers, c.modifiers) << c.code;
  }
}

}  // namespace
}  // namespace zol::view::input
