// Sorting blocks and the set operations on blocks.
//
// sort orders records of /skip cells with the sort engine: in place when the
// comparison is the typed compare action, or over a private copy when a Zol
// function compares (it may grow, move or empty the block meanwhile; the result is
// written back into whatever the block then holds).
//
// The set operations build their result in a new block indexed by its own hash
// table, looking membership up in the other operand's table; blocks of texts of one
// type number their values in one table over both operands instead.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "runtime/core/actions.h"
#include "runtime/core/stack.h"
#include "runtime/core/action_types.h"
#include "runtime/collector/collector.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/series/series.h"
#include "runtime/core/error.h"
#include "runtime/hashtable/hashtable.h"
#include "runtime/numeric/sort.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/string/actions.h"
#include "runtime/text/search.h"

namespace zol::block {
namespace {

// --- the comparator ------------------------------------------------------------------------

// One sort's view of a record comparison (the comparator's first argument).
struct Order {
  int op;                   // C_SORT, or C_CASE_SORT with /case
  bool reverse;
  series::SortRecords records;
};

int typed_order(const Cell* a, const Cell* b, int op) {
  int r = compare_cells(a, b, op);
  if (r == COMPARE_NOT_COMPARABLE) return a->type() < b->type() ? -1 : a->type() > b->type();
  return r;
}

int32_t compare_typed_records(const Cell* a, const Cell* b, const Order& o) {
  if (o.reverse) std::swap(a, b);
  if (!o.records.all) return typed_order(a + o.records.offset, b + o.records.offset, o.op);
  for (int32_t i = 0; i < o.records.size; i++)
    if (int r = typed_order(a + i, b + i, o.op)) return r;
  return 0;
}

// Two reusable blocks that hand whole records to a Zol comparator (/all with
// /skip). They are rooted here and shrunk again after a sort that grew them large.
NodeRef record_blocks[2] = {0, 0};
constexpr uint32_t LARGE_RECORD_BYTES = 0x1FFFFF;

void mark_record_blocks() {
  for (NodeRef b : record_blocks)
    if (b) collector::mark_block(b);
}

Cell record_block(int which, const Cell* record, int32_t size) {
  if (!record_blocks[which]) {
    if (!record_blocks[0] && !record_blocks[1]) collector::keep(mark_record_blocks);
    record_blocks[which] = memory::alloc_cells(size);
  }
  Cell blk{T_BLOCK, 0, record_blocks[which], 0};
  truncate_at(&blk, 0);
  for (int32_t i = 0; i < size; i++) append(&blk, record + i);
  return blk;
}

void shrink_record_blocks() {
  for (NodeRef& b : record_blocks)
    if (b && memory::buffer_of(b)->size > LARGE_RECORD_BYTES) b = 0;
}

// The truth a Zol comparator answers, as an order.
int32_t order_of_answer(const Cell* r) {
  switch (r->type()) {
    case T_LOGIC: return logic::get(r) ? 1 : -1;
    case T_INTEGER: return cell::get_int(r);
    case T_FLOAT: {
      double d = cell::get_double(r);
      return d > 0 ? 1 : d < 0 ? -1 : 0;
    }
    case T_NONE: return -1;
    default: return 1;
  }
}

// The comparator hears the second record first unless /reverse.
int32_t call_records(const Cell* a, const Cell* b, const Order& o) {
  const series::SortRecords& r = o.records;
  Cell first = r.all ? record_block(0, a, r.size) : a[r.offset];
  Cell second = r.all ? record_block(1, b, r.size) : b[r.offset];
  Cell answer = o.reverse ? series::call_comparator(r, &first, &second)
                          : series::call_comparator(r, &second, &first);
  return order_of_answer(&answer);
}

int32_t compare_records(const void* a, const void* b, intptr_t order, intptr_t) {
  const Order& o = *reinterpret_cast<const Order*>(order);
  auto* x = static_cast<const Cell*>(a);
  auto* y = static_cast<const Cell*>(b);
  return o.records.function ? call_records(x, y, o) : compare_typed_records(x, y, o);
}

// A Zol comparator reads into the cells it is given (fields of record blocks, the
// text of strings), each a node and a buffer away: the records the engine compares
// next have those loads started early, the far one's node slot and the near one's
// buffer (its slot loaded by then), since they would otherwise wait for memory one
// after the other in every comparison.
bool held_through_node(uint8_t t) { return is_any_block(t) || series::is_any_string(t); }

void load_ahead(const void* near, const void* far, intptr_t order) {
  const Order& o = *reinterpret_cast<const Order*>(order);
  const Cell* n = static_cast<const Cell*>(near) + o.records.offset;
  const Cell* f = static_cast<const Cell*>(far) + o.records.offset;
  if (held_through_node(f->type())) __builtin_prefetch(&memory::node_slot(series_cell::node(f)));
  if (held_through_node(n->type())) {
    const auto* b = reinterpret_cast<const uint8_t*>(memory::buffer_of(series_cell::node(n)));
    __builtin_prefetch(b);
    __builtin_prefetch(b + 64);
  }
}

// --- records keyed by text ------------------------------------------------------------------

// A record whose key is text, prepared for sorting: the key's first characters
// packed into an integer (most comparisons end there, without reading the text),
// and the record's place before the sort, which also finds the key's characters,
// read in place, in a table beside. Sixteen bytes, so the sort moves little. Nothing
// allocates while such a sort runs, so no collection moves the texts under it.
struct TextKey {
  uint64_t leading;
  int32_t index;
  uint8_t type;
};

text_search::Fold fold_of(const Order& o) {
  return o.op == C_CASE_SORT ? text_search::Fold::EXACT : text_search::Fold::CASE;
}

int32_t compare_text_keys(const void* a, const void* b, intptr_t order, intptr_t texts) {
  const Order& o = *reinterpret_cast<const Order*>(order);
  auto* x = static_cast<const TextKey*>(a);
  auto* y = static_cast<const TextKey*>(b);
  if (o.reverse) std::swap(x, y);
  // Texts of two types do not compare: they sort by type, as typed_order does.
  if (x->type != y->type) return x->type < y->type ? -1 : 1;
  if (x->leading != y->leading && x->leading && y->leading) return x->leading < y->leading ? -1 : 1;
  auto* text = reinterpret_cast<const text_search::Units*>(texts);
  return text_search::order(text[x->index], text[y->index], fold_of(o));
}

bool keyed_by_text(const Cell* cells, int32_t count, const Order& o) {
  if (o.records.function || o.records.all) return false;
  for (int32_t i = 0; i < count; i += o.records.size)
    if (!series::is_any_string(cells[i + o.records.offset].type())) return false;
  return true;
}

// Sorts the records by their prepared keys with the engine the typed sort uses
// (so that equal keys end in the same order), then moves the records into place.
void sort_by_text(Cell* blk, series::Range range, const Order& o, bool stable) {
  Cell* cells = memory::buffer_of(series_cell::node(blk))->cells() + range.start;
  int32_t size = o.records.size, count = range.count / size;
  std::vector<TextKey> keys(static_cast<size_t>(count));
  std::vector<text_search::Units> texts(static_cast<size_t>(count));
  for (int32_t r = 0; r < count; r++) {
    const Cell* key = cells + size_t(r) * size + o.records.offset;
    texts[size_t(r)] = string::view(key);
    keys[size_t(r)] = {text_search::leading_key(texts[size_t(r)], fold_of(o)), r, key->type()};
  }
  auto sorter = stable ? zol::sort::mergesort : zol::sort::qsort;
  series::check_sort(sorter(keys.data(), keys.size(), sizeof(TextKey),
                            reinterpret_cast<intptr_t>(&o),
                            reinterpret_cast<intptr_t>(texts.data()), compare_text_keys, {}));
  // Record r takes the record that was at keys[r].index: each cycle of that
  // permutation is followed once, holding one record aside; a placed record's key
  // gets its own index, which marks it done.
  std::vector<Cell> held(static_cast<size_t>(size));
  auto record = [&](int32_t r) { return cells + size_t(r) * size; };
  for (int32_t start = 0; start < count; start++) {
    if (keys[size_t(start)].index == start) continue;
    std::copy_n(record(start), size, held.data());
    int32_t at = start;
    for (int32_t from = keys[size_t(at)].index; from != start; from = keys[size_t(at)].index) {
      std::copy_n(record(from), size, record(at));
      keys[size_t(at)].index = at;
      at = from;
    }
    std::copy_n(held.data(), size, record(at));
    keys[size_t(at)].index = at;
  }
}

void sort_cells(Cell* blk, series::Range range, const series::SortRecords& records,
                const SortOptions& how) {
  Order o{how.case_ ? C_CASE_SORT : C_SORT, how.reverse, records};
  Cell* cells = memory::buffer_of(series_cell::node(blk))->cells() + range.start;
  if (keyed_by_text(cells, range.count, o)) {
    sort_by_text(blk, range, o, how.stable);
    reindex(blk, range.start);
    return;
  }
  series::run_sort(blk, range, {range.count / o.records.size, o.records.size * sizeof(Cell),
                                how.stable, compare_records, &o,
                                o.records.function ? load_ahead : nullptr,
                                &o.records.memo},
                   o.records.function != nullptr);
  if (o.records.function) shrink_record_blocks();
  reindex(blk, range.start);
}

}  // namespace

Cell* sort(Cell* blk, const SortOptions& how) { return series::sort_series(blk, how, sort_cells); }

// --- set operations -------------------------------------------------------------------------

namespace {

// Membership of a value in the other operand, from its head: a value compared by
// content though hashed by identity (a block, an object: found_by_compare_only) is
// searched for in the operand itself, any other probed in the table.
struct Members {
  Cell series;
  NodeRef table;   // the operand's own (hash!), or one over its distinct values
  int32_t start;   // the table's first cell of the operand's values
};

// The operand's values from its head, each kept once under `op`, in a hash! of
// their own held in `held` (a stack cell, so that it lives while the operation
// runs): a membership probe then meets one bucket per value rather than a
// duplicate group to walk.
Members members_of(const Cell* operand, int op, Cell* held) {
  if (NodeRef own = hash_table(operand)) return {*operand, own, series::head_index(operand)};
  int32_t head = series::head_index(operand);
  int32_t length = series::buffer_length(operand);
  make_at(held, length - head, T_HASH);
  held->w3 = hashtable::init(length - head, series_cell::node(held), hashtable::K_HASH);
  for (int32_t i = head; i < series::buffer_length(operand); i++) {
    Cell value = *cell_at(operand, i);
    if (!hashtable::contains(held->w3, &value, 0, 1, op)) append_value(held, &value);
  }
  return {*operand, held->w3, 0};
}

bool is_member(const Members& m, const Cell* key, int op) {
  if (found_by_compare_only(key->type())) {
    Search how{key};
    how.only = true;
    how.case_ = op == C_STRICT_EQUAL;
    int32_t span;
    return search(&m.series, how, &span) >= 0;
  }
  Cell k = *key;
  return hashtable::contains(m.table, &k, m.start, 1, op);
}

bool needs_members(int op) { return op == OP_INTERSECT || op == OP_EXCLUDE || op == OP_DIFFERENCE; }

// The keys of the result's records that its table finds only by identity (blocks,
// objects: found_by_compare_only), by their content hash: the result's table
// would keep two equal blocks apart unless they happened to share a bucket.
class KeptByContent {
 public:
  bool holds(const Cell* result, const Cell* key, int op) const {
    auto [from, to] = positions_.equal_range(content_hash(key));
    for (auto it = from; it != to; ++it) {
      const Cell* kept = cell_at(result, it->second);
      if (kept->type() == key->type() && actions::compare_typed(kept, key, op) == 0) return true;
    }
    return false;
  }
  void add(const Cell* key, int32_t position) { positions_.emplace(content_hash(key), position); }

 private:
  std::unordered_multimap<uint32_t, int32_t> positions_;   // hash -> cell index in the result
};

// One pass over `from`: its records whose first cell passes the membership test
// and is not yet in the result are appended to it.
void collect_records(Cell* result, const Cell* from, const Cell* other, int set_op, int32_t step,
                     int op, KeptByContent& by_content) {
  Cell* held = stack::push_unset();
  Members m = needs_members(set_op) ? members_of(other, op, held) : Members{values::none, 0, 0};
  Cell source = *from;
  for (int32_t i = series::head_index(&source); i < series::buffer_length(&source); i += step) {
    Cell key = *cell_at(&source, i);
    if (m.table && is_member(m, &key, op) != (set_op == OP_INTERSECT)) continue;
    if (found_by_compare_only(key.type())) {
      if (by_content.holds(result, &key, op)) continue;
      by_content.add(&key, length(result));
    } else if (hashtable::contains(result->w3, &key, 0, step, op)) {
      continue;
    }
    int32_t end = std::min(i + step, series::buffer_length(&source));
    for (int32_t k = i; k < end; k++) {
      Cell c = *cell_at(&source, k);
      append_value(result, &c);
    }
  }
}

// --- set operations on blocks of texts ----------------------------------------------------
//
// Blocks that hold texts of one type and nothing else (the common case: words,
// names, lines) go through one table over both operands instead: every text of
// both is numbered by its class under the operation's equality, each class
// remembering which operands hold it, and the records are then decided by their
// key's class alone. Each value is probed once (where the general path probes the
// other operand's table and the result's for each record, and builds a table of
// each operand), and the table is the operation's own memory. The results are the
// general path's: membership counts every cell of the other operand, a record is
// kept once by its key, and the records keep their order.

bool holds_only_texts(const Cell* operand, uint8_t type) {
  const Cell* cells = memory::buffer_of(series_cell::node(operand))->cells();
  for (int32_t i = series::head_index(operand); i < series::buffer_length(operand); i++)
    if (cells[i].type() != type) return false;
  return true;
}

// The general path keeps each record once by searching the result's keys, every
// step-th cell from its start; a short last record in the first operand shifts the
// records the second pass appends after it, which only that search reproduces.
bool fits_one_table(const Cell* first, const Cell* second, int op, int32_t step) {
  if (first->is(T_HASH) || second->is(T_HASH)) return false;
  uint8_t type = T_STRING;
  if (series::head_index(first) < series::buffer_length(first))
    type = cell_at(first, series::head_index(first))->type();
  if (!series::is_any_string(type) || !holds_only_texts(first, type)) return false;
  if (op != OP_UNIQUE && !holds_only_texts(second, type)) return false;
  bool two_passes = op == OP_UNION || op == OP_DIFFERENCE;
  return !two_passes || length(first) % step == 0;
}

enum Holder : uint8_t { IN_FIRST = 1, IN_SECOND = 2, TAKEN = 4 };

struct Classified {
  std::vector<uint8_t> holders;             // per class: Holder bits
  std::vector<int32_t> first_keys, second_keys;   // the class of each record's key
};

// Numbers every cell of an operand from its head; records the class of each
// record's key when `keys` is given. Allocates nothing in the heap, which the
// table's pointers into the texts need.
void classify_operand(hashtable::TextClasses& classes, Classified& c, const Cell* operand,
                      Holder holder, int32_t step, std::vector<int32_t>* keys) {
  const Cell* cells = memory::buffer_of(series_cell::node(operand))->cells();
  int32_t head = series::head_index(operand);
  for (int32_t i = head; i < series::buffer_length(operand); i++) {
    int32_t number = classes.classify(cells + i);
    if (size_t(number) == c.holders.size()) c.holders.push_back(0);
    c.holders[size_t(number)] |= holder;
    if (keys && (i - head) % step == 0) keys->push_back(number);
  }
}

// Appends the records of `from` whose key's class is held as `wanted` asks
// (`in_other` the bit of the other operand: kept when held there or not, or
// either) and not taken yet.
void append_classified(Cell* result, const Cell* from, const std::vector<int32_t>& keys,
                       std::vector<uint8_t>& holders, int32_t step, uint8_t in_other,
                       bool wanted) {
  int32_t head = series::head_index(from);
  for (size_t r = 0; r < keys.size(); r++) {
    uint8_t& held = holders[size_t(keys[r])];
    if (held & TAKEN) continue;
    if (in_other && ((held & in_other) != 0) != wanted) continue;
    held |= TAKEN;
    int32_t start = head + int32_t(r) * step;
    int32_t end = std::min(start + step, series::buffer_length(from));
    for (int32_t k = start; k < end; k++) {
      Cell c = *cell_at(from, k);
      append_value(result, &c);
    }
  }
}

void set_op_on_texts(Cell* result, const Cell* first, const Cell* second, int op,
                     int32_t step, bool exact) {
  int32_t texts = length(first) + (op == OP_UNIQUE ? 0 : length(second));
  Classified c;
  c.holders.reserve(size_t(texts));
  c.first_keys.reserve(size_t(length(first) / step + 1));
  c.second_keys.reserve(size_t(length(second) / step + 1));
  {
    hashtable::TextClasses classes(exact, texts);
    bool second_keys = op == OP_UNION || op == OP_DIFFERENCE;
    classify_operand(classes, c, first, IN_FIRST, step, &c.first_keys);
    if (op != OP_UNIQUE)
      classify_operand(classes, c, second, IN_SECOND, step, second_keys ? &c.second_keys : nullptr);
  }
  switch (op) {
    case OP_UNIQUE: case OP_UNION:
      append_classified(result, first, c.first_keys, c.holders, step, 0, false);
      append_classified(result, second, c.second_keys, c.holders, step, 0, false);
      break;
    case OP_INTERSECT:
      append_classified(result, first, c.first_keys, c.holders, step, IN_SECOND, true);
      break;
    default:   // exclude, difference
      append_classified(result, first, c.first_keys, c.holders, step, IN_SECOND, false);
      append_classified(result, second, c.second_keys, c.holders, step, IN_FIRST, false);
  }
}

}  // namespace

void do_set_op(bool case_, const Cell* skip, int op) {
  auto [first, second, step] = series::set_operands(skip, op);
  int32_t capacity = length(&first) + (op == OP_UNION ? length(&second) : 0);
  Cell* result = stack::push_unset();
  if (fits_one_table(&first, &second, op, step)) {
    make_at(result, capacity, T_BLOCK);
    set_op_on_texts(result, &first, &second, op, step, case_);
    stack::set_result(result);
    return;
  }
  make_at(result, capacity, T_HASH);
  result->w3 = hashtable::init(capacity, series_cell::node(result), hashtable::K_HASH);
  int compare_op = case_ ? C_STRICT_EQUAL : C_EQUAL;
  KeptByContent by_content;
  collect_records(result, &first, &second, op, step, compare_op, by_content);
  if (op == OP_UNION || op == OP_DIFFERENCE)
    collect_records(result, &second, &first, op, step, compare_op, by_content);
  if (!first.is(T_HASH) && !second.is(T_HASH)) {
    cell::set_type(result, T_BLOCK);
    result->w3 = 0;
  }
  stack::set_result(result);
}

}  // namespace zol::block
