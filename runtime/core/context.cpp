// Contexts (see context.h) and the context! datatype.
#include "runtime/core/context.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>

#include "runtime/core/stack.h"
#include "runtime/collector/collector.h"
#include "runtime/core/datatype.h"
#include "runtime/core/error.h"
#include "runtime/hashtable/hashtable.h"
#include "runtime/text/mold.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"

namespace zol::context {

NodeRef global = 0;
void (*on_change)(NodeRef, const Cell*, const Cell*, Cell*) = nullptr;

namespace {

// The global context holds every word ever interned, so it is sized like the
// symbol table (symbol.cpp) and grows with it.
constexpr int32_t GLOBAL_SIZE = 3000;

bool is_binding_word(uint8_t t) {
  return t == T_WORD || t == T_SET_WORD || t == T_LIT_WORD || t == T_GET_WORD || t == T_REFINEMENT;
}

bool is_block_like(uint8_t t) {
  return t == T_BLOCK || t == T_PAREN || t == T_PATH || t == T_LIT_PATH || t == T_SET_PATH ||
         t == T_GET_PATH || t == T_HASH;
}

// The value slot that the word-list entry at `position` names.
int32_t slot_of(NodeRef ctx, int32_t position) { return word_cell::index(get_word(ctx, position)); }

void append_value(NodeRef ctx, const Cell* value) {
  const Cell* rec = record_of(ctx);
  if (rec->header & STACK_VALUES || rec->w2 == 0) return;
  Cell copy = *value;
  *memory::alloc_tail_cell(rec->w2) = copy;
}

// The canonical symbols a context may hold, as one bit each in a table eight times
// the size of its word list (one in eight misses passes), numbered by the symbol
// itself. Binding a block looks a word up only when its bit is set: most words of a
// function's body or an object's spec name none of its words, and a hash probe
// costs many times this test. A context larger than the table (the global one)
// passes every word: its words are most of what is bound to it.
class SymbolFilter {
 public:
  static constexpr uint32_t MAX_BITS = 8192;

  explicit SymbolFilter(NodeRef ctx) {
    const SeriesBuffer& list = std::as_const(*get_words(ctx));
    uint32_t bits = 64;
    while (bits < list.length() * 8 && bits < MAX_BITS) bits *= 2;
    if (list.length() * 8 > bits) {
      std::fill(std::begin(bits_), std::end(bits_), ~uint64_t(0));
      return;
    }
    // Only the words the mask reaches are read: a small context clears one or two
    // of them, not the whole table, which a function or object made in a loop
    // paid at every bind.
    std::fill(bits_, bits_ + bits / 64, uint64_t(0));
    mask_ = bits - 1;
    for (const Cell* w = list.cells(); w < list.cell_tail(); w++) {
      uint32_t at = symbol::resolve(word_cell::symbol(w)) & mask_;
      bits_[at >> 6] |= uint64_t(1) << (at & 63);
    }
  }
  bool may_hold(uint32_t symbol) const {
    uint32_t at = symbol::resolve(symbol) & mask_;
    return (bits_[at >> 6] >> (at & 63)) & 1;
  }

 private:
  uint32_t mask_ = MAX_BITS - 1;
  uint64_t bits_[MAX_BITS / 64];
};

// Calls on_word(cell, type) for each word of a block that binding looks at (from
// its head, nested blocks, parens and paths too, each series once). Binding
// allocates nothing, so each buffer stays where it is for its whole walk. A series
// goes on the cycle stack only when the walk enters a series inside it: a body of
// plain words (a small function's) is walked without it.
template <class OnWord>
void walk_words(NodeRef series, int32_t head, const OnWord& on_word) {
  if (!series || cycles::find(series)) return;
  bool pushed = false;
  SeriesBuffer* b = memory::buffer_of(series);
  Cell* end = b->cell_tail();
  for (Cell* c = b->cells() + (head < 0 ? 0 : head); c < end; c++) {
    uint8_t t = c->type();
    if (is_binding_word(t)) {
      on_word(c, t);
    } else if (is_block_like(t)) {
      if (!pushed) cycles::push(series);
      pushed = true;
      walk_words(series_cell::node(c), series_cell::head(c), on_word);
    }
  }
  if (pushed) cycles::pop();
}

void bind_series(NodeRef series, int32_t head, NodeRef ctx, bool self, const SymbolFilter& filter) {
  walk_words(series, head, [&](Cell* c, uint8_t t) {
    if (self && t == T_WORD && word_cell::symbol(c) == words::self) {
      c->w1 = ctx;
      c->w3 = uint32_t(-1);
    } else if (filter.may_hold(word_cell::symbol(c))) {
      bind_word(ctx, c);
    }
  });
}

void mark_global() { collector::mark_context(global); }

// The symbols a small context holds, one bit each of 64 (by the canonical symbol):
// what SymbolFilter is for a body bound to a few contexts at once, made without
// clearing its kilobyte for each.
class SymbolMask {
 public:
  SymbolMask() = default;
  explicit SymbolMask(NodeRef ctx) {
    const SeriesBuffer& list = std::as_const(*get_words(ctx));
    for (const Cell* w = list.cells(); w < list.cell_tail(); w++)
      bits_ |= bit(word_cell::symbol(w));
  }
  explicit SymbolMask(uint64_t bits) : bits_(bits) {}
  bool may_hold(uint32_t symbol) const { return (bits_ & bit(symbol)) != 0; }
  static uint64_t bit(uint32_t symbol) { return uint64_t(1) << (symbol::resolve(symbol) & 63); }

 private:
  uint64_t bits_ = 0;
};

// Whether two contexts have the same words in the same order (spelling included).
bool same_words(NodeRef a, NodeRef b) {
  const SeriesBuffer& x = std::as_const(*get_words(a));
  const SeriesBuffer& y = std::as_const(*get_words(b));
  if (&x == &y) return true;   // one list shared (make_with_words with a sibling)
  if (x.cell_count() != y.cell_count()) return false;
  for (uint32_t i = 0; i < x.cell_count(); i++)
    if (word_cell::symbol(x.cells() + i) != word_cell::symbol(y.cells() + i)) return false;
  return true;
}

struct Pass {
  NodeRef from = 0, to = 0;
  bool self = false;
  SymbolMask mask;
};

// One pass of bind_passes on one word: what bind_series does with it. A word bound
// to `from` at a slot is at that slot of `to`, whose words are from's. Answers
// whether a word not bound to `from` was bound to `to` by its symbol.
inline bool rebind_word(Cell* c, uint8_t t, const Pass& p) {
  if (p.self && t == T_WORD && word_cell::symbol(c) == words::self) {
    c->w1 = p.to;
    c->w3 = uint32_t(-1);
  } else if (p.from && c->w1 == p.from && int32_t(c->w3) >= 0) {
    c->w1 = p.to;
  } else if (p.mask.may_hold(word_cell::symbol(c))) {
    return bind_word(p.to, c) >= 0;
  }
  return false;
}

}  // namespace

Cell* values_base(NodeRef ctx) {
  const Cell* rec = record_of(ctx);
  if (rec->w2 == 0) return nullptr;
  if (rec->header & STACK_VALUES) return stack::bottom + (rec->w2 - 1);
  return memory::buffer_of(rec->w2)->cells();
}

void init() {
  datatype::register_type(T_CONTEXT, 0, "context!", datatype::make_row(nullptr, {}));
}

uint32_t global_generation = 0;

void init_global() {
  global = create(GLOBAL_SIZE, false, false, 0, 0);
  global_generation++;
  collector::keep(mark_global);
}

NodeRef word_table(NodeRef ctx) {
  ZOL_ASSERT(!(record_of(ctx)->header & LIST_ONLY));
  return record_of(ctx)->w1;
}

NodeRef create(int32_t size, bool on_stack, bool renewed_flag, NodeRef source, int kind) {
  if (size <= 0) size = 1;
  NodeRef ctx = memory::alloc_unset_cells(2);
  memory::buffer_of(ctx)->tail = 2 * sizeof(Cell);
  NodeRef values = on_stack ? 0 : memory::alloc_unset_cells(size);
  uint32_t header = T_CONTEXT | uint32_t(kind & 3) << KIND_SHIFT;
  NodeRef words;
  if (source && (read_record(source)->header & LIST_ONLY)) {
    words = memory::copy_series(get_words(source));
    header |= LIST_ONLY;
  } else if (source) {
    NodeRef list = memory::copy_series(get_words(source));
    words = hashtable::copy(word_table(source), list);
  } else if (size <= SMALL_WORDS) {
    words = memory::alloc_cells(size);
    header |= LIST_ONLY;
  } else {
    words = hashtable::init(size, 0, hashtable::K_SYMBOL);
  }
  if (on_stack) header |= STACK_VALUES;
  if (renewed_flag) header |= RENEWED;
  uint32_t layout = source ? read_record(source)->w3 : 0;   // its words are the source's
  cell::set(memory::buffer_of(ctx)->cells(), header, words, values, layout);   // the new record
  return ctx;
}

NodeRef make_from_spec(const Cell* spec, bool on_stack, bool renewed_flag, NodeRef source, int kind) {
  NodeRef series = series_cell::node(spec);
  int32_t head = series_cell::head(spec) < 0 ? 0 : series_cell::head(spec);
  int32_t length = int32_t(memory::buffer_of(series)->length());
  NodeRef ctx = create(length - head, on_stack, renewed_flag, source, kind);
  for (int32_t i = head; i < length; i++) {
    const Cell* c = memory::buffer_of(series)->cells() + i;
    if (c->is(T_WORD) || c->is(T_GET_WORD) || c->is(T_LIT_WORD) || c->is(T_REFINEMENT))
      find_or_add(ctx, word_cell::symbol(c), true, nullptr);
  }
  // The values block was made with every cell unset and room for every word.
  if (!on_stack) memory::buffer_of(record_of(ctx)->w2)->tail = get_words(ctx)->length() * sizeof(Cell);
  return ctx;
}

namespace {
// Whether a context's word list may be shared by another made from its words: a
// small list with the values on the stack, as make_with_words makes it.
bool list_shareable(NodeRef ctx) {
  const Cell* rec = read_record(ctx);
  constexpr uint32_t SHARED = LIST_ONLY | STACK_VALUES;
  return (rec->header & (SHARED | RENEWED)) == SHARED && kind_in(rec) == 0;
}
}  // namespace

NodeRef make_with_words(const uint32_t* symbols, int32_t count, NodeRef sibling) {
  if (count > SMALL_WORDS) {
    NodeRef ctx = create(count, true, false, 0, 0);
    for (int32_t i = 0; i < count; i++) find_or_add(ctx, symbols[i], true, nullptr);
    return ctx;
  }
  uint64_t cycle = collector::cycles();
  NodeRef ctx = memory::alloc_unset_cells(2);
  memory::buffer_of(ctx)->tail = 2 * sizeof(Cell);
  if (sibling && collector::cycles() == cycle && list_shareable(sibling)) {
    Cell rec = *read_record(sibling);   // its words, its layout
    cell::set(memory::buffer_of(ctx)->cells(), rec.header, rec.w1, 0, rec.w3);
    return ctx;
  }
  NodeRef list = memory::alloc_cells(count > 0 ? count : 1);
  SeriesBuffer* b = memory::buffer_of(list);
  Cell* words = b->cells();
  for (int32_t i = 0; i < count; i++) cell::set(words + i, T_WORD, ctx, symbols[i], uint32_t(i));
  b->tail = b->offset + uint32_t(count) * sizeof(Cell);
  cell::set(memory::buffer_of(ctx)->cells(), T_CONTEXT | LIST_ONLY | STACK_VALUES, list, 0, 0);
  return ctx;
}

NodeRef renew(Cell* object, int kind) {
  binding::bump();   // the object's fields get other slots
  NodeRef old = object->w1;
  int32_t n = int32_t(get_words(old)->length());
  uint32_t header = record_of(old)->header;
  NodeRef ctx = create(n, header & STACK_VALUES, header & RENEWED, old, kind);
  SeriesBuffer* list = get_words(ctx);
  for (Cell* w = list->cells(); w < list->cell_tail(); w++) w->w1 = ctx;
  object->w1 = ctx;
  return ctx;
}

NodeRef create_sharing_words(NodeRef source) {
  NodeRef ctx = memory::alloc_unset_cells(2);
  memory::buffer_of(ctx)->tail = 2 * sizeof(Cell);
  NodeRef values = memory::copy_series(memory::buffer_of(record_of(source)->w2));
  Cell rec = *record_of(source);
  cell::set(memory::buffer_of(ctx)->cells(), rec.header, rec.w1, values, 0);   // the new record
  return ctx;
}

namespace {

bool list_only(NodeRef ctx) { return (read_record(ctx)->header & LIST_ONLY) != 0; }

// A word list without a table, searched in order: first for the symbol itself (the
// common case, one compare a word), then for a case variant.
int32_t find_in_list(NodeRef ctx, uint32_t symbol, bool ignore_case) {
  const SeriesBuffer& list = std::as_const(*get_words(ctx));
  const Cell* words = list.cells();
  int32_t n = int32_t(list.length());
  for (int32_t i = 0; i < n; i++)
    if (word_cell::symbol(words + i) == symbol) return i;
  if (!ignore_case) return -1;
  uint32_t key = symbol::resolve(symbol);
  for (int32_t i = 0; i < n; i++)
    if (symbol::resolve(word_cell::symbol(words + i)) == key) return i;
  return -1;
}

// A list that has no room for another word gets its table, over the same list.
void outgrow_list(NodeRef ctx) {
  NodeRef words = read_record(ctx)->w1;
  NodeRef table = hashtable::init(SMALL_WORDS * 2, words, hashtable::K_SYMBOL);
  Cell* rec = record_of(ctx);
  rec->w1 = table;
  rec->header &= ~LIST_ONLY;
}

}  // namespace

uint32_t known_layout(NodeRef ctx) {
  const Cell* rec = read_record(ctx);
  uint32_t count = std::as_const(*get_words(ctx)).cell_count();
  return rec->w3 && (rec->w3 & LAYOUT_WORDS) == count ? rec->w3 : 0;
}

uint32_t find_layout(NodeRef ctx) {
  uint32_t count = get_words(ctx)->cell_count();
  if (count > LAYOUT_WORDS) return 0;
  if (uint32_t known = known_layout(ctx)) return known;
  // The symbols in order, interned: layouts are numbered from 1 in the order met.
  static std::unordered_map<std::string, uint32_t> layouts;
  const SeriesBuffer& list = std::as_const(*get_words(ctx));
  std::string key;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t symbol = word_cell::symbol(list.cells() + i);
    key.append(reinterpret_cast<const char*>(&symbol), sizeof symbol);
  }
  auto [at, made] = layouts.try_emplace(std::move(key), uint32_t(layouts.size() + 1));
  if (at->second > UINT32_MAX >> 12) return 0;   // no number left for it
  uint32_t layout = at->second << 12 | count;
  record_of(ctx)->w3 = layout;
  return layout;
}

int32_t find_word(NodeRef ctx, uint32_t symbol, bool ignore_case) {
  if (list_only(ctx)) return find_in_list(ctx, symbol, ignore_case);
  return hashtable::find_symbol(word_table(ctx), symbol, ignore_case, nullptr, 0);
}

int32_t find_or_add(NodeRef ctx, uint32_t symbol, bool ignore_case, int32_t* out) {
  if (list_only(ctx)) {
    int32_t found = find_in_list(ctx, symbol, ignore_case);
    if (found >= 0) {
      if (out) *out = found;
      return found;
    }
    NodeRef words = read_record(ctx)->w1;
    int32_t index = int32_t(memory::buffer_of(words)->length());
    if (index >= SMALL_WORDS) {
      outgrow_list(ctx);
    } else {
      Cell* word = memory::alloc_tail_cell(words);
      cell::set(word, T_UNSET, ctx, symbol, uint32_t(index));
      cell::set_type(word, T_WORD);
      if (out) *out = index;
      return -1;
    }
  }
  return hashtable::find_symbol(word_table(ctx), symbol, ignore_case, out, ctx);
}

int32_t add_word(NodeRef ctx, const Cell* word) {
  int32_t index = -1;
  if (find_or_add(ctx, word_cell::symbol(word), true, &index) >= 0) return slot_of(ctx, index);
  append_value(ctx, &values::unset);
  return index;
}

namespace {

// Slot `index` of the values a context record names: on the stack, or in its values
// block (then *block names it). An armed block is reached without the mutable
// access, so its link stays; any other link goes through the barrier.
Cell* slot_of_record(const Cell* rec, int32_t index, SeriesBuffer** block) {
  if (!rec->w2) return nullptr;
  if (rec->header & STACK_VALUES) return stack::bottom + (rec->w2 - 1) + index;
  SeriesBuffer* values = *block = memory::buffer_of(rec->w2);
  if (values->link != LINK_CONTEXT_VALUES) return values->cells() + index;
  return const_cast<Cell*>(std::as_const(*values).cells()) + index;
}

}  // namespace

Cell* slot_to_read(NodeRef ctx, int32_t index) {
  SeriesBuffer* block = nullptr;
  return slot_of_record(read_record(ctx), index, &block);
}

Cell* slot_to_write(NodeRef ctx, int32_t index, const Cell* value) {
  SeriesBuffer* block = nullptr;
  Cell* slot = slot_of_record(read_record(ctx), index, &block);
  if (block) binding::note_write(block, slot, value);
  return slot;
}

void put(NodeRef ctx, const Cell* word, const Cell* value) {
  int32_t index = -1;
  Cell copy = *value;
  if (find_or_add(ctx, word_cell::symbol(word), true, &index) < 0) return append_value(ctx, &copy);
  if (Cell* slot = slot_to_write(ctx, slot_of(ctx, index), &copy)) *slot = copy;
}

Cell* put_new(NodeRef ctx, const Cell* word, const Cell* value) {
  int32_t index = -1;
  Cell copy = *value;
  if (find_or_add(ctx, word_cell::symbol(word), true, &index) >= 0) return nullptr;
  append_value(ctx, &copy);
  Cell* base = values_base(ctx);
  return base ? base + index : nullptr;
}

int32_t bind_word(NodeRef ctx, Cell* word) {
  int32_t found = find_word(ctx, word_cell::symbol(word), true);
  if (found < 0) return -1;
  word->w1 = ctx;
  word->w3 = uint32_t(slot_of(ctx, found));
  return int32_t(word->w3);
}

const Cell* bind(const Cell* block, NodeRef ctx, bool self) {
  SymbolFilter filter(ctx);
  bind_series(series_cell::node(block), series_cell::head(block), ctx, self, filter);
  return block;
}

void bind_passes(const Cell* block, const Rebinding* rebindings, int count) {
  constexpr int MOST = 4;
  ZOL_ASSERT(count > 0 && count <= MOST);
  Pass passes[MOST];
  int kept = 0;
  for (int k = 0; k < count; k++) {
    const Rebinding& r = rebindings[k];
    // No word can be bound to a context of no words, nor found there.
    if (!r.self && std::as_const(*get_words(r.to)).cell_count() == 0) continue;
    // In the global context a case variant names another word's slot: only there
    // is a word's slot not its place in the list.
    bool alike = r.from && r.from != r.to && r.from != global &&
                 (r.same_words || same_words(r.from, r.to));
    passes[kept] = Pass{alike ? r.from : 0, r.to, r.self, SymbolMask(r.to)};
    kept++;
  }
  if (kept == 0) return;
  walk_words(series_cell::node(block), series_cell::head(block), [&](Cell* c, uint8_t t) {
    for (int k = 0; k < kept; k++) rebind_word(c, t, passes[k]);
  });
}

uint64_t symbol_mask(const uint32_t* symbols, int32_t count) {
  uint64_t bits = 0;
  for (int32_t i = 0; i < count; i++) bits |= SymbolMask::bit(symbols[i]);
  return bits;
}

void move_words(const Cell* block, NodeRef from, NodeRef to, uint64_t mask) {
  ZOL_ASSERT(from != to && from != global && shares_words(from, to));
  Pass pass{from, to, false, SymbolMask(mask)};
  walk_words(series_cell::node(block), series_cell::head(block),
             [&](Cell* c, uint8_t t) { rebind_word(c, t, pass); });
}

bool move_bound_words(const Cell* block, NodeRef from, NodeRef to, uint64_t mask, bool self) {
  ZOL_ASSERT(from != to && from != global && to != global);
  Pass pass{shares_words(from, to) || same_words(from, to) ? from : 0, to, self,
            mask ? SymbolMask(mask) : SymbolMask(to)};
  bool moved_only = pass.from != 0;
  NodeRef series = series_cell::node(block);
  int32_t head = series_cell::head(block);
  if (!self) {
    walk_words(series, head, [&](Cell* c, uint8_t t) {
      if (rebind_word(c, t, pass)) moved_only = false;
    });
    return moved_only;
  }
  walk_words(series, head, [&](Cell* c, uint8_t t) {
    bool is_self = t == T_WORD && word_cell::symbol(c) == words::self;
    bool self_moved = is_self && c->w1 == from && int32_t(c->w3) == -1;
    if (rebind_word(c, t, pass) || (is_self && !self_moved)) moved_only = false;
  });
  return moved_only;
}

namespace {

// Whether a context's word list holds a word's symbol at the slot the word is
// bound to: a spec made into objects of one layout again and again has its
// set-words bound to the last of them, so each is found without a search. A word
// spelled alike elsewhere in the list, or bound to another slot, is left to the
// search (a miss here says nothing).
bool at_its_slot(const SeriesBuffer& list, const Cell* word) {
  uint32_t slot = word->w3;
  return slot < list.cell_count() && word_cell::symbol(list.cells() + slot) == word_cell::symbol(word);
}

}  // namespace

bool collect_set_words(NodeRef ctx, const Cell* block) {
  NodeRef series = series_cell::node(block);
  uint32_t before = get_words(ctx)->length();
  // Read through const access (the block keeps its link); both buffers are found
  // again after a word is added, which may allocate.
  const SeriesBuffer* spec = &std::as_const(*memory::buffer_of(series));
  const SeriesBuffer* list = &std::as_const(*get_words(ctx));
  for (int32_t i = series_cell::head(block) < 0 ? 0 : series_cell::head(block);
       i < int32_t(spec->length()); i++) {
    const Cell* c = spec->cells() + i;
    if (!c->is(T_SET_WORD) || at_its_slot(*list, c)) continue;
    Cell word = *c;
    add_word(ctx, &word);
    spec = &std::as_const(*memory::buffer_of(series));
    list = &std::as_const(*get_words(ctx));
  }
  return get_words(ctx)->length() > before;
}

Cell* get_in(const Cell* word, NodeRef ctx) {
  int32_t index = word_cell::index(word);
  if (index < 0) {
    if (word_cell::symbol(word) == words::self && word_cell::context(word))
      return record_of(word_cell::context(word)) + 1;
    fire(err::script::NO_VALUE, word);
  }
  Cell* slot = slot_to_read(ctx, index);
  if (!slot) fire(err::script::NOT_IN_CONTEXT, word);
  return slot;
}

Cell* get(const Cell* word) { return get_in(word, word_cell::context(word)); }

Cell* set_in(Cell* word, const Cell* value, NodeRef ctx, bool notify) {
  int32_t index = word_cell::index(word);
  if (index < 0) {
    int32_t found = find_word(ctx, word_cell::symbol(word), false);
    index = found >= 0 ? slot_of(ctx, found) : add_word(ctx, word);
    word->w3 = uint32_t(index);
  }
  Cell* slot = slot_to_write(ctx, index, value);
  if (!slot) fire(err::script::NOT_DEFINED, word);
  bool tracked = !values_on_stack(ctx) && kind_of(ctx) == OBJECT;
  if (!tracked) return cell::copy(value, slot);
  mark_set(ctx, index);
  if (!notify || !on_change || !has_change_handlers(ctx)) return cell::copy(value, slot);
  Cell* saved_top = stack::top;
  Cell* old = stack::push(slot);
  cell::copy(value, slot);
  on_change(ctx, word, old, slot);
  stack::top = saved_top;
  return slot;
}

void mark_set_slowly(NodeRef ctx, int32_t index) {
  const Cell* word = std::as_const(*get_words(ctx)).cells() + index;
  if (!(word->header & OWNED_SLOT)) get_word(ctx, index)->header |= OWNED_SLOT;
}

[[gnu::noinline]] Cell* set_tracked(Cell* word, const Cell* value) {
  return set_in(word, value, word_cell::context(word), true);
}

Cell* value_of(uint32_t symbol, NodeRef ctx) {
  if (values_on_stack(ctx)) ctx = global;
  return values_base(ctx) + slot_of(ctx, find_word(ctx, symbol, true));
}

Cell* global_value(uint32_t symbol) { return value_of(symbol, global); }

Cell* global_value(uint32_t symbol, GlobalHint* hint) {
  if (hint->made_for != global_generation) [[unlikely]] {
    int32_t position = find_word(global, symbol, true);
    ZOL_ASSERT(position >= 0);
    *hint = GlobalHint{slot_of(global, position), global_generation};
  }
  return values_base(global) + hint->slot;
}

void copy_global_value(uint32_t symbol, Cell* out) {
  Cell word = add_global(symbol);
  cell::copy(values_base(global) + word_cell::index(&word), out);
}

Cell* value_at(NodeRef ctx, int32_t index) { return memory::buffer_of(record_of(ctx)->w2)->cells() + index; }

void set_stack_frame(NodeRef ctx, const Cell* first_argument) {
  record_of(ctx)->w2 = first_argument ? uint32_t(first_argument - stack::bottom) + 1 : 0;
}

Cell add_global(uint32_t symbol) {
  int32_t found = find_word(global, symbol, false);
  if (found >= 0) return *get_word(global, found);
  // A case variant shares the slot of the spelling already there.
  int32_t shared = symbol::get_alias(symbol) > 0 ? find_word(global, symbol, true) : -1;
  int32_t index = -1;
  find_or_add(global, symbol, false, &index);
  append_value(global, &values::unset);
  if (shared >= 0) get_word(global, index)->w3 = uint32_t(slot_of(global, shared));
  return *get_word(global, index);
}

Cell* get_word(NodeRef ctx, int32_t index) {
  ZOL_ASSERT(index >= 0 && index < int32_t(get_words(ctx)->length()));
  return get_words(ctx)->cells() + index;
}
SeriesBuffer* get_words(NodeRef ctx) { return memory::buffer_of(get_words_node(ctx)); }

NodeRef get_words_node(NodeRef ctx) {
  if (list_only(ctx)) return read_record(ctx)->w1;
  return hashtable::record(word_table(ctx))->block;
}

}  // namespace zol::context
