// The binding version's verify mode: a cache hit checked against the live slot.
#include "runtime/core/binding.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "runtime/core/context.h"
#include "runtime/core/symbol.h"

namespace zol::binding {

namespace {

// Prints the word bound at that slot, the context node and index, and the reason to stderr, then
// aborts the process.
[[noreturn]] void stale(const char* what, NodeRef ctx, int32_t index) {
  uint32_t name = word_cell::symbol(context::get_word(ctx, index));
  std::fprintf(stderr, "binding version: stale cache for '%s' (context node %u, slot %d): %s\n",
               symbol::get_c_string(name), ctx, index, what);
  std::abort();
}

}  // namespace

// The cache takes the current version, the slot's address and a copy of its value, so a later hit
// can be checked against the live slot.
const Cell* fill(SlotCache* cache, NodeRef ctx, int32_t index) {
  const Cell* rec = context::read_record(ctx);
  uint32_t values_node = context::values_in(rec);
  // Stack-held contexts are outside the version: their slots move with every call.
  if ((rec->header & context::STACK_VALUES) || !values_node) return nullptr;
  SeriesBuffer* values = memory::buffer_of(values_node);
  if (index < 0 || uint32_t(index) >= values->cell_count()) return nullptr;
  // Arming comes before caching, so the next writer that drops the block's link bumps the version
  // past this cache.
  arm(values);
  const Cell* slot = std::as_const(*values).cells() + index;
  *cache = SlotCache{version(), slot, *slot};
  return slot;
}

void verify_hit_slow(const Cell* cached_slot, const Cell* cached_value, NodeRef ctx, int32_t index) {
  const Cell* rec = context::read_record(ctx);
  if (rec->header & context::STACK_VALUES) stale("a stack-held context is not covered", ctx, index);
  const SeriesBuffer* values = memory::buffer_of(context::values_in(rec));
  if (index < 0 || uint32_t(index) >= values->cell_count()) stale("the slot is gone", ctx, index);
  const Cell* live = values->cells() + index;
  if (live != cached_slot) stale("the slot moved", ctx, index);
  // Another value there is stale when writing it over the cached one moved no version.
  bool same = live->header == cached_value->header && live->w1 == cached_value->w1 &&
              live->w2 == cached_value->w2 && live->w3 == cached_value->w3;
  // A changed value aborts only when writing it would move the version: an integer replaced by
  // another integer, or a function by one of the same shape, passes.
  if (!same && moves(cached_value, live)) stale("the slot holds another value", ctx, index);
}

}  // namespace zol::binding
