// Serving an interrupt (see halt.h).
#include "runtime/core/halt.h"

#include "platform/interrupt.h"
#include "runtime/core/exits.h"
#include "runtime/core/stack.h"
#include "runtime/core/words.h"
#include "runtime/datatypes/word.h"

namespace zol::halt {
namespace {

bool serving = false;

// What the `halt` function does, from a frame of its own: the throw's value and
// name are that frame's first two cells, as the throw native's are.
[[noreturn]] void throw_halt_request() {
  Cell name = word::make_global(words::halt);
  stack::mark(&name, stack::H_NATIVE);
  Cell thrown = word::make_global(words::halt_request);
  Cell to = word::make_global(words::console_);
  stack::push(&thrown);
  stack::push(&to);
  stack::throw_value(exits::THROW);
}

}  // namespace

void set_serving(bool on) {
  if (on) platform::interrupt::clear();
  serving = on;
}

Stoppable::Stoppable()
    : was_serving_(serving), caught_here_(platform::interrupt::catch_signal()) {
  if (!was_serving_) set_serving(true);
}

Stoppable::~Stoppable() {
  if (!was_serving_) set_serving(false);
  if (caught_here_) platform::interrupt::release_signal();
}

void attend() {
  if (!serving || !platform::interrupt::pending()) return;
  platform::interrupt::clear();
  throw_halt_request();
}

}  // namespace zol::halt
