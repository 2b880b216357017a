// Evaluation tracing (see trace.h): delivering events to the tracer function.
#include "interpreter/trace.h"

#include <cstdlib>

#include "interpreter/eval.h"
#include "interpreter/interpreter.h"
#include "runtime/core/stack.h"
#include "runtime/core/context.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/series/series.h"
#include "runtime/datatypes/function.h"
#include "runtime/core/error.h"
#include "runtime/core/exits.h"
#include "runtime/core/root.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"
#include "runtime/datatypes/object.h"
#include "runtime/memory/memory.h"

namespace zol::trace {

uint32_t general_path = 0;
uint32_t saved_tracing = 0;
uint32_t requested = 0;
uint32_t event_mask = 0;

namespace {

// The tracer lives in a cell of the root block (so that the collector keeps it);
// its index, since the root block may grow.
int32_t tracer_index = -1;

// Where the kinds of callback a trace follows live: system/state/callbacks/bits.
// The objects on the way and the slot of the next word in each are found by word
// once; each later use reads the same slots and checks that each still holds the
// object found, then reads bits where it lives. So a flag changed while callbacks
// run (a comparator in mid-sort, through the object's change handler) and an
// object replaced whole (system/state or its callbacks) are both seen at the next
// call, and no word is looked up while nothing changed. Node numbers and slots
// hold while the binding version does (every collection moves it).
struct CallbackBitsPlace {
  uint64_t version = 0;   // 0: not found yet (the version starts at 1)
  context::GlobalHint system_hint;
  // system, state and callbacks as found (0 from the first that is no object on),
  // and in each the slot of state, callbacks and bits (-1 when it has no such word).
  NodeRef objects[3] = {};
  int32_t slots[3] = {-1, -1, -1};
};
CallbackBitsPlace bits_place;

const uint32_t* const EVENT_WORDS[] = {
    &words::init_, &words::end,  &words::prolog, &words::epilog, &words::enter,  &words::exit,
    &words::open,  &words::return_, &words::fetch, &words::push, &words::set,    &words::call,
    &words::error_, &words::throw_, &words::catch_, &words::expr};

Cell event_word(uint32_t event) {
  int bit = __builtin_ctz(event);
  return context::add_global(*EVENT_WORDS[bit]);
}

// The position as an offset from the block's head, -1 outside the block.
int32_t offset_in(const Cell* block, int32_t position) {
  if (!block || position < 0) return -1;
  int32_t offset = position - series_cell::head(block);
  int32_t length = int32_t(memory::buffer_of(block->w2)->length()) - series_cell::head(block);
  return offset < 0 || offset > length ? -1 : offset;
}

}  // namespace

void init() {
  Cell* c = memory::alloc_tail_cell(runtime::root_block);
  *c = values::none;
  tracer_index = int32_t(memory::buffer_of(runtime::root_block)->length()) - 1;
  const char* general = std::getenv("ZOL_GENERAL_EVAL");
  tracing = saved_tracing = event_mask = 0;
  bits_place = {};
  take_general_path(general && general[0] == '1');
}

void take_general_path(bool general) {
  general_path = general ? GENERAL_PATH : 0;
  tracing = tracing_with(events_on());
}

Cell* tracer() { return memory::buffer_of(runtime::root_block)->cells() + tracer_index; }

// Events the runtime raises itself reach the tracer from anywhere; the steps of
// the walk do not when they happen in the library's own source.
constexpr uint32_t RUNTIME_EVENTS = INIT | END | ERROR | THROW | CATCH;

bool in_library(const Cell* block) {
  return block && block::is_any_block(block->type()) &&
         (series::buffer(block)->flags & FLAG_LIBRARY) != 0;
}

void fire(uint32_t event, const Cell* block, int32_t position, const Cell* value,
          const Cell* reference) {
  if (!events_on() || !(event_mask & event)) return;
  if (!(event & RUNTIME_EVENTS) && in_library(block)) return;
  Cell* saved_arguments = stack::arguments;
  Cell* saved_top = stack::top;
  stack::Frame* saved_frame_top = stack::frame_top;
  Cell depths{T_PAIR, 0, uint32_t(saved_arguments - stack::bottom),
              uint32_t(saved_top - stack::bottom)};
  Cell args[6] = {event_word(event), block && block->type() ? *block : values::none,
                  values::integer(offset_in(block, position)),
                  value && value->type() ? *value : values::none, values::none, depths};
  if (reference && (event & (SET | EPILOG | PROLOG | RETURN | CALL))) args[4] = *reference;
  Cell fn = *tracer();
  stack::grow_top();
  Cell name = context::add_global(words::interp_callback);
  stack::mark_func(&name, function::context_of(&fn));
  for (const Cell& a : args) stack::push(&a);
  // The tracer's own calls must not pick up what the traced code asked for.
  uint32_t asked = requested;
  requested = 0;
  tracing = tracing_with(false);
  interpreter::run_function(&fn, 0, &name, 0);
  requested = asked;
  if (exits::pending) return;
  tracing = tracing_with(true);
  stack::unwind_last();
  stack::top = saved_top;
  stack::frame_top = saved_frame_top;
}

uint32_t mask_of(const Cell* fn) {
  Cell body = *function::more(fn, function::MORE_BODY);
  if (!body.is(T_BLOCK) || block::length(&body) < 1) return ALL_EVENTS;
  Cell words = *block::cell_at(&body, series_cell::head(&body));
  if (!words.is(T_BLOCK)) return ALL_EVENTS;
  uint32_t mask = 0;
  for (int32_t i = series_cell::head(&words); i < int32_t(block::buffer(&words)->length()); i++) {
    Cell w = block::buffer(&words)->cells()[i];
    if (!w.is(T_WORD)) continue;
    for (uint32_t bit = 0; bit < std::size(EVENT_WORDS); bit++)
      if (symbol::resolve(word_cell::symbol(&w)) == symbol::resolve(*EVENT_WORDS[bit]))
        mask |= 1u << bit;
  }
  return mask;
}

TracedRun::TracedRun(const Cell* fn)
    : tracing_(tracing), saved_tracing_(saved_tracing), event_mask_(event_mask),
      requested_(requested), tracer_(*tracer()) {
  requested = 0;
  event_mask = mask_of(fn);
  *tracer() = *fn;
  tracing = tracing_with(true);
  saved_tracing = 1;
  fire(INIT, nullptr, -1, nullptr, nullptr);
}

void TracedRun::end() {
  if (!exits::pending) event(END, nullptr, -1, nullptr);
}

TracedRun::~TracedRun() {
  tracing = tracing_;
  saved_tracing = saved_tracing_;
  requested = requested_;
  event_mask = event_mask_;
  *tracer() = tracer_;
}

void error_raised(Cell* error) {
  if (!events_on()) return;
  // The tracer gets the error as a value; settled, it no longer depends on the
  // in-flight record that errors raised inside the tracer would overwrite.
  error::settle(error);
  uint32_t pending = exits::pending;
  exits::pending = 0;
  fire(ERROR, nullptr, -1, error, nullptr);
  exits::settle();   // an exit the tracer started travels instead of the error
  exits::pending = pending;
}

namespace {

const uint32_t* const BITS_PATH[3] = {&words::state, &words::callbacks, &words::bits};

NodeRef object_in(const Cell* c) { return c->is(T_OBJECT) ? c->w1 : 0; }

// The version is taken last: the lookups may move it themselves (a mutable
// access to an armed values block), and a place stamped before them would never
// be read again.
void find_bits_place() {
  CallbackBitsPlace& p = bits_place;
  NodeRef at = object_in(context::global_value(words::system_, &p.system_hint));
  for (int level = 0; level < 3; level++) {
    p.objects[level] = at;
    p.slots[level] = -1;
    int32_t found = at ? context::find_word(at, *BITS_PATH[level], true) : -1;
    if (found < 0) {
      at = 0;
      continue;
    }
    p.slots[level] = word_cell::index(context::get_word(at, found));
    if (level < 2) at = object_in(context::read_value_at(at, p.slots[level]));
  }
  p.version = memory::binding_version;
}

// Reads the place's slots again: false when one no longer holds what was found;
// else *bits is the bits cell, null when the way ends before it.
bool read_bits_place(const Cell** bits) {
  const CallbackBitsPlace& p = bits_place;
  if (p.version != memory::binding_version || p.system_hint.made_for != context::global_generation)
    return false;
  // Read, not written: a mutable access would move the version it was checked by.
  NodeRef at = object_in(context::read_value_at(context::global, p.system_hint.slot));
  *bits = nullptr;
  for (int level = 0; level < 3; level++) {
    if (at != p.objects[level]) return false;
    if (!at || p.slots[level] < 0) return true;
    const Cell* slot = context::read_value_at(at, p.slots[level]);
    if (level == 2) *bits = slot;
    else at = object_in(slot);
  }
  return true;
}

// Whether system/state/callbacks/bits holds the kind's bit.
bool callback_traced(int kind) {
  const Cell* bits = nullptr;
  if (!read_bits_place(&bits)) {
    find_bits_place();
    if (!read_bits_place(&bits)) bits = nullptr;
  }
  return bits && bits->is(T_INTEGER) && (cell::get_int(bits) & kind) != 0;
}

}  // namespace

uint32_t callback_tracing(int kind) {
  // With no events delivered there is nothing to follow a callback with.
  if (!events_on()) return tracing;
  return callback_traced(kind) ? tracing : tracing_with(false);
}

}  // namespace zol::trace
