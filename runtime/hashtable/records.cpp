// Tables of records keyed by a 32-bit integer or node (kinds 3 and 4).
//
// A record is (value cells + 1) consecutive cells in the table's own block: the key
// cell (header unset! while the record is in use, 0 once freed; word 1 the key)
// followed by the value cells. Buckets hold the byte offset of their record. A
// deleted bucket keeps naming its record, which the next insertion there reuses.
#include <algorithm>

#include "runtime/collector/collector.h"
#include "runtime/cell/raise.h"
#include "runtime/hashtable/hashtable_internal.h"

namespace zol::hashtable {

using namespace detail;

namespace {

Cell* record_at(const Table* t, int32_t offset) {
  return reinterpret_cast<Cell*>(block_of(t)->head() + offset);
}
int32_t record_cells(const Table* t) { return int32_t(t->aux / sizeof(Cell)); }
bool in_use(const Cell* key_cell) { return key_cell->header == T_UNSET; }

uint32_t record_tag(uint32_t hash) { return tag_of(hash, T_INTEGER); }

// Where `key` is stored, or the bucket an insertion takes. A bucket's record is
// read only when its tag holds the key's hash.
Slot find_slot(const Table* t, uint32_t key) {
  const Bucket* buckets = buckets_of(t);
  uint32_t hash = hash_int(key), tag = record_tag(hash);
  return probe_slot(buckets, t->buckets, hash, [&](int32_t i) {
    return buckets[i].tag == tag && record_at(t, buckets[i].key)->w1 == key;
  });
}

int32_t append_record(NodeRef table) {
  NodeRef block = record(table)->block;
  int32_t offset = int32_t(memory::buffer_of(block)->used_bytes());
  for (int32_t i = 0; i < record_cells(record(table)); i++) memory::alloc_tail_cell(block);
  return offset;
}

// Places the record at `offset` of the current block into the first empty bucket.
void place_record(Table* t, int32_t offset) {
  Bucket* buckets = buckets_of(t);
  uint32_t hash = hash_int(record_at(t, offset)->w1);
  Probe p(hash, t->buckets);
  while (buckets[p.i].state() != B_EMPTY)
    if (!p.next()) fire(err::internal::LIMIT_HIT);
  buckets[p.i].hold(offset, record_tag(hash));
  t->size++;
  t->occupied++;
}

}  // namespace

namespace detail {

void rebuild_records(NodeRef table, int32_t request) {
  int32_t buckets = request < 4 ? 4 : round_up_pow2(request);
  int32_t rows = std::max(record(table)->size, 1);
  int32_t cells = record_cells(record(table));
  size_t records = size_t(rows) * size_t(cells) * sizeof(Cell) + BUFFER_OVERHEAD;
  without_collector(records + bucket_bytes(record(table), buckets), [&] {
    NodeRef fresh = memory::alloc_cells(int64_t(rows) * cells);
    NodeRef bucket_array = new_buckets(buckets);
    Table old = *record(table);
    Table* t = record(table);
    t->bucket_array = bucket_array;
    t->block = fresh;
    t->buckets = buckets;
    t->upper = rounded_upper_for(buckets);
    t->size = t->occupied = 0;
    for (int32_t b = 0; b < old.buckets; b++) {
      if (buckets_of(&old)[b].state() != B_OCCUPIED) continue;
      int32_t offset = append_record(table);
      std::memcpy(record_at(record(table), offset), record_at(&old, buckets_of(&old)[b].key),
                  size_t(cells) * sizeof(Cell));
      place_record(record(table), offset);
    }
    record(table)->stamp = current_stamp();
  });
}

void rehash_records(NodeRef table) {
  without_collector(0, [&] {
    Table* t = record(table);
    empty_buckets(t);
    int32_t stride = record_cells(t) * int32_t(sizeof(Cell));
    int32_t used = int32_t(block_of(t)->used_bytes());
    for (int32_t offset = 0; offset + stride <= used; offset += stride)
      if (in_use(record_at(t, offset))) place_record(t, offset);
    t->stamp = current_stamp();
  });
}

void mark_records(Table* t) {
  if (t->kind == K_WEAK) {
    // Weak: the records name their nodes without keeping them alive (see sweep).
    collector::mark_node(t->block);
    return;
  }
  for (int32_t b = 0; b < t->buckets; b++) {
    if (buckets_of(t)[b].state() != B_OCCUPIED) continue;
    Cell* key = record_at(t, buckets_of(t)[b].key);
    if (!memory::is_live_node(key->w1)) continue;
    if (memory::buffer_of(key->w1)->unit() == sizeof(Cell)) collector::mark_block(key->w1);
    else collector::mark_node(key->w1);
  }
  collector::mark_block(t->block);
}

}  // namespace detail

Cell* put_int(NodeRef table, uint32_t key) {
  refresh(table);
  if (record(table)->occupied >= record(table)->upper)
    rebuild_records(table, growth_request(record(table)));
  Slot slot = find_slot(record(table), key);
  if (slot.bucket < 0) fire(err::internal::LIMIT_HIT);
  if (!slot.found) {
    // An empty bucket gets a new record; a deleted one reuses the record it names.
    int32_t offset = buckets_of(record(table))[slot.bucket].key;
    if (slot.fresh) {
      offset = append_record(table);
      record(table)->occupied++;
    }
    buckets_of(record(table))[slot.bucket].hold(offset, record_tag(hash_int(key)));
    record(table)->size++;
  }
  Table* t = record(table);
  Cell* rec = record_at(t, buckets_of(t)[slot.bucket].key);
  for (int32_t i = 0; i < record_cells(t); i++) cell::set(rec + i, T_UNSET);
  rec->w1 = key;
  return rec + 1;
}

Cell* get_int(NodeRef table, uint32_t key) {
  refresh(table);
  Table* t = record(table);
  Slot slot = find_slot(t, key);
  return slot.found ? record_at(t, buckets_of(t)[slot.bucket].key) + 1 : nullptr;
}

Cell* delete_int(NodeRef table, uint32_t key) {
  refresh(table);
  Table* t = record(table);
  Slot slot = find_slot(t, key);
  if (!slot.found) return nullptr;
  buckets_of(t)[slot.bucket].forget();
  t->size--;
  Cell* rec = record_at(t, buckets_of(t)[slot.bucket].key);
  rec->header = 0;
  return rec + 1;
}

void sweep(NodeRef table) {
  Table* t = record(table);
  if (t->kind != K_WEAK) return;
  bool weak_owner = record_cells(t) > 2;
  for (int32_t b = 0; b < t->buckets; b++) {
    if (buckets_of(t)[b].state() != B_OCCUPIED) continue;
    Cell* rec = record_at(t, buckets_of(t)[b].key);
    // A surviving key is pinned by the collector: the record holds its NodeRef
    // outside any cell the collector could rewrite.
    bool dead = !collector::survives(rec->w1) ||
                (weak_owner && rec[2].w1 && !collector::survives(rec[2].w1));
    if (!dead) continue;
    buckets_of(t)[b].forget();
    t->size--;
    rec->header = 0;
    rec->w1 = 0;
  }
}

}  // namespace zol::hashtable
