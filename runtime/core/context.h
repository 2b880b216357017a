// Contexts: maps from words to value slots (the global context, objects, errors,
// function locals).
//
// A context is a node whose two-cell series holds:
//   cell 0, the record:
//     header  context!; bit 22 values on the value stack; bits 11-12 the kind
//             (2 = object: slot writes are tracked for change notification);
//             bit 24 a creation flag that renewal keeps; bit 16 the object's own
//             fields are owned (series ownership)
//     word 1  the word table: a symbol-keyed hash table whose indexed block is the
//             word list; word cell i is a word! bound here. With bit 25 set (a
//             context of at most SMALL_WORDS words), the word list itself, searched
//             in order: a small object then costs two series fewer (no table record,
//             no bucket array). The table is built over the same list when it
//             outgrows that, so no word's index ever changes. Functions made
//             from one spec may share one list (make_with_words): its words are
//             then bound to the first of them.
//     word 2  the values block (value i belongs to word i); for values on the
//             stack, 0 while the function is not running, else 1 + the position
//             of the running frame's first argument cell from the stack bottom
//     word 3  its layout as last found (layout_of), or 0
//   cell 1, the owner value (the object itself, read by `self`), whose word 3 is
//   the object's change-handler state.
// A word-list cell normally carries its own position as index; in the global
// context a case variant of an existing word carries the index of that word's
// slot instead, so that both spellings share one value.
#pragma once
#include <cstdint>
#include <utility>

#include "runtime/base/assert.h"
#include "runtime/cell/cell.h"
#include "runtime/core/binding.h"
#include "runtime/core/stack.h"
#include "runtime/memory/memory.h"

namespace zol::context {

constexpr uint32_t STACK_VALUES = 0x400000;
constexpr uint32_t RENEWED = 0x1000000;
constexpr uint32_t LIST_ONLY = 0x2000000;   // word 1 is the word list, no table
constexpr int32_t SMALL_WORDS = 8;
constexpr uint32_t FIELDS_OWNED = 0x10000;
constexpr uint32_t OWNED_SLOT = 0x2000;   // on a word of an object's word list
constexpr int KIND_SHIFT = 11;
constexpr int OBJECT = 2;

extern NodeRef global;
// Counts the global contexts made in this process (a test may start several
// runtimes): 1 for the first.
extern uint32_t global_generation;

void init();          // registers context!
void init_global();   // makes the global context (rooted)

inline Cell* record_of(NodeRef ctx) {
  Cell* record = memory::buffer_of(ctx)->cells();
  ZOL_ASSERT(record->is(T_CONTEXT));
  return record;
}
// The same for lookups: const access keeps the buffer's link (runtime/memory/memory.h).
inline const Cell* read_record(NodeRef ctx) { return std::as_const(*memory::buffer_of(ctx)).cells(); }
// The values block, or while a stack-valued context runs, 1 + its frame position;
// of a context, or of its record in hand (read by the caller's choice of access).
inline uint32_t values_in(const Cell* record) { return record->w2; }
inline void set_values_in(Cell* record, uint32_t values) { record->w2 = values; }
inline uint32_t values_word(NodeRef ctx) { return values_in(read_record(ctx)); }
inline int kind_in(const Cell* record) { return int(record->header >> KIND_SHIFT) & 3; }
inline int kind_of(NodeRef ctx) { return kind_in(read_record(ctx)); }
inline bool values_on_stack(NodeRef ctx) { return (read_record(ctx)->header & STACK_VALUES) != 0; }
// Whether an object has change handlers to tell of a set (the second record cell's w3).
inline bool handlers_in(const Cell* record) { return record[1].w3 != 0; }
inline bool has_change_handlers(NodeRef ctx) { return handlers_in(read_record(ctx)); }
NodeRef word_table(NodeRef ctx);

// A context's layout: a number that contexts with the same words in the same order
// share, 0 for one of more words than a layout counts (LAYOUT_WORDS). A code that
// found a field at an index in one object finds it at that index in any other of
// the layout. The number is kept in the record with the count of words it was found
// for: a word list only ever grows at its end, so a word added since shows at once
// in the count, and a context made from another starts with that one's number.
constexpr uint32_t LAYOUT_WORDS = 0xFFF;
uint32_t find_layout(NodeRef ctx);
// The layout a small context's record keeps, found without a call (its word list is
// word 1 itself: its count in two loads); 0 where layout_of must look further.
inline uint32_t small_layout(const Cell* rec) {
  if ((rec->header & LIST_ONLY) && rec->w3 &&
      (rec->w3 & LAYOUT_WORDS) == std::as_const(*memory::buffer_of(rec->w1)).cell_count())
    return rec->w3;
  return 0;
}
// The layout the record keeps when it still holds for the words the context has
// now, else 0: no layout is looked up.
uint32_t known_layout(NodeRef ctx);
inline uint32_t layout_of(NodeRef ctx) {
  uint32_t layout = small_layout(read_record(ctx));
  return layout ? layout : find_layout(ctx);
}

// `source`: 0, or a context whose word list the new one starts with.
NodeRef create(int32_t size, bool on_stack, bool renewed_flag, NodeRef source, int kind);
NodeRef make_from_spec(const Cell* spec, bool on_stack, bool renewed_flag, NodeRef source, int kind);
// A context of the given words (symbols, in order, no two alike ignoring case) with
// its values on the stack: what make_from_spec makes from a spec whose words are
// known already, without looking each up. `sibling`, when not 0, is a context made
// from the same words the same way (a function made again from one spec), whose word
// list the new context shares when no collection runs in this make (a cycle may
// renumber or free it): one allocation, the record, instead of two. A function's
// context never gains words and nothing writes its list, so one list serves both; its
// words name the context that made it, so a reader that hands a list word out as a
// value binds it to the context it read it through.
NodeRef make_with_words(const uint32_t* symbols, int32_t count, NodeRef sibling = 0);
NodeRef renew(Cell* object, int kind);
// A context with its own copy of the source's values that shares the source's word
// table: for contexts that never gain words (error! values), made by the
// thousand, where two allocations instead of six matter.
NodeRef create_sharing_words(NodeRef source);

// Lookup and binding. ignore_case compares alias targets of symbols.
int32_t find_word(NodeRef ctx, uint32_t symbol, bool ignore_case);
// The existing index, or -1 after adding the word (its index in *out).
int32_t find_or_add(NodeRef ctx, uint32_t symbol, bool ignore_case, int32_t* out);
// Finds the word ignoring case or adds it (with an unset value); answers its slot.
int32_t add_word(NodeRef ctx, const Cell* word);
void put(NodeRef ctx, const Cell* word, const Cell* value);
Cell* put_new(NodeRef ctx, const Cell* word, const Cell* value);
int32_t bind_word(NodeRef ctx, Cell* word);
// Binds the words of a block (from its head, nested blocks too) to ctx.
const Cell* bind(const Cell* block, NodeRef ctx, bool self);
// Binding a block to several contexts in turn, in one walk: each pass does what
// bind(block, to, self) does, in the order given. A word bound to `from` (a context
// with the same words in the same order as `to`, which a pass checks first unless
// the caller knows) moves to `to` without a lookup: a copied body whose words are
// bound to the contexts it was copied with is rebound to the copies' contexts by
// comparing nodes. A pass into a context of no words, without self, has nothing to
// do and is left out.
struct Rebinding {
  NodeRef from;   // 0: every word is looked up
  NodeRef to;
  bool self;
  bool same_words = false;   // to's words are from's (to was just copied from it)
};
void bind_passes(const Cell* block, const Rebinding* passes, int count);
// One such pass where `from` and `to` share their word list (make_with_words with a
// sibling), so that no check of their words is needed, with the mask of the words'
// symbols kept by the caller (symbol_mask): a function made again from one spec and
// body moves its body's words in a walk with no set-up.
uint64_t symbol_mask(const uint32_t* symbols, int32_t count);
inline bool shares_words(NodeRef a, NodeRef b) {
  const Cell* x = read_record(a);
  const Cell* y = read_record(b);
  return (x->header & y->header & LIST_ONLY) && x->w1 == y->w1;
}
void move_words(const Cell* block, NodeRef from, NodeRef to, uint64_t mask);
// Binds a block to `to` as bind does, a word bound to `from` moving to the same
// place of `to` by nodes when the two have the same words in the same order.
// Answers whether the binding changed no other word: what a reader that derived
// something from the block's cells for `from` needs to know to keep it for `to`.
// `mask`: the symbol_mask of to's words when the caller keeps it, else 0. With
// `self` (an object's spec), `self` is bound to `to` as bind's does; one bound to
// another context than `from` before counts as another word changed.
bool move_bound_words(const Cell* block, NodeRef from, NodeRef to, uint64_t mask,
                      bool self = false);
bool collect_set_words(NodeRef ctx, const Cell* block);

// Values.
// A word's value slot, for reading and for writing back a value that is no
// callable or op! over one that is none (a path's set on a pair or a date held in
// the slot): the only writes that keep a cached slot good (binding.h). A values
// block armed for the binding version keeps its link, so that a path on a global
// word (`find/case`, `dir/:name`) read in a loop does not move the version at each
// pass; any other link goes through the mutable access. A writer of anything
// else goes through set or slot_to_write.
Cell* get_in(const Cell* word, NodeRef ctx);
Cell* get(const Cell* word);
// The slot `index` of ctx as get_in reaches it; null when ctx has no values.
Cell* slot_to_read(NodeRef ctx, int32_t index);
Cell* set_in(Cell* word, const Cell* value, NodeRef ctx, bool notify);
// Sets a word's value; the change handler of an object hears of it. Inline: the
// common set (a bound word of a context that tracks no slot writes) is a few loads
// and a store, which a call would double.
inline Cell* set(Cell* word, const Cell* value);
Cell* value_of(uint32_t symbol, NodeRef ctx);
Cell* global_value(uint32_t symbol);
// The same through the word's value slot kept by the caller between calls: the
// code that reads a global word on every call (a typeset word, a library setting)
// skips the lookup. A global word keeps its slot for the run; the hint also names
// the global context it was found in, so that a runtime started anew looks again.
struct GlobalHint {
  int32_t slot = -1;
  uint32_t made_for = 0;   // global_generation when the slot was found
};
Cell* global_value(uint32_t symbol, GlobalHint* hint);
void copy_global_value(uint32_t symbol, Cell* out);
Cell* value_at(NodeRef ctx, int32_t index);
// The same for reading: const access keeps the values block's link.
inline const Cell* read_value_at(NodeRef ctx, int32_t index) {
  return std::as_const(*memory::buffer_of(values_word(ctx))).cells() + index;
}
// The value slots of a context, in its node or on the stack for a running
// function's frame; null when it has none (a function not running).
Cell* values_base(NodeRef ctx);
// Points a context whose values live on the stack at the running frame (0: none).
void set_stack_frame(NodeRef ctx, const Cell* first_argument);

// The word of the global context for a symbol, added when absent.
Cell add_global(uint32_t symbol);

// The word list.
Cell* get_word(NodeRef ctx, int32_t index);
SeriesBuffer* get_words(NodeRef ctx);
NodeRef get_words_node(NodeRef ctx);

// Called after a tracked slot of an object changed (the object datatype installs
// it): the context, the word, the old value and the slot now holding the new one.
extern void (*on_change)(NodeRef ctx, const Cell* word, const Cell* old_value, Cell* slot);

// --- setting a word -------------------------------------------------------------------------

// The slot `index` of ctx about to be written, null when ctx has no values (a
// function not running). A values block armed for the binding version is written
// without the mutable access (its link kept, the version bumped only for a write
// over a callee), so that a loop that counts in a global or an object's field does
// not move the version at each pass; any other link (a values block run as code)
// goes through the barrier.
Cell* slot_to_write(NodeRef ctx, int32_t index, const Cell* value);

// A slot of a values block about to be written with `value` without the mutable
// access: a block with no link, or one armed for the binding version, which keeps
// its link (a write over a callable or op! there moves the version as
// binding::moves says: a site may have cached it);
// null for any other link (a values block run as code), which the tracked path
// drops. Every callable type and op! lies above issue!, so the commonest values
// (numbers, text, blocks, words) are let through by one compare.
static_assert(T_NATIVE > T_ISSUE && T_ACTION > T_ISSUE && T_OP > T_ISSUE &&
              T_FUNCTION > T_ISSUE && T_ROUTINE > T_ISSUE);
[[gnu::always_inline]] inline Cell* block_slot_for(const SeriesBuffer* values, int32_t index,
                                                   const Cell* value) {
  Cell* slot = const_cast<Cell*>(values->cells()) + index;
  if (values->link) {
    if (values->link != LINK_CONTEXT_VALUES) return nullptr;
    if (slot->type() > T_ISSUE && binding::moves(slot, value)) [[unlikely]] binding::bump();
  }
  return slot;
}

// The slot of a bound word of a context that has its values and tracks no slot
// writes (the common case of set), about to be written with value, else null.
inline Cell* untracked_slot(const Cell* word, const Cell* value) {
  NodeRef ctx = word_cell::context(word);
  int32_t index = word_cell::index(word);
  if (!ctx || index < 0) return nullptr;
  const Cell* rec = read_record(ctx);
  // A context whose values live in a block always has it; one whose values live on
  // the stack has none while its function does not run.
  if (rec->header & STACK_VALUES)
    return rec->w2 ? stack::bottom + (rec->w2 - 1) + index : nullptr;
  if (kind_in(rec) == OBJECT) return nullptr;
  return block_slot_for(memory::buffer_of(rec->w2), index, value);
}

// Marks the word at index of an object's context as set since the object was made
// (the `changed` reflection lists such words); the word list is written only the
// first time.
void mark_set_slowly(NodeRef ctx, int32_t index);
inline void mark_set(NodeRef ctx, int32_t index) {
  const Cell* rec = read_record(ctx);
  // A small context's word list is word 1 itself: a word marked already costs a test.
  if ((rec->header & LIST_ONLY) &&
      (std::as_const(*memory::buffer_of(rec->w1)).cells()[index].header & OWNED_SLOT))
    return;
  mark_set_slowly(ctx, index);
}

// Every other set: set_in with the change handler told.
Cell* set_tracked(Cell* word, const Cell* value);

inline void write_untracked(Cell* slot, const Cell* value) {
  Cell copy = *value;   // a cell copied onto itself stays as it was
  *slot = copy;
}

inline Cell* set(Cell* word, const Cell* value) {
  Cell* slot = untracked_slot(word, value);
  if (!slot) [[unlikely]] return set_tracked(word, value);
  write_untracked(slot, value);
  return slot;
}

// set, answering whether its short path took it: then no change handler heard of
// it, so no code ran, and an evaluator's reading of its code still holds.
inline bool set_ran_no_code(Cell* word, const Cell* value) {
  Cell* slot = untracked_slot(word, value);
  if (!slot) [[unlikely]] {
    set_tracked(word, value);
    return false;
  }
  write_untracked(slot, value);
  return true;
}

// Sets one word again and again: a loop's word at every step. Where a context keeps
// its values (on the stack or in a block) and whether it tracks slot writes are
// fixed when it is made, so they are tested once, here; what a loop's body may
// change is read at every set, as set reads it: the values' place (a function's
// frame moves with its recursion, a values block with the collector) and their
// link. The word stays where it is while the setter lives, changed only by set.
class WordSetter {
 public:
  explicit WordSetter(Cell* word) : word_(word) {
    ctx_ = word_cell::context(word);
    index_ = word_cell::index(word);
    if (!ctx_ || index_ < 0) return;
    const Cell* rec = read_record(ctx_);
    if (rec->header & STACK_VALUES) way_ = ON_STACK;
    else if (kind_in(rec) != OBJECT) way_ = IN_BLOCK;
  }

  // Sets the word when its context has its values and tracks no slot writes, as
  // set does; false, having set nothing, when the word takes the tracked path.
  [[gnu::always_inline]] bool set_untracked(const Cell* value) {
    Cell* slot = slot_now(value);
    if (!slot) [[unlikely]] return false;
    write_untracked(slot, value);
    return true;
  }
  // set's tracked path: it may raise an error or call a change handler.
  void set_tracked(const Cell* value) { context::set_tracked(word_, value); }

 private:
  enum Way { TRACKED, ON_STACK, IN_BLOCK };

  // The slot as untracked_slot finds it, null for the tracked path.
  [[gnu::always_inline]] Cell* slot_now(const Cell* value) const {
    if (way_ == TRACKED) return nullptr;
    const Cell* rec = read_record(ctx_);
    if (way_ == ON_STACK) return rec->w2 ? stack::bottom + (rec->w2 - 1) + index_ : nullptr;
    return block_slot_for(memory::buffer_of(rec->w2), index_, value);   // always has its block
  }

  Cell* word_;
  NodeRef ctx_;
  int32_t index_;
  Way way_ = TRACKED;
};

}  // namespace zol::context
