// The UI engine's reading of decoded input (see input.h).
#include "view/input.h"

#include "view/event.h"

namespace zol::view::input {

uint32_t key_flags(const Item& key) {
  uint32_t flags = key.key < 0 ? uint32_t(event::SPECIAL_KEY) : 0u;
  if (key.shift) flags |= event::SHIFT;
  return flags;
}

Mouse mouse_of(int32_t code) {
  Mouse m;
  m.base = (code & 3) | ((code & 0x40) >> 4);
  m.modifiers = uint32_t((code >> 2) & 3) * event::SHIFT;
  if (code & 0x10) m.modifiers |= event::CONTROL;
  return m;
}

}  // namespace zol::view::input
