// Pieces shared by the sources of the hash-table engine: the bucket layout, the
// probe sequence, sizing and the accessors of a table's series. Not for other modules.
#pragma once
#include <cstdint>
#include <cstring>

#include "runtime/collector/collector.h"
#include "runtime/hashtable/hashtable.h"
#include "runtime/hashtable/symbol_records.h"
#include "runtime/memory/memory.h"
#include "runtime/text/search.h"

namespace zol::hashtable::detail {

// The share of a table's buckets that may hold keys before it grows. A map's
// lookups are the ones programs make in their inner loops (a search's visited set,
// a grouping's keys), and a probe that ends at an empty bucket walks on average
// about 1/(1 - load) buckets: its tables grow at half full, which costs a map's
// buckets (and their near words) half as many again bytes for about half the
// buckets a miss visits. The other tables keep the denser load.
constexpr double LOAD = 0.77;
constexpr double MAP_LOAD = 0.5;
inline double load_of(int32_t kind) { return kind == K_MAP ? MAP_LOAD : LOAD; }

// Triangular probing. next() answers false once every bucket has been visited.
struct Probe {
  int32_t i;
  int32_t step = 0;
  int32_t buckets;
  Probe(uint32_t hash, int32_t n) : i(int32_t(hash & uint32_t(n - 1))), buckets(n) {}
  bool next() {
    if (++step >= buckets) return false;
    i = (i + step) & (buckets - 1);
    return true;
  }
};

// One bucket, 8 bytes, eight to a cache line: all that a probe reads to pass a
// bucket, end at it or go to its key.
//   tag  bits 0-1   the bucket's state (a new bucket array is zeros: all empty)
//        bits 2-3   kinds 0-2: the key's hash family (see family_of)
//        bits 4-31  the key's hash (kinds 0-2) or the integer key's (kinds 3-4),
//                   its low four bits left out
//   key  where the key is (see hashtable.h); a deleted bucket keeps it, since a
//        records table reuses the record it names
// A probe goes to a stored key only when the tags allow a match, so most occupied
// buckets it meets cost nothing beyond the bucket. Rehashing recomputes the tags
// from the keys, as it recomputes their places.
constexpr uint32_t B_EMPTY = 0, B_OCCUPIED = 1, B_DELETED = 2;
struct Bucket {
  uint32_t tag;
  int32_t key;
  uint32_t state() const { return tag & 3u; }
  void hold(int32_t at, uint32_t occupied_tag) {
    key = at;
    tag = occupied_tag;
  }
  void forget() { tag = (tag & ~3u) | B_DELETED; }
};
static_assert(sizeof(Bucket) == 8);

// Where a key is stored (`found`), or else the bucket an insertion takes: the
// first deleted bucket on the probe path, or the empty one that ended it
// (`fresh`); bucket -1 when the probe went round a full table. `holds(i)` tells
// whether occupied bucket i holds the key. Every kind of table probes this way.
struct Slot {
  int32_t bucket;
  bool found;
  bool fresh;
};
template <class StateOf, class Holds>
Slot probe_slot(int32_t count, uint32_t hash, StateOf state_of, Holds holds) {
  int32_t deleted = -1;
  Probe p(hash, count);
  do {
    uint32_t s = state_of(p.i);
    if (s == B_EMPTY) return deleted >= 0 ? Slot{deleted, false, false} : Slot{p.i, false, true};
    if (s == B_DELETED) {
      if (deleted < 0) deleted = p.i;
      continue;
    }
    if (holds(p.i)) return {p.i, true, false};
  } while (p.next());
  return {deleted, false, false};
}
template <class Holds>
Slot probe_slot(const Bucket* buckets, int32_t count, uint32_t hash, Holds holds) {
  return probe_slot(count, hash, [buckets](int32_t i) { return buckets[i].state(); }, holds);
}

// Families of key types within which equal keys (under every comparison a lookup
// uses) always hash alike: the texts (hashed by their case-folded characters, and
// compared folded the same way), the words (hashed by their resolved symbol), the
// integers. Family 0 holds every other type: a value of it may equal one of another
// type or hash differently from an equal value of its own (floats, chars, blocks by
// node), so its buckets are always compared, as a table without tags would.
enum HashFamily : uint32_t { F_NONE = 0, F_TEXT = 1, F_WORD = 2, F_INTEGER = 3 };
// The text family as a bit test: every text lookup asks it first.
constexpr uint64_t TEXT_FAMILY = 1ull << T_STRING | 1ull << T_FILE | 1ull << T_URL |
                                 1ull << T_TAG | 1ull << T_EMAIL | 1ull << T_REF;
inline bool is_text_family(uint8_t type) { return type < 64 && (TEXT_FAMILY >> type & 1); }
inline uint32_t family_of(uint8_t type) {
  if (is_text_family(type)) return F_TEXT;
  switch (type) {
    case T_WORD: case T_SET_WORD: case T_LIT_WORD: case T_GET_WORD: case T_REFINEMENT:
    case T_ISSUE:
      return F_WORD;
    case T_INTEGER:
      return F_INTEGER;
    default:
      return F_NONE;
  }
}
// The tag of an occupied bucket holding a key of this hash and type.
inline uint32_t tag_of(uint32_t hash, uint8_t type) {
  return (hash & ~15u) | family_of(type) << 2 | B_OCCUPIED;
}
// tag_of for a key of any text type: one family, so no switch on the type.
inline uint32_t text_tag_of(uint32_t hash) { return (hash & ~15u) | F_TEXT << 2 | B_OCCUPIED; }
// Whether an occupied bucket tagged `stored` may hold a key tagged `tag`: a
// different tag rules a match out only when both keys belong to the same family.
inline bool may_match(uint32_t stored, uint32_t tag) {
  if (stored == tag) return true;
  constexpr uint32_t FAMILY_BITS = 3u << 2;
  uint32_t family = tag & FAMILY_BITS;
  return family == F_NONE << 2 || (stored & FAMILY_BITS) != family;
}

// The bucket array is raw bytes, never cells, so no link is ever set on it: its
// hot lookups skip the barrier.
inline Bucket* buckets_of(const Table* t) {
  return reinterpret_cast<Bucket*>(memory::buffer_of(t->bucket_array)->raw_data());
}
inline SeriesBuffer* block_of(const Table* t) { return memory::buffer_of(t->block); }
inline Cell* cells_of(const Table* t) { return block_of(t)->cells(); }
inline int32_t block_length(const Table* t) { return int32_t(block_of(t)->length()); }

// The characters of a text key from its head (clipped into the buffer), read in place.
// Loads of 8 and 4 bytes from any address, for the text hashes and the comparison
// of text keys.
inline uint64_t load8(const uint8_t* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}
inline uint64_t load4(const uint8_t* p) {
  uint32_t x;
  std::memcpy(&x, p, 4);
  return x;
}

// Two byte runs of one length: keys of up to 16 bytes, the common ones, as two loads
// from each end (they may overlap, never reading past the run) instead of a call;
// 1 to 3 bytes as their first, middle and last.
inline bool equal_bytes(const uint8_t* a, const uint8_t* b, size_t n) {
  if (n >= 8 && n <= 16) return load8(a) == load8(b) && load8(a + n - 8) == load8(b + n - 8);
  if (n >= 4 && n < 8) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  if (n > 16) return std::memcmp(a, b, n) == 0;
  return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

// Two texts of one length whose bytes differ (or whose units do): equal only under
// the fold (op C_EQUAL) or across widths.
bool same_unlike_bytes(text_search::Units a, text_search::Units b, int op);

// Two texts under equality: equal bytes first, the common answer of a lookup that
// found its key, then the fold.
inline bool same_units(const text_search::Units& a, const text_search::Units& b, int op) {
  if (a.length != b.length) return false;
  if (a.unit == b.unit && equal_bytes(a.at, b.at, size_t(a.length) * a.unit)) return true;
  return same_unlike_bytes(a, b, op);
}

// Text units are 1, 2 or 4 bytes, so the length is a shift (unit / 2) rather than
// the division of length(): this runs twice in every text lookup.
inline text_search::Units text_in(const SeriesBuffer* b, const Cell* s) {
  int32_t length = int32_t(b->used_bytes() >> (b->unit() >> 1));
  int32_t head = series_cell::head(s);
  if (head == 0) [[likely]] return {b->head(), b->unit(), length};
  head = head < 0 ? 0 : head > length ? length : head;
  return {b->head() + size_t(head) * b->unit(), b->unit(), length - head};
}
inline text_search::Units key_text(const Cell* s) {
  return text_in(memory::buffer_of(series_cell::node(s)), s);
}

// A text key's characters from its head and its folded hash, as hash_string
// answers it, its buffer found once for both. A whole text's hash is kept in its
// buffer's link (memory.h) from its first lookup on, so that a key looked up again
// is not hashed again. Verify mode hashes it anyway and aborts when what was kept
// differs: a writer missed the barrier.
struct TextKey {
  text_search::Units text;
  uint32_t hash;
};
// Hashes a whole text whose buffer keeps no hash (or verify mode's check of one
// kept) and keeps it: out of line, the first lookup of a key.
uint32_t hash_and_keep(const SeriesBuffer* b, const text_search::Units& text);
inline TextKey text_key(const Cell* key) {
  const SeriesBuffer* b = memory::buffer_of(series_cell::node(key));
  text_search::Units text = text_in(b, key);
  if (series_cell::head(key) > 0) return {text, hash_text(text.at, text.unit, text.length, false)};
  uint32_t kept = kept_text_hash(b);
  if (kept && !memory::verify_links) [[likely]] return {text, kept};
  return {text, hash_and_keep(b, text)};
}

// Buckets for a requested size, and the bound at which a table of n buckets grows.
int32_t buckets_for(int32_t size, double load = LOAD);
inline int32_t upper_for(int32_t buckets, double load = LOAD) { return int32_t(buckets * load); }
inline int32_t rounded_upper_for(int32_t buckets, double load = LOAD) {
  return int32_t(0.5 + load * buckets);
}
// The request of the growth rule (before an insertion, when occupied >= upper).
int32_t growth_request(const Table* t);

// Makes room for one more key by the growth rule. Answers true when a hash! table
// was rebuilt instead, which indexed every cell of its block.
bool make_room(NodeRef table);

// A new bucket array, every bucket empty.
NodeRef new_buckets(int32_t count);

// True when a stored key matches `key` under comparison op. Types without a
// compare action match only an identical cell.
bool keys_match(const Cell* stored, const Cell* key, int op);

// Kind 0 helpers shared with the editing operations.
int32_t* index_entries(const Table* t);
int32_t index_capacity(const Table* t);
void ensure_index_room(Table* t, int32_t cells);
NodeRef group_node(const Table* t, int32_t group);
// Forgets cell `index` from its bucket (group member or single index).
void forget_cell(Table* t, int32_t index);
// Every bucket empty, no entry (kind 0: reset_hash_table also clears the index).
void empty_buckets(Table* t);
void reset_hash_table(Table* t);

// Records tables (records.cpp).
void rebuild_records(NodeRef table, int32_t request);
void rehash_records(NodeRef table);
void mark_records(Table* t);
// About the bytes of the bucket arrays a table of `buckets` makes (a map makes two).
size_t bucket_bytes(const Table* t, int32_t buckets);
inline uint32_t current_stamp() { return uint32_t(collector::cycles() + 1); }

// Runs fn with the collector switched off (a rebuild hashes node addresses, which
// must not change half-way), restoring it even when fn raises. `bytes`: about what
// fn makes, for which a cycle due runs first (memory::make_room).
template <class Fn>
void without_collector(size_t bytes, Fn&& fn) {
  memory::make_room(bytes);
  struct Off {
    int saved = collector::enabled;
    Off() { collector::enabled = 0; }
    ~Off() { collector::enabled = saved; }
  } off;
  fn();
}

}  // namespace zol::hashtable::detail
