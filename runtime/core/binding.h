// The binding version: one global counter that says whether a cached (value slot,
// callee) pair of a series-held context still holds.
//
// A site may cache, under the version, the address of a value slot of a context
// whose values live in a block (the global context, objects) and the callable or
// op! value it found there. While version() equals the version it cached, the slot
// is at that address and, if it held a callable or op!, still holds that same
// value, or for a function, one of the same shape. Whatever could break that bumps
// the version: a write over a callable or op! (the context setters and the
// set-word's short path) but a function's by one of its shape, any other writer of a
// values block (the block carries LINK_CONTEXT_VALUES, so the link barrier of
// runtime/memory/memory.h bumps when a writer drops it), a values block that
// grows, moves or dies, and every collection that renumbers nodes or moves
// buffers. A write over a plain value does not bump, whatever it writes: a loop
// that counts in a global costs a cached site nothing, and a site that needs a
// slot to hold no callable or op! (a value read as it stands, a word that must be
// no operator) tests the slot where it reads it.
//
// Contexts whose values live on the stack (function arguments and locals) are not
// covered: a frame's slots move with every call, so their readers go by frame index
// and check the content themselves.
//
// The counter lives in the memory layer (memory::binding_version) so that the
// barrier and the collector, which sit below this layer, can bump it too. The
// runtime is one thread, so it is a plain word.
#pragma once
#include <cstdint>

#include "runtime/cell/cell.h"
#include "runtime/datatypes/function.h"
#include "runtime/memory/memory.h"

namespace zol::binding {

inline uint64_t version() { return memory::binding_version; }
inline void bump() { ++memory::binding_version; }

// The datatypes whose presence in a slot a site may cache: the callables
// (native!, action!, function!, routine!) and op!. One bit a type: a test is a
// shift and a mask.
constexpr uint64_t CALLEE_TYPES = (uint64_t(1) << T_NATIVE) | (uint64_t(1) << T_ACTION) |
                                  (uint64_t(1) << T_OP) | (uint64_t(1) << T_FUNCTION) |
                                  (uint64_t(1) << T_ROUTINE);
static_assert(T_LAST < 64);
inline bool caches_callee(const Cell* value) { return (CALLEE_TYPES >> value->type()) & 1; }
// Whether writing `value` over `old` in an armed values block moves the version: a
// callee written over, unless a function replaces a function of the same shape
// (function::shape_of). A site that calls a function reads its slot live and tests
// nothing of the callee but its shape, so the swap costs such sites nothing; a
// native, action, routine or op! is trusted as the very value it was (a native
// turned into a jump, a fused operator), and any other write over one moves it.
inline bool moves(const Cell* old, const Cell* value) {
  return caches_callee(old) && !function::same_shape(old, value);
}

// Arms a values block for a site about to cache into it: its link becomes
// LINK_CONTEXT_VALUES, so the next writer that drops it bumps the version. A block
// whose link is 0 has no cache made under the current version to protect (arming
// set it, and whatever cleared it bumped), so its writers need not bump.
inline void arm(SeriesBuffer* values) {
  if (values->link == LINK_CONTEXT_VALUES) return;
  memory::drop_link(values);   // a prepared form of a values block run as code goes
  values->link = LINK_CONTEXT_VALUES;
}

// A write of `value` into `slot` of a values block that keeps its link: the version
// moves when the block is armed and the write moves it.
inline void note_write(const SeriesBuffer* values, const Cell* slot, const Cell* value) {
  if (values->link == LINK_CONTEXT_VALUES && moves(slot, value)) bump();
}

// A site's cache of one slot of a context whose values live in a block: the slot's
// address and the value found there, good while `version` is the current one.
struct SlotCache {
  uint64_t version = 0;   // 0: never filled (the counter starts at 1)
  const Cell* slot = nullptr;
  Cell value{};
};
// Fills the cache with slot `index` of ctx, arming its values block; null when
// ctx keeps no values block or has no such slot.
const Cell* fill(SlotCache* cache, NodeRef ctx, int32_t index);

// Verify mode (ZOL_VERIFY_FORMS=1, read by the interpreter's registry into
// memory::verify_links): a site that hits its cache passes what it cached and the
// context and index it read them from; the live slot must be at the same address
// and, for a cached callee, hold the same value (or one whose write over it moves
// no version: a function of its shape), or the process aborts naming the
// word. Costs nothing when verify mode is off.
void verify_hit_slow(const Cell* cached_slot, const Cell* cached_value, NodeRef ctx, int32_t index);
inline void verify_hit(const Cell* cached_slot, const Cell* cached_value, NodeRef ctx, int32_t index) {
  if (memory::verify_links) [[unlikely]] verify_hit_slow(cached_slot, cached_value, ctx, index);
}

// The slot through the cache: a hit costs a compare (and the check in verify mode).
inline const Cell* cached_slot(SlotCache* cache, NodeRef ctx, int32_t index) {
  if (cache->version == version()) [[likely]] {
    verify_hit(cache->slot, &cache->value, ctx, index);
    return cache->slot;
  }
  return fill(cache, ctx, index);
}

}  // namespace zol::binding
