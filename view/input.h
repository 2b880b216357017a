// What the terminal's decoded input means to the UI engine: the event flags of a
// key and the button and modifiers of a mouse report. The bytes themselves are
// decoded by the terminal's one key decoder (platform/keys.h), which the line
// editor shares; the dispatch (dispatch.cpp) hands what it gives to the widgets.
#pragma once
#include <cstdint>

#include "platform/keys.h"

namespace zol::view::input {

using platform::keys::Item;
using platform::keys::Kind;

// A key item's event flags: SPECIAL_KEY for a key without a code point (its code
// is negative), SHIFT for shift-tab.
uint32_t key_flags(const Item& key);

// What a mouse report means: the base button (0-2 left, middle, right; 3 motion;
// 4, 5 wheel up and down) and the modifier flags of event.h.
struct Mouse {
  int base;
  uint32_t modifiers;
};
Mouse mouse_of(int32_t code);

}  // namespace zol::view::input
