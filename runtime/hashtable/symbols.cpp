// Symbol-keyed lookups (kind 2): interning names in a table over symbol records,
// and finding or adding a symbol in a context's word list.
#include <utility>

#include "runtime/cell/raise.h"
#include "runtime/hashtable/hashtable_internal.h"

namespace zol::hashtable {

using namespace detail;

namespace {

// A stored name compared in place with the one being interned: its bytes exactly,
// or with ASCII letters folded.
bool same_name(const Cell* rec, const uint8_t* utf8, uint32_t length, bool ignore_case) {
  const SeriesBuffer* name = memory::buffer_of(rec->w3);
  if (name->used_bytes() != length) return false;
  const uint8_t* stored = name->head();
  if (std::memcmp(stored, utf8, length) == 0) return true;
  if (!ignore_case) return false;
  for (uint32_t i = 0; i < length; i++)
    if (symbol::fold_ascii(stored[i]) != symbol::fold_ascii(utf8[i])) return false;
  return true;
}

// Index of the record whose name matches, or -1; *empty receives the empty bucket
// that ended the probe (-1 when the probe went round the whole table). Every key of
// a symbol-keyed table is hashed one way (a name by hash_symbol, a word by its
// resolved symbol), and names or words that match always hash alike, so only a
// bucket whose tag is the name's own is compared.
int32_t probe_name(const Table* t, uint32_t hash, const uint8_t* utf8, uint32_t length,
                   bool ignore_case, int32_t* empty) {
  const Bucket* buckets = buckets_of(t);
  const Cell* records = std::as_const(*block_of(t)).cells();
  uint32_t tag = tag_of(hash, T_SYMBOL);
  *empty = -1;
  Probe p(hash, t->buckets);
  do {
    const Bucket& bucket = buckets[p.i];
    if (bucket.tag == tag && same_name(records + bucket.key, utf8, length, ignore_case))
      return bucket.key;
    if (bucket.state() == B_EMPTY) {
      *empty = p.i;
      return -1;
    }
  } while (p.next());
  return -1;
}

NodeRef new_name_series(const uint8_t* utf8, uint32_t length) {
  NodeRef name = memory::alloc_bytes(int64_t(length) + 1);
  SeriesBuffer* b = memory::buffer_of(name);
  if (length) std::memcpy(b->data(), utf8, length);
  b->data()[length] = 0;
  b->tail = length;
  return name;
}

}  // namespace

int32_t intern(NodeRef table, const uint8_t* utf8, uint32_t length, bool cased) {
  make_room(table);
  uint32_t hash = hash_symbol(utf8, length);
  int32_t empty = -1;
  int32_t found = probe_name(record(table), hash, utf8, length, cased, &empty);
  if (found >= 0) return found + 1;
  uint32_t alias = uint32_t(-1);
  if (!cased) {
    int32_t ignored = -1;
    int32_t variant = probe_name(record(table), hash, utf8, length, true, &ignored);
    // A variant may itself be an alias (tables re-order on growth): keep the target,
    // so that resolving stays one step.
    if (variant >= 0) {
      int32_t target = int32_t(cells_of(record(table))[variant].w1);
      alias = uint32_t(target > 0 ? target : variant + 1);
    }
  }
  if (empty < 0) fire(err::internal::LIMIT_HIT);
  NodeRef name = new_name_series(utf8, length);
  Cell* rec = memory::alloc_tail_cell(record(table)->block);
  cell::set(rec, T_UNSET, alias, 0, name);
  cell::set_type(rec, T_SYMBOL);
  Table* t = record(table);
  int32_t index = block_length(t) - 1;
  buckets_of(t)[empty].hold(index, tag_of(hash, T_SYMBOL));
  t->size++;
  t->occupied++;
  return index + 1;
}

int32_t find_symbol(NodeRef table, uint32_t symbol_id, bool ignore_case, int32_t* out,
                    NodeRef context) {
  if (context) make_room(table);
  uint32_t key = symbol::resolve(symbol_id);
  Table* t = record(table);
  const Bucket* buckets = buckets_of(t);
  const Cell* words = std::as_const(*block_of(t)).cells();   // a lookup keeps the link
  int32_t empty = -1;
  uint32_t hash = hash_int(key);
  uint32_t tag = tag_of(hash, T_WORD);
  Probe p(hash, t->buckets);
  do {
    const Bucket& bucket = buckets[p.i];
    if (bucket.tag != tag) {
      if (bucket.state() != B_EMPTY) continue;
      empty = p.i;
      break;
    }
    uint32_t stored = word_cell::symbol(words + bucket.key);
    if (ignore_case ? symbol::resolve(stored) == key : stored == symbol_id) {
      if (out) *out = bucket.key;
      return bucket.key;
    }
  } while (p.next());
  if (!context) return -1;
  if (empty < 0) fire(err::internal::LIMIT_HIT);
  Cell* word = memory::alloc_tail_cell(t->block);
  t = record(table);
  int32_t index = block_length(t) - 1;
  cell::set(word, T_UNSET, context, symbol_id, uint32_t(index));
  cell::set_type(word, T_WORD);
  buckets_of(t)[empty].hold(index, tag);
  t->size++;
  t->occupied++;
  if (out) *out = index;
  return -1;
}

}  // namespace zol::hashtable
