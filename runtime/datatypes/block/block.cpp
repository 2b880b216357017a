// block! storage, builders and cell-sequence engines (see block.h).
#include "runtime/datatypes/block/block.h"

#include <cstring>

#include "runtime/core/actions.h"
#include "runtime/core/stack.h"
#include "runtime/core/action_types.h"
#include "runtime/core/datatype.h"
#include "runtime/datatypes/series/series.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/hashtable/hashtable.h"
#include "runtime/text/mold.h"
#include "runtime/core/root.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"

namespace zol::block {
namespace {

// Counts the cells from the buffer start, whatever the head; the routines below compare head
// indexes against it.
int32_t whole_length(const Cell* blk) { return static_cast<int32_t>(buffer(blk)->length()); }
// A negative head counts as 0, so index arithmetic built on it never reaches before the buffer
// start.
int32_t head_of(const Cell* blk) {
  int32_t h = series_cell::head(blk);
  return h < 0 ? 0 : h;
}

// Tells which pairs of cell types compare_each hands to compare_cells: equal types, any two word
// types, or any two of integer, float and percent. For example, an integer against a float is
// comparable, while an integer against a string is ordered by type id instead.
bool comparable(uint8_t a, uint8_t b) {
  if (a == b) return true;
  if (is_any_word(a) && is_any_word(b)) return true;
  auto numeric = [](uint8_t t) { return t == T_INTEGER || t == T_FLOAT || t == T_PERCENT; };
  return numeric(a) && numeric(b);
}

int length_order(int32_t na, int32_t nb) { return na < nb ? -1 : na > nb ? 1 : 0; }

}  // namespace

// Cells from the head to the tail, never negative: a 3-cell buffer with head 5 answers 0.
int32_t length(const Cell* blk) {
  int32_t n = whole_length(blk) - head_of(blk);
  return n < 0 ? 0 : n;
}

// The head moves only while it stays at most at the tail, so a call at the tail leaves it there
// and answers true. A 2-cell block with head 1 gets head 2 and answers true.
bool advance(Cell* blk) {
  int32_t h = head_of(blk);
  if (h + 1 <= whole_length(blk)) series_cell::set_head(blk, h + 1);
  return series_cell::head(blk) >= whole_length(blk);
}

// A head of 7 in a 4-cell block is set to 4, and the answer is the tail position. A negative head
// is left as is, but the cell answered is then the first.
Cell* clip_head_cell(Cell* blk) {
  int32_t len = whole_length(blk);
  if (series_cell::head(blk) > len) series_cell::set_head(blk, len);
  return cell_at(blk, head_of(blk));
}

Cell* tail_cell(const Cell* blk) { return buffer(blk)->cell_tail(); }
bool at_tail(const Cell* blk) { return head_of(blk) >= whole_length(blk); }


// The tail becomes the byte position of the head, so the cells from the head onward are dropped. A
// head at or past the tail changes nothing.
void truncate_at_head(Cell* blk) {
  SeriesBuffer* b = buffer(blk);
  int32_t h = head_of(blk);
  if (h < whole_length(blk)) b->set_tail(b->offset + uint32_t(h) * sizeof(Cell));
}

// A negative index counts as 0. This only ever shortens the block: a position at or beyond the
// current tail is ignored.
void truncate_at(Cell* blk, int32_t index) {
  SeriesBuffer* b = buffer(blk);
  uint32_t t = b->offset + uint32_t(index < 0 ? 0 : index) * sizeof(Cell);
  if (t < b->tail) b->set_tail(t);
}

// A block built a value at a time mostly has room at its tail: that case is
// written here, and only a growth takes the memory manager's call.
Cell* append(Cell* blk, const Cell* value) {
  Cell copy = *value;   // the value may live in the block being grown
  SeriesBuffer* b = memory::buffer_of(blk->w2);
  Cell* c;
  // Fast path: the buffer has room for one more cell, so it is written at the old tail and the
  // tail is bumped. Otherwise alloc_tail_cell grows the buffer of the node in word 2.
  if (b->tail + sizeof(Cell) <= b->size) [[likely]] {
    c = b->cell_tail();
    b->tail += sizeof(Cell);
  } else {
    c = memory::alloc_tail_cell(blk->w2);
  }
  *c = copy;
  return c;
}

// An empty block is left alone. Afterwards, a head that now lies past the shortened tail is pulled
// back to it.
void remove_last(Cell* blk) {
  SeriesBuffer* b = buffer(blk);
  if (b->tail == b->offset) return;
  b->set_tail(b->tail - sizeof(Cell));
  if (series_cell::head(blk) > whole_length(blk)) series_cell::set_head(blk, whole_length(blk));
}

// The count is taken once, from a copy of the source cell. Appending a block to itself therefore
// copies only its original cells, rather than running on into the ones just added.
void append_all(Cell* blk, const Cell* source) {
  Cell src = *source;
  int32_t n = length(&src);
  for (int32_t i = 0; i < n; i++) {
    Cell v = *cell_at(&src, head_of(&src) + i);   // re-read: blk may be src
    append(blk, &v);
  }
}

// A capacity below 1 still allocates one cell. The head in word 1 starts at 0, and the type is set
// only once the node is in place.
Cell* make_at(Cell* cell, int32_t capacity, uint8_t type) {
  cell::set(cell, T_UNSET);
  NodeRef node = memory::alloc_cells(capacity < 1 ? 1 : capacity);
  cell->w1 = 0;
  cell->w2 = node;
  cell::set_type(cell, type);
  return cell;
}

// The block is built in a local cell and then appended. With no parent, a temporary block cell
// over the root block's node receives it.
Cell* make_in(Cell* parent, int32_t capacity) {
  Cell made;
  make_at(&made, capacity);
  if (parent) return append(parent, &made);
  Cell root{T_BLOCK, 0, runtime::root_block, 0};
  return append(&root, &made);
}

Cell* push(const Cell* blk) { return stack::push(blk); }

// A capacity of 0 is raised to 1 here; make_at also raises negative ones.
Cell* push_empty(int32_t capacity) {
  Cell* c = stack::push_unset();
  return make_at(c, capacity == 0 ? 1 : capacity);
}

// The value is copied first, since growth may move it. Growth asks for twice the bytes needed. The
// insert index is 0 or the head, clamped to the length. When shift_indexes answers true the whole
// table is rebuilt; otherwise only the new cell is entered.
void insert_value(Cell* blk, const Cell* value, bool advance, bool at_start) {
  Cell v = *value;
  SeriesBuffer* b = buffer(blk);
  uint32_t needed = b->used_bytes() + sizeof(Cell);
  if (b->size - b->offset < needed) b = memory::expand_series_copy(b, int64_t(needed) * 2);
  uint32_t index = at_start ? 0 : uint32_t(head_of(blk));
  if (index > b->length()) index = b->length();
  NodeRef table = hash_table(blk);
  bool rebuild = table && hashtable::shift_indexes(table, 1, int32_t(index),
                                                   int32_t(b->length() - index), true);
  b = buffer(blk);   // the table's bookkeeping may have allocated
  uint8_t* at = b->head() + index * sizeof(Cell);
  // Shifts the cells from the index to the tail up by one. With 3 cells and head 1, cells 1 and 2
  // move to 2 and 3, the value lands at 1, and with advance the head becomes 2.
  std::memmove(at + sizeof(Cell), at, size_t(b->tail_ptr() - at));
  b->tail += sizeof(Cell);
  std::memcpy(at, &v, sizeof(Cell));
  if (rebuild) hashtable::rebuild(table, int32_t(b->length()));
  else if (table) hashtable::put(table, reinterpret_cast<Cell*>(at));
  if (advance) series_cell::set_head(blk, int32_t(index) + 1);
}

// Each value is inserted with advance, so successive values follow one another. Inserting [a b] at
// head 0 of [x] gives [a b x] with head 2.
void insert_each(Cell* blk, const Cell* source) {
  Cell src = *source;
  int32_t n = length(&src);
  for (int32_t i = 0; i < n; i++) {
    Cell v = *cell_at(&src, head_of(&src) + i);
    insert_value(blk, &v, true, false);
  }
}

Cell* append_value(Cell* blk, const Cell* value) {
  Cell* c = append(blk, value);
  if (NodeRef table = hash_table(blk)) hashtable::put(table, c);
  return blk;
}

// The argument cell is the value; the cell just below it is the block.
Cell* append_arg() { return append_value(stack::arguments - 1, stack::arguments); }
Cell* append_top() { return append_value(stack::top - 2, stack::top - 1); }

// The block is the frame's first cell, and the value is the stack top.
uint8_t append_stack() {
  const Cell* value = stack::top - 1;
  append_value(stack::arguments, value);
  return value->type();
}

// Walks the source from its head, appending each cell to the pushed result through a local copy of
// its cell.
Cell* clone(const Cell* blk, bool deep, bool deep_any) {
  Cell src = *blk;
  int32_t count = length(&src);
  Cell* result = push_empty(count < 1 ? 1 : count);
  Cell copy = *result;
  for (int32_t i = 0; i < count; i++) {
    Cell v = *cell_at(&src, head_of(&src) + i);
    uint8_t t = v.type();
    // Blocks always count as nested; parens and the path types only with deep_any. A hash! is
    // copied as a plain cell.
    bool nested = t == T_BLOCK || (deep_any && (t == T_PAREN || (t >= T_PATH && t <= T_GET_PATH)));
    if (deep && nested) {
      Cell* inner = clone(&v, deep, deep_any);
      // The copy keeps the original cell's header but takes the clone's node, with head 0.
      uint32_t header = v.header;
      v = *inner;
      v.header = header;
      v.w1 = 0;
      stack::top--;   // drop the inner clone's stack cell; it lives on in the copy
    }
    append(&copy, &v);
  }
  // The result takes the source's type, and no other header bits.
  result->header = src.type();
  return result;
}

namespace {

// What copy_nested replaces: with a types filter, nested series, bitsets, objects,
// errors and maps of those types; without one, every nested series.
bool nested_copy_wanted(const Cell* v, const Cell* types) {
  // With a datatype! filter only the exact type matches; with a typeset!, membership decides.
  uint8_t t = v->type();
  if (!types) return series::is_series(t);
  bool copyable = series::is_series(t) || t == T_BITSET || t == T_OBJECT || t == T_ERROR ||
                  t == T_MAP;
  if (!copyable) return false;
  if (types->is(T_DATATYPE)) return types->w1 == t;
  return typeset::has(types, t);
}

}  // namespace

// The bound is re-checked against the current length each step. The filter is passed on to the
// copy action only for a deep copy.
void copy_nested(const Cell* blk, int32_t from, int32_t to, int32_t step, bool deep,
                 const Cell* types) {
  Cell series = *blk;
  Cell kinds = types ? *types : values::none;
  for (int32_t i = from; i < to && i < whole_length(&series); i += step) {
    Cell v = *cell_at(&series, i);
    if (!nested_copy_wanted(&v, types ? &kinds : nullptr)) continue;
    Cell copied;
    actions::copy_typed(&v, &copied, nullptr, deep, deep && types ? &kinds : nullptr);
    *cell_at(&series, i) = copied;   // re-read: copying allocates
  }
}

// With case_ raw symbols are compared; otherwise both sides go through symbol::resolve. Only the
// word, set-word, lit-word and get-word types can match.
const Cell* select_word(const Cell* blk, const Cell* word, bool case_) {
  auto spelling = [case_](const Cell* w) {
    uint32_t s = word_cell::symbol(w);
    return case_ ? s : symbol::resolve(s);
  };
  uint32_t wanted = spelling(word);
  int32_t n = length(blk);
  for (int32_t i = 0; i < n; i++) {
    const Cell* c = cell_at(blk, head_of(blk) + i);
    bool plain_word = c->is(T_WORD) || c->is(T_SET_WORD) || c->is(T_LIT_WORD) || c->is(T_GET_WORD);
    if (plain_word && spelling(c) == wanted)
      return i + 1 < n ? cell_at(blk, head_of(blk) + i + 1) : &values::none;
  }
  return &values::none;
}

// The first match answers; a match in the last cell answers none without searching further.
const Cell* select_compare(const Cell* blk, const Cell* value) {
  int32_t n = length(blk);
  for (int32_t i = 0; i < n; i++) {
    Cell* c = cell_at(blk, head_of(blk) + i);
    if (actions::compare_typed(c, value, C_FIND) == 0)
      return i + 1 < n ? cell_at(blk, head_of(blk) + i + 1) : &values::none;
  }
  return &values::none;
}

// On a match, the later cells shift down one. The answer tells whether the removed index was at
// most the head: with head 2, removing index 1 answers true.
bool remove_compare(Cell* blk, const Cell* value, bool from_start) {
  SeriesBuffer* b = buffer(blk);
  int32_t start = from_start ? 0 : head_of(blk);
  int32_t len = whole_length(blk);
  for (int32_t i = start; i < len; i++) {
    Cell* c = cell_at(blk, i);
    if (actions::compare_typed(c, value, C_FIND) != 0) continue;
    b = buffer(blk);   // the comparison may have run Zol code
    uint8_t* at = b->head() + size_t(i) * sizeof(Cell);
    // The byte count is from the match to the tail, less the one cell that is dropped.
    std::memmove(at, at + sizeof(Cell), size_t(b->tail_ptr() - at) - sizeof(Cell));
    b->tail -= sizeof(Cell);
    return i <= head_of(blk);
  }
  return false;
}

// A type with a compare action uses it. Otherwise different types are ordered by id, and
// same-typed cells by a byte comparison of their three data words, folded to -1, 0 or 1.
int compare_cells(const Cell* a, const Cell* b, int op) {
  if (datatype::action(a->type(), A_COMPARE)) return actions::compare_typed(a, b, op);
  if (a->type() != b->type()) return a->type() < b->type() ? -1 : 1;
  int r = std::memcmp(&a->w1, &b->w1, 3 * sizeof(uint32_t));
  return (r > 0) - (r < 0);
}

// Drops the table's entries from index to the tail, then enters them again from the current cells.
void reindex(const Cell* blk, int32_t index) {
  NodeRef table = hash_table(blk);
  if (!table) return;
  hashtable::remove_range(table, index, whole_length(blk) - index);
  hashtable::put_all(table, index, 1);
}

// The same node at the same head answers 0 at once, and C_SAME answers -1 for anything else. A
// node already on the cycle stack answers 0 only if the other one is on it too, which stops
// recursion through blocks that contain themselves.
int compare_each(const Cell* a, const Cell* b, int op) {
  if (a->w2 == b->w2 && series_cell::head(a) == series_cell::head(b)) return 0;
  if (op == C_SAME) return -1;
  if (cycles::find(a->w2)) return cycles::find(b->w2) ? 0 : -1;
  int32_t na = length(a), nb = length(b);
  bool equality = op == C_EQUAL || op == C_NOT_EQUAL || op == C_STRICT_EQUAL ||
                  op == C_WORD_CASE || op == C_WORD || op == C_FIND;
  // Under an equality code, different lengths answer 1 without walking the cells.
  if (na != nb && equality) return 1;
  if (na == 0 || nb == 0) return length_order(na, nb);
  cycles::push(a->w2);
  cycles::push(b->w2);
  int32_t n = na < nb ? na : nb;
  int result = 0;
  for (int32_t i = 0; i < n && result == 0; i++) {
    Cell x = *cell_at(a, head_of(a) + i);
    Cell y = *cell_at(b, head_of(b) + i);
    if (!comparable(x.type(), y.type())) {
      result = x.type() < y.type() ? -1 : 1;
      break;
    }
    result = compare_cells(&x, &y, op);
  }
  cycles::pop();   // once for each push, whichever way the walk ended
  cycles::pop();
  // When the common cells are equal, length decides: [1 2] against [1 2 3] answers -1.
  return result != 0 ? result : length_order(na, nb);
}

bool found_by_compare_only(uint8_t type) {
  return is_any_block(type) || type == T_OBJECT || type == T_ERROR || type == T_MAP ||
         type == T_IMAGE;
}

namespace {

// Enough of a block to tell most records apart, bounded so that a hash costs no
// more than a comparison would.
constexpr int32_t HASHED_CELLS = 16;
constexpr int HASHED_LEVELS = 3;

// Multiplies the running hash by a fixed odd constant, adds the value, and finishes with fmix32.
uint32_t mix(uint32_t h, uint32_t v) { return hashtable::fmix32(h * 0x9E3779B1u + v); }

// Coarser than equality never harms: two values that may compare equal must hash
// alike, so the classes follow what `comparable` lets compare across types.
uint32_t hash_by_content(const Cell* v, int levels) {
  // All numbers hash to one class, so 1 and 1.0 collide. All word types share the word class, so a
  // word and a set-word of one symbol collide. Other non-block types hash to their type id. Blocks
  // mix their length and at most 16 cells, and a block at depth 3 hashes to its type id alone: in
  // [a [b [c [d]]]], [d] hashes as T_BLOCK.
  uint8_t t = v->type();
  if (is_any_word(t)) return mix(T_WORD, hashtable::hash_value(v));
  if (t == T_INTEGER || t == T_FLOAT || t == T_PERCENT) return T_INTEGER;
  if (series::is_any_string(t)) return mix(t, hashtable::hash_string(v, false));
  if (!is_any_block(t) || levels == 0) return t;
  int32_t n = length(v);
  uint32_t h = mix(t, uint32_t(n));
  for (int32_t i = 0; i < n && i < HASHED_CELLS; i++)
    h = mix(h, hash_by_content(cell_at(v, head_of(v) + i), levels - 1));
  return h;
}

}  // namespace

uint32_t content_hash(const Cell* value) { return hash_by_content(value, HASHED_LEVELS); }

// The node is kept on the cycle stack while elements mold. When a budget was given, the loop stops
// once fewer than 1 characters remain, and each separator spends one.
int mold_each(const Cell* blk, Cell* buffer, const MoldOptions& how, int limit) {
  bool part_given = how.part != nullptr;
  MoldOptions element = how.element();
  Cell src = *blk;
  cycles::push(src.w2);
  int32_t n = length(&src);
  bool broken = false;
  for (int32_t i = 0; i < n; i++) {
    if (part_given && limit < 1) break;
    Cell v = *cell_at(&src, head_of(&src) + i);
    // A cell flagged for a new line starts a fresh line at the element indent. For the first cell
    // without only, this instead deepens the indent by one and remembers to close. Other cells
    // after the first get one space.
    if (!how.flat && cell::new_line(&v)) {
      if (i == 0 && !how.only) {
        element.indent++;
        broken = true;
      }
      if (!(i == 0 && how.only)) {
        string::concatenate_literal(buffer, "\n");
        limit--;
      }
      limit = mold::indent(buffer, element.indent, limit);
    } else if (i > 0) {
      string::concatenate_literal(buffer, " ");
      limit--;
    }
    limit = actions::mold_typed(&v, buffer, element, limit);
  }
  cycles::pop();
  // A block whose first cell broke the line ends with a newline at the outer indent, unless the
  // budget ran out.
  if (broken && !(part_given && limit < 1)) {
    string::concatenate_literal(buffer, "\n");
    limit = mold::indent(buffer, element.indent - 1, limit - 1);
  }
  return limit;
}

}  // namespace zol::block
