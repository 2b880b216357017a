// The attention word: one word that the code running Zol tests at each function
// call and loop step (the evaluator, the parse engine, the event loop), so that
// whatever needs those places to stop and look costs one load and one branch while
// nothing does.
//
// Each reason is a bit of the word; zero means nothing to look at. A place that finds
// the word non-zero calls its cold path, which asks the bits what to do. Today the
// one reason is INTERRUPT (Ctrl+C while the console runs a command, set by the
// signal handler in platform/interrupt). Tracing and pending exits live in the
// evaluator's status word (runtime/core/exits.h), written with plain stores;
// function entry reads both words in one test.
//
// The word is an atomic read with relaxed order, which compiles to a plain load and
// is never hoisted out of a loop. Bits are set and cleared only by atomic
// read-modify-writes (fetch_or, fetch_and): a signal handler, which may run on
// another thread or between the load and the store of a plain update, never loses a
// bit that the runtime writes, nor the runtime one of the handler's. A locked
// instruction costs more than a load, so writers change a bit only when its state
// changes, never at every call.
#pragma once
#include <atomic>
#include <cstdint>

namespace zol::attention {

enum : uint32_t {
  INTERRUPT = 1u << 0,   // a Ctrl+C not yet served
};

extern std::atomic<uint32_t> word;
static_assert(std::atomic<uint32_t>::is_always_lock_free,
              "signal handlers may only touch lock-free atomics");

// The test of the hot places: non-zero when some reason is set.
[[gnu::always_inline]] inline uint32_t wanted() { return word.load(std::memory_order_relaxed); }

inline void set(uint32_t bits) { word.fetch_or(bits, std::memory_order_relaxed); }
inline void clear(uint32_t bits) { word.fetch_and(~bits, std::memory_order_relaxed); }

}  // namespace zol::attention
