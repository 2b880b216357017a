// The hash-table engine: one open-addressing engine behind every keyed lookup of
// the runtime, and the hash functions it uses.
//
// A table never stores values. Per bucket it stores the position of a key inside an
// indexed block it is attached to:
//   kind 0  hash!     the cells of a hash! block; equal cells share one bucket through
//                     a duplicate group, and an index buffer maps each cell back to its
//                     bucket so that the block actions can keep the table in step
//   kind 1  map!      the keys of a map's key/value block (every second cell)
//   kind 2  symbols   the symbol table, and the word list of every context
//   kind 3  integers  records keyed by a 32-bit integer or node, in the table's own
//   kind 4  weak         records block; kind 4 drops a record when its key node or
//                        the node of its second value cell dies
//
// The table is reached through its node; the node's buffer holds the Table record.
// Each bucket is 8 bytes of one array (Bucket, hashtable_internal.h), so that a probe
// reads one cache line for the common case: the bucket's state, where the key is
// (kinds 0-2 the 0-based index of the key cell in the block, kind 0: -n for
// duplicate group n; kinds 3-4 the byte offset of the record) and a tag made of the
// key's hash, so that a probe reads a stored key only when its tag allows a match.
//
// Probing is triangular: from hash & (buckets - 1), the s-th move adds s + 1. With a
// power-of-two bucket count this visits every bucket once in `buckets` steps.
//
// Keys hashed through a node (blocks, objects, ...) change hash when the collector
// moves nodes, so such tables record the collection cycle they were built in and
// are rebuilt on their first use after a later collection (refresh).
//
// The address map at the end is a small variant in tracked memory that maps one
// 32-bit word to another (the collector's node remap table).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/cell/cell.h"
#include "runtime/collector/collector.h"

namespace zol::hashtable {

enum Kind : int32_t { K_HASH = 0, K_MAP = 1, K_SYMBOL = 2, K_INTEGER = 3, K_WEAK = 4 };

// The record of a table: the data of its node's byte series, zero at creation.
struct Table {
  int32_t size;          // live entries (kind 0: indexed cells)
  NodeRef aux;           // kind 0: index buffer node; kind 1: its near words (see
                         // NearKeys, hashtable.cpp); kinds 3-4: record size in bytes
  NodeRef groups;        // kind 0: 4-byte array of duplicate-group nodes (0 = released)
  NodeRef bucket_array;  // 8 bytes per bucket: state, tag and where the key is
  NodeRef block;         // the indexed block (kinds 3-4: the records block)
  int32_t occupied;      // buckets not empty (live + deleted)
  int32_t buckets;       // a power of two, at least 4
  int32_t upper;         // when occupied reaches it the table grows or is rebuilt
  int32_t kind;
  uint32_t stamp;        // 0, or the collector's cycle count + 1 at the last (re)build
  uint32_t near_since;   // kind 1: the cycle since which its near words were written
  int32_t walks;         // kind 1: foreach walks begun and not yet run to their end
};
static_assert(sizeof(Table) == 48);

// Past this many cells a hash! edit asks for a rebuild instead of shifting indexes:
// shifting costs a bucket update per moved cell plus the group bookkeeping, which
// passes the cost of rebuilding from scratch at about thirty thousand cells.
constexpr int32_t SHIFT_LIMIT = 30001;

// --- hashing -----------------------------------------------------------------------

extern uint32_t seed;   // set once at start-up by the random generator

uint32_t murmur3(const void* data, size_t length, uint32_t seed);
uint32_t murmur3(const void* data, size_t length);   // with the global seed
uint32_t fmix32(uint32_t h);
inline uint32_t hash_int(uint32_t v) { return fmix32(v); }
// The characters of a text, `unit` bytes each, upper-cased unless case_sensitive.
// Texts of any widths that hold the same characters hash alike.
uint32_t hash_text(const uint8_t* at, uint32_t unit, int32_t length, bool case_sensitive);
// The same for a string! from its head.
uint32_t hash_string(const Cell* string, bool case_sensitive);
// UTF-8 name with ASCII A-Z lowered, so ASCII case variants hash alike.
uint32_t hash_symbol(const uint8_t* utf8, size_t length);
uint32_t hash_value(const Cell* value);
// Types whose hash goes through a node (the collector can change it).
bool identity_hashed(uint8_t type);

int32_t round_up_pow2(int32_t n);

// --- series-based tables (kinds 0-4) ------------------------------------------------

Table* record(NodeRef table);

// `block` is the block to index (a node) or 0 for a new one with room for `size`
// cells; kinds 3-4 always make their own records block. `value_cells` is the
// number of value cells per record for kinds 3-4.
NodeRef init(int32_t size, NodeRef block, int32_t kind, int32_t value_cells = 0);

// Kinds 0-2. The key cell already lies in the indexed block. Answers true when the
// table was rebuilt instead (the rebuild indexed every cell of the block).
bool put_key(NodeRef table, const Cell* key);
void put(NodeRef table, const Cell* key);
void put_all(NodeRef table, int32_t from, int32_t step);

// Looks `key` up under comparison `op`. Kind 0 honours start, skip, reverse and
// last as find does; kinds 1-2 answer the first stored key that matches.
Cell* get(NodeRef table, const Cell* key, int32_t start = 0, int32_t skip = 1, int op = 0,
          bool reverse = false, bool last = false);

// Kind 0: whether a cell at `start` or after, a multiple of `skip` cells from it,
// matches `key` under `op`, as get would find one; the probe ends at the first.
bool contains(NodeRef table, const Cell* key, int32_t start, int32_t skip, int op);

// Kind 1: a lookup under `op` that also answers the key's hash, which an insertion
// of the same key that follows takes (put_new), so that a put hashes its key once.
// A text key's lookup that finds nothing also answers the bucket such an insertion
// takes (`place`, else -1): the first deleted one on its path or the empty one that
// ended it.
struct Lookup {
  Cell* found;
  uint32_t hash;
  int32_t place = -1;
};
Lookup lookup(NodeRef table, const Cell* key, int op);
// Kind 1: the value cell after the stored key equal to `key` (texts ignoring case),
// or `absent` where there is none or that pair was removed (its value cell's header
// 0, a hole: map.h). A map's select in one call, its lookup made in it; a read,
// through const access.
const Cell* live_value(NodeRef table, const Cell* key, const Cell* absent);
// Kind 1: indexes a key cell that lies in the block and that no stored key equals
// strictly, by the lookup of it that found nothing (the key as prepared hashes
// alike). The bucket it named is taken as it is while the table can be as that
// lookup left it: it neither grew since nor was rebuilt (it holds no key hashed
// through a node, which a collection would make it rebuild).
void put_new(NodeRef table, const Cell* key, const Lookup& absent);

// Kind 1: drops the removed pairs (holes) from the map's block, the live pairs moved
// up in their order, and indexes the keys again at their new places in a bucket
// array of the same size. Every cell pointer into the block goes stale.
void compact(NodeRef table);

// Walks every stored key equal to `key`, one per call; start with a fresh cursor.
struct Cursor {
  int32_t position = -1;
  int32_t step = 0;
};
Cell* find_next(NodeRef table, const Cell* key, Cursor& cursor);

// Kinds 0-2: forgets the key cell (map and symbol-keyed tables mark the pair removed).
void remove(NodeRef table, const Cell* key);
// Kind 0 editing: forget `count` cells from `index`; shift stored indexes after an
// insertion or removal (true: too many cells, rebuild instead); follow a move.
void remove_range(NodeRef table, int32_t index, int32_t count);
bool shift_indexes(NodeRef table, int32_t offset, int32_t start, int32_t count, bool adjust);
void move(NodeRef table, int32_t from, int32_t to, int32_t count);

NodeRef copy(NodeRef table, NodeRef new_block);
void clear(NodeRef table);
void resize(NodeRef table, int32_t request);
void rebuild(NodeRef table, int32_t request);
// Rebuilds a table hashed through nodes when a collection ran since it was built.
void refresh(NodeRef table);

// Kinds 3-4: the value cells of the record for `key`.
Cell* put_int(NodeRef table, uint32_t key);
Cell* get_int(NodeRef table, uint32_t key);
Cell* delete_int(NodeRef table, uint32_t key);

// Collector support: marks every series of the table (the hook the collector
// calls), and drops the records of a weak table whose nodes died.
void mark(NodeRef table);
// Marks the parts of a table whose record was just marked (the collector calls it).
void mark_parts(NodeRef table);
void sweep(NodeRef table);

// Symbol-keyed tables. intern: the id of the UTF-8 name in a table over symbol
// records, made when new. find_symbol: the index of the symbol in a context's word
// list, or -1; with a context node given, an absent word is added (its index in
// *out). `ignore_case` compares alias targets.
int32_t intern(NodeRef table, const uint8_t* utf8, uint32_t length, bool cased);
int32_t find_symbol(NodeRef table, uint32_t symbol, bool ignore_case, int32_t* out,
                    NodeRef context);

// The distinct texts of one operation, numbered in the order first met: the set
// operations on blocks of texts number every text of both operands in one table,
// then decide each record by its number. An entry holds the text's hash, its length,
// its first eight bytes and where its characters lie, so that a text met again is
// told apart or matched there: a 1-byte text of up to eight characters (most short
// keys) without reading the first one's characters at all, where a hash! probe
// follows the stored key's cell, node and buffer. The entries point into series
// buffers, so the collector is held off while a table lives (it may move buffers),
// and no text it has met may be edited meanwhile.
class TextClasses {
 public:
  // `exact`: texts differing in case are distinct (/case), else equal. Room is
  // reserved for `texts` classes, which costs pages only as they are used.
  TextClasses(bool exact, int32_t texts) : op_(exact) { classes_.reserve(size_t(texts)); }
  // The number of the class of `text` (a cell of a text type): that of an earlier
  // text it equals, else the next number.
  int32_t classify(const Cell* text);
  int32_t count() const { return int32_t(classes_.size()); }

 private:
  struct Class {
    uint64_t head;        // the first eight bytes, zeros past the end
    const uint8_t* at;
    int32_t length;       // in characters
    uint32_t unit;
  };
  void grow();
  collector::Pause paused_;
  bool op_;
  // 0, or the hash << 32 | the class number + 1: a series of the heap, so that its
  // pages come as a hash table's do (present in one call once it is big).
  NodeRef bucket_series_ = 0;
  uint64_t* buckets_ = nullptr;
  size_t bucket_count_ = 0;
  std::vector<Class> classes_;
};

// Installs the engine's marking hook in the collector.
void init_engine();

// Map keys are prepared before they are stored (the map! datatype installs it).
extern void (*prepare_map_key)(Cell* key);
// The comparison of two keys of a datatype, null when the type has none: keys
// then match when their type and payload words are equal. The datatype registry's
// compare actions, installed by the action layer's init.
using KeyCompareFn = int (*)(const Cell* stored, const Cell* key, int op);
extern KeyCompareFn (*compare_of)(uint8_t type);

}  // namespace zol::hashtable

namespace zol::address_map {

// A hash map from one 32-bit word to another in tracked memory.
struct Map {
  int32_t size;
  uint32_t* flags;
  uint32_t* entries;   // key, value per bucket
  int32_t occupied;
  int32_t buckets;
  int32_t upper;
};

Map* init(int32_t size);
bool put(Map* map, uint32_t key, uint32_t value);   // true when the key was present
uint32_t* get(Map* map, uint32_t key);
int32_t find(Map* map, uint32_t key);
void remove(Map* map, uint32_t key);
void resize(Map* map, int32_t request);
// The entry after `entry` (nullptr: the first), or nullptr at the end.
uint32_t* next(Map* map, uint32_t* entry);
void clear(Map* map);
void destroy(Map* map);

}  // namespace zol::address_map
