// What a loop's body can reach (see reach.h): a walk over everything the body can
// lead to, stopped by the first thing that refers to the series or could run code
// the walk cannot see through.
#include "interpreter/natives/reach.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "interpreter/natives/natives_internal.h"
#include "interpreter/trace.h"
#include "runtime/core/context.h"
#include "runtime/core/datatype.h"
#include "runtime/core/stack.h"
#include "runtime/core/words.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/series/series.h"
#include "runtime/memory/memory.h"

namespace zol::natives {
namespace {

// The natives that keep to their arguments (reach.h says what that means).
constexpr int32_t KEEPING_NATIVES[] = {
    // conditionals, loops and exits: they evaluate only the blocks they are given
    N_IF, N_UNLESS, N_EITHER, N_ANY, N_ALL, N_NOT, N_SWITCH, N_CASE, N_WHILE, N_UNTIL,
    N_LOOP, N_REPEAT, N_FOREACH, N_REMOVE_EACH, N_BREAK, N_CONTINUE, N_RETURN, N_EXIT,
    N_THROW, N_CATCH,
    // comparisons and numbers
    N_EQUAL_Q, N_NOT_EQUAL_Q, N_STRICT_EQUAL_Q, N_LESSER_Q, N_GREATER_Q,
    N_LESSER_OR_EQUAL_Q, N_GREATER_OR_EQUAL_Q, N_SAME_Q, N_NEGATIVE_Q, N_POSITIVE_Q,
    N_ZERO_Q, N_SIGN_Q, N_NAN_Q, N_MAX, N_MIN, N_MOD, N_MODULO, N_SUM, N_SHIFT, N_SINE,
    N_COSINE, N_TANGENT, N_ARCSINE, N_ARCCOSINE, N_ARCTANGENT, N_ARCTANGENT2, N_LOG_2,
    N_LOG_10, N_LOG_E, N_EXP, N_SQUARE_ROOT,
    // series, sets and text
    N_EMPTY_Q, N_FIRST, N_SECOND, N_THIRD, N_FOURTH, N_FIFTH, N_LAST, N_UNION,
    N_INTERSECT, N_UNIQUE, N_DIFFERENCE, N_EXCLUDE, N_UPPERCASE, N_LOWERCASE,
    N_TO_INTEGER, N_TO_FLOAT, N_TO_STRING, N_TO_CHAR, N_TO_LOGIC,
};

// The actions that keep to their arguments: every action but the makers and
// converters (make, to), reflect, the path slots and the port actions, whose
// datatypes may run code of their own.
constexpr int32_t KEEPING_ACTIONS[] = {
    A_RANDOM, A_FORM, A_MOLD, A_COMPARE, A_ABSOLUTE, A_ADD, A_DIVIDE, A_MULTIPLY,
    A_NEGATE, A_POWER, A_REMAINDER, A_ROUND, A_SUBTRACT, A_EVEN_Q, A_ODD_Q, A_AND_T,
    A_COMPLEMENT, A_OR_T, A_XOR_T, A_APPEND, A_AT, A_BACK, A_CHANGE, A_CLEAR, A_COPY,
    A_FIND, A_HEAD, A_HEAD_Q, A_INDEX_Q, A_INSERT, A_LENGTH_Q, A_MOVE, A_NEXT, A_PICK,
    A_POKE, A_PUT, A_REMOVE, A_REVERSE, A_SELECT, A_SORT, A_SKIP, A_SWAP, A_TAIL,
    A_TAIL_Q, A_TAKE, A_TRIM,
};

// Indexes (1-based, natives' or actions') of a list, as a table.
template <size_t N>
constexpr std::array<bool, 256> index_table(const int32_t (&list)[N]) {
  std::array<bool, 256> t{};
  for (int32_t i : list) t[size_t(i)] = true;
  return t;
}
constexpr std::array<bool, 256> keeping_natives = index_table(KEEPING_NATIVES);
constexpr std::array<bool, 256> keeping_actions = index_table(KEEPING_ACTIONS);

// What a value can lead to, by its datatype.
enum class Kind : uint8_t {
  INERT,      // refers to nothing: numbers, characters, dates, datatypes, issues, ...
  CELLS,      // a series of cells (lists, paths, hash!, a map's entries): each cell
  UNITS,      // a series of units that are no cells (texts, binaries, vectors,
              // bitsets): the series itself
  WORD,       // a word of any kind: its binding and the value it has now
  CALLABLE,   // native!, action!, op!, routine!: known to keep to their arguments?
  FUNCTION,   // function!: its body
  OBJECT,     // an object without change handlers: its fields' values
  OPAQUE,     // anything else: errors, ports, handles, events, images (whose pixel
              // store is owned apart) and the runtime's own cells
};

constexpr std::array<Kind, 256> make_kinds() {
  std::array<Kind, 256> t{};
  for (Kind& k : t) k = Kind::OPAQUE;
  for (uint8_t id : {T_EMPTY, T_DATATYPE, T_UNSET, T_NONE, T_LOGIC, T_CHAR, T_INTEGER, T_FLOAT,
                     T_ISSUE, T_TYPESET, T_PAIR, T_PERCENT, T_TUPLE, T_TIME, T_DATE, T_MONEY,
                     T_POINT2D, T_POINT3D})
    t[id] = Kind::INERT;
  for (uint8_t id : {T_BLOCK, T_PAREN, T_PATH, T_LIT_PATH, T_SET_PATH, T_GET_PATH, T_HASH, T_MAP})
    t[id] = Kind::CELLS;
  for (uint8_t id : {T_STRING, T_FILE, T_URL, T_TAG, T_EMAIL, T_REF, T_BINARY, T_VECTOR, T_BITSET})
    t[id] = Kind::UNITS;
  for (uint8_t id : {T_WORD, T_SET_WORD, T_LIT_WORD, T_GET_WORD, T_REFINEMENT}) t[id] = Kind::WORD;
  for (uint8_t id : {T_NATIVE, T_ACTION, T_OP, T_ROUTINE}) t[id] = Kind::CALLABLE;
  t[T_FUNCTION] = Kind::FUNCTION;
  t[T_OBJECT] = Kind::OBJECT;
  return t;
}
constexpr std::array<Kind, 256> kinds = make_kinds();

bool listed(const std::array<bool, 256>& table, const Cell& callable) {
  uint32_t index = native::entry_index(&callable) + 1;
  return index < table.size() && table[index];
}

bool keeps_to_arguments(const Cell& callable) {
  switch (callable.type()) {
    case T_NATIVE: return listed(keeping_natives, callable);
    case T_ACTION: return listed(keeping_actions, callable);
    case T_ROUTINE: return routine::keeps_to_arguments(&callable);
    case T_OP: {
      Cell source = native::op_source(&callable);
      return !source.is(T_OP) && !source.is(T_FUNCTION) && keeps_to_arguments(source);
    }
    default: return false;
  }
}

// Keys met, in an array of the walk's own while they are few (a body's words and
// lists), in a hash set beyond: a short loop then costs its walk no allocation.
class Seen {
 public:
  bool has(uint64_t key) const {
    for (int i = 0; i < count_; i++)
      if (few_[i] == key) return true;
    return !many_.empty() && many_.count(key) != 0;
  }
  // False when the key was there already.
  bool insert(uint64_t key) {
    if (count_ < SMALL) {
      for (int i = 0; i < count_; i++)
        if (few_[i] == key) return false;
      few_[count_++] = key;
      return true;
    }
    if (many_.empty()) many_.insert(few_.begin(), few_.end());
    return many_.insert(key).second;
  }

 private:
  static constexpr int SMALL = 32;
  std::array<uint64_t, SMALL> few_;
  int count_ = 0;
  std::unordered_set<uint64_t> many_;
};

// What waits to be looked at, the same way: an array first, a vector beyond.
template <class T>
class Queue {
 public:
  bool empty() const { return count_ == 0 && more_.empty(); }
  void push(const T& item) {
    if (count_ < SMALL) few_[count_++] = item;
    else more_.push_back(item);
  }
  T pop() {
    if (more_.empty()) return few_[--count_];
    T item = more_.back();
    more_.pop_back();
    return item;
  }

 private:
  static constexpr int SMALL = 16;
  std::array<T, SMALL> few_;
  int count_ = 0;
  std::vector<T> more_;
};

// The walk. Lists and words' values wait in a queue rather than on the native
// stack, so that deep nesting and words referring to each other cost no depth;
// each list and each word's slot is visited once.
class Walk {
 public:
  Walk(NodeRef series, int64_t budget) : series_(series), budget_(budget) {}

  // The loop's own word: set by the loop at each step, so it must not be bound
  // where a set runs code; its value now does not matter.
  bool take_loop_word(const Cell& word) {
    if (!block::is_any_word(word.type())) return true;   // the loop raises the error
    if (sets_run_code(word)) return false;
    seen_.insert(slot_key(word));
    return true;
  }

  // A word that will hold the series itself (at some position) while the code
  // runs: whatever reads it observes the series.
  bool take_series_word(const Cell& word) {
    if (!block::is_any_word(word.type())) return true;
    if (sets_run_code(word)) return false;
    series_words_.insert(slot_key(word));
    return true;
  }

  // Looks at a value; false when it may lead to the series.
  bool look(const Cell& value) {
    switch (kinds[value.type()]) {
      case Kind::INERT: return true;
      case Kind::UNITS: return plain_series(value);
      case Kind::CALLABLE: return look_at_callable(value);
      case Kind::FUNCTION: return look_at_function(value);
      case Kind::OPAQUE: return false;
      case Kind::WORD: return look_at_word(value);
      case Kind::OBJECT: return look_at_object(value);
      case Kind::CELLS: {
        if (!plain_series(value)) return false;
        NodeRef node = series_cell::node(&value);
        if (node && seen_.insert(node)) queue_.push({node, 0});
        return true;
      }
    }
    return false;
  }

  // Queues the cells of a list from an index on (the loop's series, whose values
  // the loop's words will be given).
  void queue_cells(NodeRef node, int32_t from) { queue_.push({node, from}); }

  // Looks at everything queued; false as look is.
  bool finish() {
    while (!queue_.empty()) {
      Pending next = queue_.pop();
      if (next.slot) {
        if (!look(next.value)) return false;
        continue;
      }
      const SeriesBuffer* b = memory::buffer_of(next.node);
      if (b->unit() != sizeof(Cell)) return false;
      const Cell* cells = b->cells();
      int32_t count = int32_t(b->cell_count());
      budget_ -= count;
      if (budget_ < 0) return false;
      for (int32_t i = std::max(next.from, 0); i < count; i++)
        if (kinds[cells[i].type()] != Kind::INERT && !look(cells[i])) return false;
    }
    return true;
  }

 private:
  struct Pending {
    NodeRef node = 0;     // a list to look into,
    int32_t from = 0;     // from this index on;
    bool slot = false;    // or else a word's value
    Cell value{};

    Pending() = default;
    Pending(NodeRef n, int32_t f) : node(n), from(f) {}
    explicit Pending(const Cell& v) : slot(true), value(v) {}
  };

  // A series other than the loop's, whose owner hears no edit.
  bool plain_series(const Cell& value) const {
    NodeRef node = series_cell::node(&value);
    return node != series_ && !(node && series::owned(&value));
  }

  static bool sets_run_code(const Cell& word) {
    NodeRef ctx = word_cell::context(&word);
    if (!ctx) return false;
    const Cell* record = context::read_record(ctx);
    return context::kind_in(record) == context::OBJECT &&
           !(record->header & context::STACK_VALUES) && context::has_change_handlers(ctx);
  }

  // A key no list node shares: a slot is its context and index.
  static uint64_t slot_key(const Cell& word) {
    return uint64_t(word_cell::context(&word)) << 32 | uint32_t(word_cell::index(&word)) |
           uint64_t(1) << 63;
  }

  // A function! runs its body, with its arguments and locals in a context of its
  // own: the values the caller gives it (which the walk has looked at, or the
  // caller made) and those its body makes. What a call can reach is what its body
  // can, so the body is looked at as a list is, and the functions it calls in turn.
  // Its words bound to its context hold nothing while it does not run, and while
  // it runs (the loop inside it, or a call of it inside the loop) what they hold
  // now is looked at as any word's value.
  bool look_at_function(const Cell& function) {
    const Cell* body = function::read_more(&function, function::MORE_BODY);
    return !body->is(T_BLOCK) || look(*body);
  }

  // An operator made from a function is the function.
  bool look_at_callable(const Cell& callable) {
    if (callable.is(T_OP) && native::op_kind(&callable) == T_FUNCTION)
      return look_at_function(native::op_source(&callable));
    return keeps_to_arguments(callable);
  }

  // An object's fields are looked at as a list's cells are; one whose fields are
  // heard when set (on-change*) or edited (on-deep-change*) may run code.
  bool look_at_object(const Cell& object) {
    NodeRef ctx = object::context_of(&object);
    const Cell* record = context::read_record(ctx);
    if (context::has_change_handlers(ctx) || (record->header & context::FIELDS_OWNED) ||
        (record->header & context::STACK_VALUES))
      return false;
    NodeRef values = context::values_in(record);
    if (values && seen_.insert(values)) queue_.push({values, 0});
    return true;
  }

  bool look_at_word(const Cell& word) {
    if (sets_run_code(word)) return false;
    NodeRef ctx = word_cell::context(&word);
    int32_t index = word_cell::index(&word);
    if (!ctx) return true;
    if (index < 0) return word_cell::symbol(&word) != words::self;   // self: the object
    if (series_words_.has(slot_key(word))) return false;
    if (!seen_.insert(slot_key(word))) return true;
    budget_--;
    const Cell* record = context::read_record(ctx);
    if (!context::values_in(record)) return true;   // a function not running
    if (record->header & context::STACK_VALUES) {
      queue_.push(Pending(stack::bottom[context::values_in(record) - 1 + index]));
      return true;
    }
    const SeriesBuffer* values = memory::buffer_of(context::values_in(record));
    if (uint32_t(index) >= values->cell_count()) return false;   // not a slot it has
    queue_.push(Pending(values->cells()[index]));
    return true;
  }

  NodeRef series_;
  int64_t budget_;
  Seen seen_;           // list nodes and word slots
  Seen series_words_;   // word slots that will hold the series
  Queue<Pending> queue_;
};

// The cells a walk may look at: a few thousand for any loop, and more for a longer
// series, whose removals in place would cost more.
constexpr int64_t BUDGET_BASE = 4096, BUDGET_PER_VALUE = 64;

Walk walk_for(const Cell& series) {
  return Walk(series_cell::node(&series),
              BUDGET_BASE + BUDGET_PER_VALUE * int64_t(series::buffer_length(&series)));
}

// Words given the series' values: their slots are set as the code runs, and the
// values they get are looked at as the code's own.
bool take_value_words(Walk& walk, const Cell& series, std::span<const Cell> words) {
  for (const Cell& word : words)
    if (!walk.take_loop_word(word)) return false;
  if (!words.empty() && block::is_any_block(series.type()))
    walk.queue_cells(series_cell::node(&series), series_cell::head(&series));
  return true;
}

}  // namespace

bool body_may_observe(const Cell& body, const Cell& words, const Cell& series) {
  if (trace::events_on() || trace::saved_tracing) return true;
  Walk walk = walk_for(series);
  if (words.is(T_BLOCK)) {
    // The loop reads its words from the block at each step.
    if (series_cell::node(&words) == series_cell::node(&series)) return true;
    const SeriesBuffer* b = memory::buffer_of(series_cell::node(&words));
    const Cell* cells = b->cells() + std::max(series_cell::head(&words), 0);
    int32_t count = std::max(int32_t(b->cell_count()) - series_cell::head(&words), 0);
    if (!take_value_words(walk, series, {cells, size_t(count)})) return true;
  } else if (!take_value_words(walk, series, {&words, 1})) {
    return true;
  }
  return !walk.look(body) || !walk.finish();
}

bool code_may_observe(const Cell& series, const CodeAround& code) {
  if (trace::events_on() || trace::saved_tracing) return true;
  Walk walk = walk_for(series);
  for (const Cell& word : code.position_words)
    if (!walk.take_series_word(word)) return true;
  if (!take_value_words(walk, series, code.value_words)) return true;
  for (const Cell& c : code.code)
    if (!walk.look(c)) return true;
  return !walk.finish();
}

}  // namespace zol::natives
