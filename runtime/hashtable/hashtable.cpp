// The hash-table engine (see hashtable.h): sizing and the tables over cells (kinds
// 0-2). The hash functions (hashing.cpp), records tables (kinds 3-4, records.cpp),
// the symbol-keyed lookups (symbols.cpp), the hash! editing (edit.cpp) and the
// address map live in the other sources of this folder.
#include "runtime/hashtable/hashtable.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "runtime/memory/array.h"
#include "runtime/text/casefold.h"
#include "runtime/text/search.h"
#include "runtime/strbuf/strbuf.h"
#include "runtime/cell/compare_ops.h"
#include "runtime/cell/raise.h"
#include "runtime/hashtable/hashtable_internal.h"
#include "runtime/base/system.h"

namespace zol::hashtable {

using namespace detail;

void (*prepare_map_key)(Cell*) = nullptr;
KeyCompareFn (*compare_of)(uint8_t) = nullptr;

int32_t round_up_pow2(int32_t n) {
  uint32_t v = uint32_t(n) - 1;
  for (int shift : {1, 2, 4, 8, 16}) v |= v >> shift;
  return int32_t(v + 1);
}

// --- shared pieces ---------------------------------------------------------------------

namespace detail {

int32_t buckets_for(int32_t size, double load) {
  if (size < 4) size = 4;
  return round_up_pow2(int32_t(size / load));
}

int32_t growth_request(const Table* t) {
  if (t->kind != K_MAP && t->size * 2 < t->buckets) return t->buckets - 1;
  return t->buckets + 1;
}

size_t bucket_bytes(const Table* t, int32_t buckets) {
  size_t one = size_t(buckets) * sizeof(Bucket) + BUFFER_OVERHEAD;
  return t->kind == K_MAP ? 2 * one : one;
}

// Probes land anywhere in a bucket array, so a big one has every page touched
// soon after it is made: its pages are made present in one call rather than a
// fault each, which on a loaded machine cost more than the probes themselves.
NodeRef new_buckets(int32_t count) {
  NodeRef buckets = memory::alloc_zeroed(int64_t(count) * int64_t(sizeof(Bucket)), 1);
  SeriesBuffer* b = memory::buffer_of(buckets);
  if (memory::is_big(b)) platform::fill_pages(b->raw_data(), b->size);
  return buckets;
}

// Out of line, so that a lookup whose bytes match keeps few registers.
[[gnu::noinline]] bool same_unlike_bytes(text_search::Units a, text_search::Units b, int op) {
  if (op == C_STRICT_EQUAL && a.unit == b.unit) return false;
  return text_search::same(a, b, op == C_STRICT_EQUAL ? text_search::Fold::EXACT : text_search::Fold::CASE);
}

bool keys_match(const Cell* stored, const Cell* key, int op) {
  // Text keys of one type under equality, the lookups of maps and hashes, skip the
  // compare action's general ordering.
  if ((op == C_EQUAL || op == C_STRICT_EQUAL) && stored->type() == key->type() &&
      family_of(key->type()) == F_TEXT)
    return same_units(key_text(stored), key_text(key), op);
  KeyCompareFn fn = compare_of ? compare_of(stored->type()) : nullptr;
  if (!fn) return stored->type() == key->type() && std::memcmp(&stored->w1, &key->w1, 12) == 0;
  return fn(stored, key, op) == 0;
}

int32_t* index_entries(const Table* t) {
  return reinterpret_cast<int32_t*>(memory::buffer_of(t->aux)->data());
}
int32_t index_capacity(const Table* t) { return int32_t(memory::buffer_of(t->aux)->size / 4); }

void ensure_index_room(Table* t, int32_t cells) {
  SeriesBuffer* b = memory::buffer_of(t->aux);
  if (int64_t(b->size) >= int64_t(cells) * 4) return;
  int64_t wanted = int64_t(cells) * 8;
  memory::expand_series_filled(b, wanted, 0xFF);
}

NodeRef group_node(const Table* t, int32_t group) { return NodeRef(array::pick_int(t->groups, group)); }

void forget_cell(Table* t, int32_t index) {
  if (index < 0 || index >= index_capacity(t)) return;
  int32_t* entries = index_entries(t);
  int32_t bucket = entries[index] - 1;
  if (bucket < 0) return;
  entries[index] = -1;
  t->size--;
  int32_t key = buckets_of(t)[bucket].key;
  if (key < 0) {
    NodeRef group = group_node(t, -key);
    array::remove_int(group, index);
    if (array::length(group) > 0) return;
    array::poke_int(t->groups, -key, 0);
  }
  buckets_of(t)[bucket].forget();
}

void empty_buckets(Table* t) {
  t->size = t->occupied = 0;
  SeriesBuffer* b = memory::buffer_of(t->bucket_array);
  std::memset(b->raw_data(), 0, b->size);
}

void reset_hash_table(Table* t) {
  empty_buckets(t);
  SeriesBuffer* ix = memory::buffer_of(t->aux);
  std::memset(ix->data(), 0xFF, ix->size);
  array::clear(t->groups);
}

}  // namespace detail

// --- tables over cells -----------------------------------------------------------------

namespace {

bool is_stale(const Table* t) {
  return t->stamp != 0 && t->stamp != current_stamp() && !collector::active();
}

// Only a table that holds a key hashed through a node has a stamp and may need a
// rebuild: the common table of texts, words or integers skips the call.
void refresh_if_stamped(NodeRef table) {
  if (record(table)->stamp != 0) refresh(table);
}

const Cell* first_cell_of(const Table* t, int32_t key) {
  if (key < 0) key = array::pick_int(group_node(t, -key), 1);
  return cells_of(t) + key;
}

// The key a lookup uses: map! keys of the word types are stored as set-words.
Cell lookup_key(const Table* t, const Cell* key) {
  Cell k = *key;
  if (t->kind == K_MAP && (k.is(T_WORD) || k.is(T_LIT_WORD) || k.is(T_GET_WORD)))
    cell::set_type(&k, T_SET_WORD);
  return k;
}

void record_index(NodeRef table, int32_t index, int32_t bucket) {
  ensure_index_room(record(table), index + 1);
  index_entries(record(table))[index] = bucket + 1;
}

// Cell `index` joins the duplicate group of `bucket` (made on the first duplicate).
void join_group(NodeRef table, int32_t bucket, int32_t index) {
  int32_t key = buckets_of(record(table))[bucket].key;
  if (key >= 0) {
    NodeRef group = array::make(4, 4);
    array::append_int(group, key);
    array::append_int(record(table)->groups, int32_t(group));
    key = -array::length(record(table)->groups);
    buckets_of(record(table))[bucket].key = key;
  }
  array::append_int(group_node(record(table), -key), index);
  record(table)->size++;
  record_index(table, index, bucket);
}

// A table holding a key hashed through a node is rebuilt after the next collection.
void note_identity_key(Table* t, const Cell* key) {
  if (t->stamp == 0 && t->kind != K_SYMBOL && identity_hashed(key->type())) t->stamp = current_stamp();
}

// Where a map's text keys lie, kept beside its buckets (the near array, one word a
// bucket, in the table's aux) for the collection cycle in which it was noted, so
// that a lookup reads a stored key's buffer beside its cell instead of after it
// and its node: the chain bucket, cell, node, buffer becomes bucket, then cell and
// buffer at once. A word is the buffer's address with the cycle's 16-bit stamp in
// its top bits: its low 15 bits, and a top bit set so that no stamp is 0. It is
// only a hint: it is used while no collection ran since it was written (buffers
// move only in a collection; a big buffer, whose mapping may go at any time, is
// never noted) and while the buffer still names the stored key's node (a text that
// grew has a new buffer, and the old one names no node), so a word that a rehash,
// a removal or an edit left behind is never believed. A table whose words could
// date from a cycle STAMP_PERIOD cycles back wipes them first. A key is noted when
// it is stored (a put, a rehash: its buffer is at hand then) and when a lookup
// compares it, so that its first hit after either finds the hint.
class NearKeys {
 public:
  explicit NearKeys(const Table* t) {
    if (t->kind != K_MAP || !t->aux || collector::active()) return;
    words_ = reinterpret_cast<uint64_t*>(memory::buffer_of(t->aux)->raw_data());
    uint64_t cycle = collector::cycles();
    stamp_ = ((cycle & (STAMP_PERIOD - 1)) | STAMP_PERIOD) << 48;
    Table* table = const_cast<Table*>(t);
    if (cycle - table->near_since >= STAMP_PERIOD - 1) {
      std::memset(words_, 0, size_t(t->buckets) * sizeof(uint64_t));
      table->near_since = uint32_t(cycle);
    }
  }
  void expect(int32_t i) const {
    if (words_) __builtin_prefetch(words_ + i);
  }
  // The buffer noted for bucket i in this cycle, or null: read before the stored
  // key's cell, so that the two loads overlap.
  const SeriesBuffer* hint(int32_t i) const {
    if (!words_ || (words_[i] & STAMP_BITS) != stamp_) return nullptr;
    return reinterpret_cast<const SeriesBuffer*>(uintptr_t(words_[i] & ~STAMP_BITS));
  }
  // The buffer of the stored key in bucket i, noted for the next lookup.
  const SeriesBuffer* buffer_of(int32_t i, const SeriesBuffer* hinted, const Cell* stored) {
    NodeRef node = series_cell::node(stored);
    if (hinted && hinted->node == node) return hinted;
    const SeriesBuffer* b = memory::buffer_of(node);
    note(i, b);
    return b;
  }
  // Bucket i now holds a key whose text lies in b.
  void note(int32_t i, const SeriesBuffer* b) {
    if (words_ && !(b->flags & FLAG_BIG)) words_[i] = uint64_t(uintptr_t(b)) | stamp_;
  }
  // The same for a key cell of any type: only texts are noted.
  void note_key(int32_t i, const Cell* key) {
    if (words_ && is_text_family(key->type())) note(i, memory::buffer_of(series_cell::node(key)));
  }

 private:
  static constexpr uint64_t STAMP_PERIOD = 1u << 15;
  static constexpr uint64_t STAMP_BITS = uint64_t(0xFFFF) << 48;
  uint64_t* words_ = nullptr;
  uint64_t stamp_ = 0;
};

// Cell `index` takes the free bucket `slot` names (the table has room).
void occupy(NodeRef table, Slot slot, int32_t index, uint32_t tag) {
  if (slot.bucket < 0) fire(err::internal::LIMIT_HIT);
  Table* t = record(table);
  if (slot.fresh) t->occupied++;
  buckets_of(t)[slot.bucket].hold(index, tag);
  t->size++;
  if (t->kind == K_HASH) record_index(table, index, slot.bucket);
  NearKeys(t).note_key(slot.bucket, cells_of(t) + index);
}

// Places cell `index` of the block; the table has room. Answers without change
// when a strictly equal key is already stored (kinds 1-2).
void insert_cell(NodeRef table, int32_t index) {
  Table* t = record(table);
  const Cell* key = cells_of(t) + index;
  note_identity_key(t, key);
  const Bucket* buckets = buckets_of(t);
  int op = t->kind == K_HASH ? C_EQUAL : C_STRICT_EQUAL;
  uint32_t hash = hash_value(key);
  uint32_t tag = tag_of(hash, key->type());
  Slot slot = probe_slot(buckets, t->buckets, hash, [&](int32_t i) {
    if (!may_match(buckets[i].tag, tag)) return false;
    const Cell* stored = first_cell_of(t, buckets[i].key);
    return stored->type() == key->type() && keys_match(stored, key, op);
  });
  if (!slot.found) return occupy(table, slot, index, tag);
  if (t->kind == K_HASH) join_group(table, slot.bucket, index);
}

// Re-places every occupied bucket into `buckets` fresh buckets by the current hash
// of its key; deleted buckets are dropped. Kinds 1-4 (a hash! table is rebuilt).
void replace_buckets(NodeRef table, int32_t buckets, int32_t upper);

}  // namespace

namespace detail {

bool make_room(NodeRef table) {
  Table* t = record(table);
  if (t->occupied < t->upper) return false;
  int64_t request = growth_request(t);
  if (t->kind == K_HASH) {
    rebuild(table, int32_t(request));
    return true;
  }
  // Symbol-keyed tables grow by a factor of 16 or 32 at once.
  if (t->kind == K_SYMBOL) request *= 16;
  if (request > (int64_t(1) << 30)) fire(err::internal::NO_MEMORY);
  resize(table, int32_t(request));
  return false;
}

}  // namespace detail

// The record is raw bytes, never cells: no link to clear.
Table* record(NodeRef table) { return reinterpret_cast<Table*>(memory::buffer_of(table)->raw_data()); }

NodeRef init(int32_t size, NodeRef block, int32_t kind, int32_t value_cells) {
  NodeRef table = memory::alloc_bytes_filled(sizeof(Table), 0);
  memory::set_series_flag(table, FLAG_TABLE_RECORD);
  if (kind == K_SYMBOL && size > 3999) size *= 2;
  if (size < 4) size = 4;
  int32_t buckets = buckets_for(size, load_of(kind));
  NodeRef bucket_array = new_buckets(buckets);
  NodeRef near = kind == K_MAP ? new_buckets(buckets) : 0;
  Table* t = record(table);
  t->kind = kind;
  if (kind == K_MAP) t->aux = near;
  t->buckets = buckets;
  t->upper = upper_for(buckets, load_of(kind));
  t->bucket_array = bucket_array;
  if (kind >= K_INTEGER) {
    t->aux = NodeRef(value_cells + 1) * sizeof(Cell);
    t->stamp = current_stamp();
  }
  if (kind == K_HASH) {
    NodeRef index = memory::alloc_bytes_filled(int64_t(size) * 4, 0xFF);
    NodeRef groups = array::make(0, 4);
    record(table)->aux = index;
    record(table)->groups = groups;
  }
  if (kind >= K_INTEGER || block == 0) {
    int64_t cells = kind >= K_INTEGER ? int64_t(size) * (value_cells + 1) : size;
    NodeRef own = memory::alloc_cells(cells);
    record(table)->block = own;
    return table;
  }
  record(table)->block = block;
  put_all(table, 0, kind == K_MAP ? 2 : 1);
  return table;
}

bool put_key(NodeRef table, const Cell* key) {
  Table* t = record(table);
  int32_t index = int32_t(key - cells_of(t));
  if (t->kind == K_HASH && is_stale(t)) {
    rebuild(table, block_length(t));
    return true;
  }
  if (t->kind == K_MAP) refresh(table);
  if (make_room(table)) return true;
  insert_cell(table, index);
  return false;
}

void put(NodeRef table, const Cell* key) { put_key(table, key); }

void put_new(NodeRef table, const Cell* key, const Lookup& absent) {
  int32_t index = int32_t(key - cells_of(record(table)));
  uint32_t hash = absent.hash;
  const Table* before = record(table);
  if (absent.place >= 0 && before->stamp == 0 && before->occupied < before->upper) {
    // Only a text key's lookup names a place, and no text is hashed through a node.
    uint32_t state = buckets_of(before)[absent.place].state();
    return occupy(table, {absent.place, false, state == B_EMPTY}, index, text_tag_of(hash));
  }
  uint64_t cycles = collector::cycles();
  refresh_if_stamped(table);
  make_room(table);
  Table* t = record(table);
  if (collector::cycles() != cycles) {
    // The cycle a rebuild runs first (memory::make_room) may have moved the node the
    // key is hashed through.
    Cell k = lookup_key(t, key);
    hash = hash_value(&k);
  }
  note_identity_key(t, key);
  // Absent, so the first bucket on its path that holds no key is its place.
  const Bucket* buckets = buckets_of(t);
  Slot slot{-1, false, false};
  Probe p(hash, t->buckets);
  do {
    uint32_t s = buckets[p.i].state();
    if (s != B_OCCUPIED) {
      slot = {p.i, false, s == B_EMPTY};
      break;
    }
  } while (p.next());
  occupy(table, slot, index, tag_of(hash, key->type()));
}

namespace {

// Map blocks merge a repeated key: the later value wins and the pair is cut out.
void put_map_pairs(NodeRef table, int32_t from) {
  for (int32_t i = from; i + 1 < block_length(record(table));) {
    Cell* key = cells_of(record(table)) + i;
    Lookup present = lookup(table, key, C_STRICT_EQUAL);
    if (present.found) {
      present.found[1] = key[1];
      SeriesBuffer* b = block_of(record(table));
      std::memmove(key, key + 2, size_t(b->cell_tail() - (key + 2)) * sizeof(Cell));
      b->set_tail(b->tail - 2 * sizeof(Cell));
      continue;
    }
    put_new(table, key, present);
    if (prepare_map_key) prepare_map_key(cells_of(record(table)) + i);
    i += 2;
  }
}

}  // namespace

void put_all(NodeRef table, int32_t from, int32_t step) {
  if (record(table)->kind == K_MAP) return put_map_pairs(table, from);
  for (int32_t i = from; i < block_length(record(table)); i += step)
    if (put_key(table, cells_of(record(table)) + i)) return;
}

namespace {

// Whether cell `index` of a hash! bucket is a better find result than `best`.
struct FindRule {
  int32_t start, skip;
  bool reverse, last;
  bool on_skip(int32_t index) const {
    int32_t distance = reverse ? (start - 1) - index : index - start;
    return distance % skip == 0;
  }
  bool better(int32_t index, int32_t best) const {
    if (!reverse) return index >= start && index < best;
    if (last) return index < start && index > best;
    return index >= start && index > best;
  }
};

// Visits the cells of a hash! table that equal `key` under equality: for each
// bucket whose first cell matches, each of its cells (the members of its duplicate
// group, in the order they joined) until `visit(index, compared)` answers true;
// `compared` tells that the cell is the one the bucket was matched by. Equal values
// of different types (a word and a lit-word) keep buckets of their own along one
// probe path, so the walk goes on past a matching bucket.
template <class Visit>
void walk_equal_cells(const Table* t, const Cell* key, Visit visit) {
  uint32_t hash = hash_value(key);
  uint32_t tag = tag_of(hash, key->type());
  const Bucket* buckets = buckets_of(t);
  Probe p(hash, t->buckets);
  do {
    const Bucket& bucket = buckets[p.i];
    uint32_t s = bucket.state();
    if (s == B_EMPTY) return;
    if (s == B_DELETED || !may_match(bucket.tag, tag)) continue;
    int32_t stored = bucket.key;
    if (stored >= 0) {
      if (keys_match(cells_of(t) + stored, key, C_EQUAL) && visit(stored, true)) return;
      continue;
    }
    NodeRef group = group_node(t, -stored);
    const int32_t* members = reinterpret_cast<const int32_t*>(array::head(group));
    int32_t count = array::length(group);
    if (!keys_match(cells_of(t) + members[0], key, C_EQUAL)) continue;
    for (int32_t m = 0; m < count; m++)
      if (visit(members[m], m == 0)) return;
  } while (p.next());
}

Cell* get_in_hash(NodeRef table, const Cell* key, const FindRule& rule, int op) {
  const Table* t = record(table);
  int32_t best = rule.reverse ? -1 : block_length(t);
  bool found = false;
  walk_equal_cells(t, key, [&](int32_t index, bool compared) {
    if (!rule.on_skip(index) || !rule.better(index, best)) return false;
    if (!(compared && op == C_EQUAL) && !keys_match(cells_of(t) + index, key, op)) return false;
    best = index;
    found = true;
    return false;
  });
  return found ? cells_of(t) + best : nullptr;
}

// Whether a stored text key (its cell and buffer) holds the lookup's text. A map
// stores its text keys as copies from their head, so a hit most often finds the
// lookup's unit and byte count in the buffer as it is, and equal bytes: that is
// tried before the comparison that finds the stored characters from the cell's
// head and folds.
[[gnu::noinline]] bool same_text_from_head(const SeriesBuffer* b, const Cell* stored,
                                           text_search::Units text, int op) {
  return same_units(text_in(b, stored), text, op);
}
inline bool same_stored_text(const SeriesBuffer* b, const Cell* stored,
                             text_search::Units text, uint32_t bytes, int op) {
  if (series_cell::head(stored) == 0 && b->unit() == text.unit && b->used_bytes() == bytes &&
      equal_bytes(b->head(), text.at, bytes))
    return true;
  return same_text_from_head(b, stored, text, op);
}

// A text key under equality, the common lookup of a map: its characters are found
// once, for the hash and every comparison. The stored keys are read through the
// block's cells as they are; only a hit takes the cell for writing (the caller may
// set its value). A read alone (FOR_READ) keeps the hit as it was read and names no
// place for an insertion, which leaves the walk fewer values to keep.
enum class Probing { FOR_WRITE, FOR_READ };
template <Probing MODE>
[[gnu::always_inline]] inline Lookup probe_text_as(const Table* t, const Cell* key, int op) {
  TextKey k = text_key(key);
  text_search::Units text = k.text;
  uint32_t hash = k.hash;
  uint32_t tag = text_tag_of(hash);
  uint32_t bytes = uint32_t(text.length) * text.unit;
  const Bucket* buckets = buckets_of(t);
  NearKeys near(t);
  int32_t deleted = -1;
  Probe p(hash, t->buckets);
  near.expect(p.i);
  do {
    const Bucket& bucket = buckets[p.i];
    if (bucket.tag == tag) {
      const SeriesBuffer* hinted = near.hint(p.i);
      const Cell* stored = std::as_const(*block_of(t)).cells() + bucket.key;
      const SeriesBuffer* b = near.buffer_of(p.i, hinted, stored);
      if (stored->type() == key->type() && same_stored_text(b, stored, text, bytes, op)) {
        if constexpr (MODE == Probing::FOR_READ) return {const_cast<Cell*>(stored), hash};
        return {cells_of(t) + bucket.key, hash};
      }
    } else if (bucket.state() == B_EMPTY) {
      return {nullptr, hash, deleted >= 0 ? deleted : p.i};
    } else if (MODE == Probing::FOR_WRITE && bucket.state() == B_DELETED && deleted < 0) {
      deleted = p.i;
    }
    // Texts hash alike whatever their type, and only a stored key of the lookup's
    // own type may match: a bucket of another family or state is passed.
  } while (p.next());
  return {nullptr, hash, deleted};
}
Lookup probe_text(const Table* t, const Cell* key, int op) {
  return probe_text_as<Probing::FOR_WRITE>(t, key, op);
}

bool is_text_equality(const Cell* key, int op) {
  return (op == C_EQUAL || op == C_STRICT_EQUAL) && is_text_family(key->type());
}

// Kinds 1-2: the stored key of the key's type that matches under op. A bucket whose
// tag is the key's own is the common case of a hit; an empty one ends the search.
Lookup probe_keys(const Table* t, const Cell* key, int op) {
  if (is_text_equality(key, op)) return probe_text(t, key, op);
  uint32_t hash = hash_value(key);
  uint32_t tag = tag_of(hash, key->type());
  const Bucket* buckets = buckets_of(t);
  Probe p(hash, t->buckets);
  do {
    const Bucket& bucket = buckets[p.i];
    if (bucket.tag != tag) {
      if (bucket.state() == B_EMPTY) break;
      if (bucket.state() == B_DELETED || !may_match(bucket.tag, tag)) continue;
    }
    Cell* stored = cells_of(t) + bucket.key;
    if (stored->type() == key->type() && keys_match(stored, key, op)) return {stored, hash};
  } while (p.next());
  return {nullptr, hash};
}

}  // namespace

Cell* get(NodeRef table, const Cell* key, int32_t start, int32_t skip, int op, bool reverse,
          bool last) {
  if (record(table)->kind != K_HASH) return lookup(table, key, op).found;
  refresh(table);
  Cell k = lookup_key(record(table), key);
  if (skip == 0) skip = 1;
  FindRule rule{start, skip < 0 ? -skip : skip, reverse || last, last};
  return get_in_hash(table, &k, rule, op);
}

bool contains(NodeRef table, const Cell* key, int32_t start, int32_t skip, int op) {
  refresh(table);
  const Table* t = record(table);
  Cell k = lookup_key(t, key);
  if (skip < 1) skip = 1;
  bool found = false;
  walk_equal_cells(t, &k, [&](int32_t index, bool compared) {
    if (index < start || (index - start) % skip != 0) return false;
    found = (compared && op == C_EQUAL) || keys_match(cells_of(t) + index, &k, op);
    return found;
  });
  return found;
}

namespace {

[[gnu::noinline]] Lookup lookup_refreshed(NodeRef table, const Cell* key, int op) {
  refresh_if_stamped(table);
  const Table* t = record(table);
  // A text key is looked up as it is (only words are converted).
  if (is_text_equality(key, op)) return probe_text(t, key, op);
  Cell k = lookup_key(t, key);
  return probe_keys(t, &k, op);
}

}  // namespace

// A text key of a table that no collection can have made stale (no key hashed
// through a node: the common map of texts) goes straight to its probe.
template <Probing MODE>
[[gnu::always_inline]] inline Lookup lookup_as(NodeRef table, const Cell* key, int op) {
  const Table* t = record(table);
  if (t->stamp == 0 && is_text_equality(key, op)) return probe_text_as<MODE>(t, key, op);
  return lookup_refreshed(table, key, op);
}
Lookup lookup(NodeRef table, const Cell* key, int op) {
  return lookup_as<Probing::FOR_WRITE>(table, key, op);
}

// The probe is made inside (flatten): a select from flat code is then this call alone.
[[gnu::flatten]] const Cell* live_value(NodeRef table, const Cell* key, const Cell* absent) {
  const Cell* found = lookup_as<Probing::FOR_READ>(table, key, C_EQUAL).found;
  return found && found[1].header != 0 ? found + 1 : absent;
}

Cell* find_next(NodeRef table, const Cell* key, Cursor& cursor) {
  // A walk keeps the layout it started on; only a fresh walk may rebuild.
  if (cursor.position < 0) refresh(table);
  Table* t = record(table);
  Cell k = lookup_key(t, key);
  uint32_t hash = hash_value(&k);
  uint32_t tag = tag_of(hash, k.type());
  Probe p(hash, t->buckets);
  if (cursor.position >= 0) {
    p.i = cursor.position & (t->buckets - 1);
    p.step = cursor.step;
    if (!p.next()) return nullptr;
  }
  do {
    const Bucket& bucket = buckets_of(t)[p.i];
    uint32_t s = bucket.state();
    if (s == B_EMPTY) break;
    if (s == B_DELETED || !may_match(bucket.tag, tag)) continue;
    Cell* stored = const_cast<Cell*>(first_cell_of(t, bucket.key));
    if (stored->type() == k.type() && keys_match(stored, &k, C_EQUAL)) {
      cursor.position = p.i;
      cursor.step = p.step;
      return stored;
    }
  } while (p.next());
  cursor.position = t->buckets;
  cursor.step = t->buckets;
  return nullptr;
}

void remove(NodeRef table, const Cell* key) {
  Table* t = record(table);
  int32_t index = int32_t(key - cells_of(t));
  if (t->kind == K_HASH) return forget_cell(t, index);
  if (index + 1 < block_length(t) && cells_of(t)[index + 1].header != 0) {
    cells_of(t)[index + 1].header = 0;
    t->size--;
  }
}

void clear(NodeRef table) {
  Table* t = record(table);
  SeriesBuffer* b = block_of(t);
  b->set_tail(b->offset);
  if (t->kind == K_HASH) return reset_hash_table(t);
  empty_buckets(t);
}

NodeRef copy(NodeRef table, NodeRef new_block) {
  NodeRef copied = memory::copy_series(memory::buffer_of(table));
  NodeRef bucket_array = memory::copy_series(memory::buffer_of(record(table)->bucket_array));
  Table* t = record(copied);
  t->bucket_array = bucket_array;
  t->block = new_block;
  t->walks = 0;   // no walk of the original walks the copy
  if (t->kind == K_MAP && t->aux) {
    NodeRef near = memory::copy_series(memory::buffer_of(t->aux));
    record(copied)->aux = near;
  }
  if (t->kind != K_HASH) return copied;
  // Groups are copied too: a shared group would let an edit of one table reach the other.
  NodeRef index = memory::copy_series(memory::buffer_of(t->aux));
  NodeRef groups = array::copy(t->groups);
  record(copied)->aux = index;
  record(copied)->groups = groups;
  for (int32_t g = 1; g <= array::length(groups); g++) {
    NodeRef group = NodeRef(array::pick_int(groups, g));
    if (group) array::poke_int(record(copied)->groups, g, int32_t(array::copy(group)));
  }
  return copied;
}

namespace {

// Where the key of an occupied bucket lies, counted in cells from the block's start
// (kinds 1-2 index cells; kinds 3-4 name records by byte offset).
int32_t key_cell(const Table* t, int32_t key) {
  return t->kind >= K_INTEGER ? key / int32_t(sizeof(Cell)) : key;
}

// The cells that hold keys, one bit each: those the buckets name.
std::vector<uint64_t> cells_named(const Table* t) {
  const Bucket* old = buckets_of(t);
  std::vector<uint64_t> holds_key;
  for (int32_t b = 0; b < t->buckets; b++) {
    if (old[b].state() != B_OCCUPIED) continue;
    size_t at = size_t(key_cell(t, old[b].key));
    if (at / 64 >= holds_key.size()) holds_key.resize(at / 64 + 1 + holds_key.size());
    holds_key[at / 64] |= uint64_t(1) << (at % 64);
  }
  return holds_key;
}

// Places the keys of the cells `holds_key` names in `buckets` fresh buckets.
void place_keys(NodeRef table, int32_t buckets, int32_t upper,
                const std::vector<uint64_t>& holds_key) {
  NodeRef bucket_array = new_buckets(buckets);
  NodeRef near = record(table)->kind == K_MAP ? new_buckets(buckets) : 0;
  Table* t = record(table);
  if (near) {
    t->aux = near;
    t->near_since = uint32_t(collector::cycles());   // no word to wipe in a new array
  }
  NearKeys noted(t);
  Bucket* placed_in = reinterpret_cast<Bucket*>(memory::buffer_of(bucket_array)->raw_data());
  const uint8_t* block = block_of(t)->head();
  int32_t placed = 0;
  for (size_t word = 0; word < holds_key.size(); word++) {
    for (uint64_t bits = holds_key[word]; bits; bits &= bits - 1) {
      int32_t at = int32_t(word * 64 + size_t(std::countr_zero(bits)));
      const Cell* cell = reinterpret_cast<const Cell*>(block) + at;
      uint32_t h = 0, tag = 0;
      if (t->kind >= K_INTEGER) {
        h = hash_int(cell->w1);
        tag = tag_of(h, T_INTEGER);
      } else {
        // Recomputed rather than taken from the old tag: a key hashed through a node
        // has moved, and a key text edited in place is placed by its text of now.
        h = hash_value(cell);
        tag = tag_of(h, cell->type());
      }
      Probe p(h, buckets);
      while (placed_in[p.i].state() != B_EMPTY)
        if (!p.next()) fire(err::internal::LIMIT_HIT);
      placed_in[p.i].hold(t->kind >= K_INTEGER ? at * int32_t(sizeof(Cell)) : at, tag);
      noted.note_key(p.i, cell);
      placed++;
    }
  }
  t->bucket_array = bucket_array;
  t->buckets = buckets;
  t->upper = upper;
  t->occupied = placed;
}

// The keys are visited in the order they lie in the block, not in bucket order:
// reading them (and their texts, made in the same order) is then a walk through
// memory rather than a cache miss per key. The buckets are read in order to mark
// which cells hold keys.
void replace_buckets(NodeRef table, int32_t buckets, int32_t upper) {
  place_keys(table, buckets, upper, cells_named(record(table)));
}

// Moves the live pairs of a map's block over its holes, keeping their order, and
// cuts the block after them: the removed keys go with their holes.
void close_holes(Table* t) {
  SeriesBuffer* b = block_of(t);
  Cell* cells = b->cells();
  int32_t n = int32_t(b->cell_count()), kept = 0;
  for (int32_t i = 0; i + 1 < n; i += 2) {
    if (cells[i + 1].header == 0) continue;
    if (kept != i) {
      cells[kept] = cells[i];
      cells[kept + 1] = cells[i + 1];
    }
    kept += 2;
  }
  b->set_tail(b->offset + uint32_t(kept) * uint32_t(sizeof(Cell)));
}

// Every second cell from the first, up to the block's end: a map's keys once its
// holes are closed.
std::vector<uint64_t> pair_keys(const Table* t) {
  int32_t n = block_length(t);
  std::vector<uint64_t> holds_key(size_t(n) / 64 + 1);
  for (int32_t at = 0; at + 1 < n; at += 2) holds_key[size_t(at) / 64] |= uint64_t(1) << (at % 64);
  return holds_key;
}

}  // namespace

void compact(NodeRef table) {
  without_collector(bucket_bytes(record(table), record(table)->buckets), [&] {
    Table* t = record(table);
    close_holes(t);
    place_keys(table, t->buckets, t->upper, pair_keys(t));
    // Every key was hashed just now, through its node where it has one.
    if (record(table)->stamp != 0) record(table)->stamp = current_stamp();
  });
}

void resize(NodeRef table, int32_t request) {
  int32_t buckets = request < 4 ? 4 : round_up_pow2(request);
  if (buckets <= 0) fire(err::internal::NO_MEMORY);
  int32_t upper = rounded_upper_for(buckets, load_of(record(table)->kind));
  if (record(table)->size >= upper) return;
  without_collector(bucket_bytes(record(table), buckets), [&] { replace_buckets(table, buckets, upper); });
}

void rebuild(NodeRef table, int32_t request) {
  int32_t kind = record(table)->kind;
  if (kind >= K_INTEGER) return rebuild_records(table, request);
  if (kind != K_HASH) return resize(table, request);
  int32_t buckets = std::max(round_up_pow2(int32_t(1.5 * request)), 4);
  without_collector(bucket_bytes(record(table), buckets), [&] {
    NodeRef bucket_array = new_buckets(buckets);
    Table* t = record(table);
    t->bucket_array = bucket_array;
    t->buckets = buckets;
    t->upper = upper_for(buckets);
    t->stamp = 0;
    int32_t length = block_length(t);
    ensure_index_room(t, length);
    reset_hash_table(record(table));
    for (int32_t i = 0; i < length; i++) insert_cell(table, i);
  });
}

void refresh(NodeRef table) {
  Table* t = record(table);
  if (!is_stale(t)) return;
  if (t->kind == K_HASH) return rebuild(table, block_length(t));
  if (t->kind >= K_INTEGER) return rehash_records(table);
  without_collector(bucket_bytes(t, t->buckets), [&] { replace_buckets(table, t->buckets, t->upper); });
  record(table)->stamp = current_stamp();
}

// --- marking -------------------------------------------------------------------------------

// Marking a table marks its record; the collector then calls mark_parts for it
// (the record carries FLAG_TABLE_RECORD), however the record was reached.
void mark(NodeRef table) {
  if (table) collector::mark_node(table);
}

// A table being built may not have all its parts yet: absent parts are 0. The
// group arrays are walked whether or not the groups array was marked already (it
// may have been found on the native stack first).
void mark_parts(NodeRef table) {
  Table* t = record(table);
  collector::mark_node(t->bucket_array);
  if (t->kind == K_HASH) {
    collector::mark_node(t->aux);
    if (t->groups) {
      collector::mark_node(t->groups);
      int32_t* groups = reinterpret_cast<int32_t*>(array::head(t->groups));
      for (int32_t g = 0; g < array::length(t->groups); g++)
        if (groups[g]) collector::mark_node(reinterpret_cast<NodeRef&>(groups[g]));
    }
  }
  if (t->kind == K_MAP && t->aux) collector::mark_node(t->aux);
  if (t->kind >= K_INTEGER) return mark_records(t);
  collector::mark_block(t->block);
}

void init_engine() {
  collector::mark_hashtable = mark;
  collector::mark_table_parts = mark_parts;
}

}  // namespace zol::hashtable
