// Evaluation of blocks, expressions, infix operators, calls and paths (see
// interpreter.h and eval.h).
#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime/collector/collector.h"
#include "runtime/core/actions.h"
#include "runtime/core/callback.h"
#include "interpreter/arguments.h"
#include "interpreter/eval.h"
#include "interpreter/flat/flat.h"
#include "interpreter/interpreter.h"
#include "interpreter/natives/natives.h"
#include "interpreter/prepared.h"
#include "interpreter/short_cut.h"
#include "runtime/core/stack.h"
#include "interpreter/trace.h"
#include "platform/platform.h"
#include "runtime/core/context.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/float/float.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/object.h"
#include "runtime/core/error.h"
#include "runtime/core/exits.h"
#include "runtime/core/halt.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"

namespace zol::interpreter {
namespace {

// --- the native stack ----------------------------------------------------------------------

// Deep recursion raises stack-overflow while this much native stack is left, so that
// the error can still be built and reported.
#if defined(ZOL_SANITIZE)
constexpr uintptr_t NATIVE_STACK_MARGIN = uintptr_t(2) << 20;
#else
constexpr uintptr_t NATIVE_STACK_MARGIN = uintptr_t(256) << 10;
#endif

}  // namespace

constinit thread_local uintptr_t native_stack_limit = UINTPTR_MAX;

void check_native_stack_slowly(uintptr_t here) {
  if (native_stack_limit == UINTPTR_MAX) {
    platform::StackBounds b = platform::current_stack_bounds();
    native_stack_limit = b.low + NATIVE_STACK_MARGIN;
  }
  if (here < native_stack_limit) stack::overflow();
}

namespace {

// --- values of words ------------------------------------------------------------------------

// The value slot of a bound word whose context has its values, else null. Only for
// reading: the values block is read as const, which keeps its link.
[[gnu::always_inline]] inline const Cell* bound_slot(const Cell* w) {
  NodeRef ctx = word_cell::context(w);
  int32_t index = word_cell::index(w);
  if ((ctx == 0) | (index < 0)) [[unlikely]] return nullptr;   // one branch for both
  const Cell* rec = context::read_record(ctx);
  uint32_t values = context::values_in(rec);
  if (!values) return nullptr;
  const Cell* base = (rec->header & context::STACK_VALUES)
                         ? stack::bottom + (values - 1)
                         : std::as_const(*memory::buffer_of(values)).cells();
  return base + index;
}

// --- infix operators ----------------------------------------------------------------------

}  // namespace

// The table of short_cut.h, filled once at start-up.
uint8_t operations[OPERATION_TYPES][OPERATION_INDEXES];

namespace {

void fill_operations() {
  std::memset(operations, NO_OPERATION, sizeof operations);
  for (int32_t i = 0; i < native::TABLE_SIZE; i++) {
    int code = natives::comparison_of(i + 1);
    if (code >= 0) operations[T_NATIVE][i] = uint8_t(COMPARE_BASE + code);
  }
  operations[T_ACTION][A_ADD - 1] = OP_ADD;
  operations[T_ACTION][A_SUBTRACT - 1] = OP_SUBTRACT;
  operations[T_ACTION][A_MULTIPLY - 1] = OP_MULTIPLY;
  operations[T_ACTION][A_REMAINDER - 1] = OP_REMAINDER;
  operations[T_NATIVE][natives::modulo_index() - 1] = OP_MODULO;
}

uint32_t operation_of(uint8_t kind, uint32_t index) { return fast_operation(kind, index); }

// The value an operator's right operand has before any code runs: the cell itself,
// or a bound word's value (null when the word's context has no values). A number
// takes the short cut with no call at all; a word naming a callable goes straight
// to its call.
[[gnu::always_inline]] inline const Cell* right_operand(const Cell* right) {
  return right->is(T_WORD) ? bound_slot(right) : right;
}

}  // namespace

bool short_cut(const Cell& callable, Cell* arguments) {
  if (trace::tracing) return false;
  return numeric_short_cut(fast_operation(callable.type(), native::entry_index(&callable)),
                           arguments, arguments + 1);
}

namespace {

int32_t call_infix(const Cell& callable, const Code& code, int32_t pos, const Cell& word,
                   int operation);

// The op! a cell of the code names, which applies to the value before it: the value
// of a word bound to an operator, else null.
inline const Cell* operator_named(const Cell* cell) {
  if (!cell->is(T_WORD)) return nullptr;
  const Cell* slot = bound_slot(cell);
  return slot && slot->is(T_OP) ? slot : nullptr;
}

// An operator call that takes no short cut (or any, traced): the operator at pos,
// whose value is in slot, is called with its left operand at start.
[[gnu::noinline]] int32_t infix_call(const Code& code, int32_t pos, Cell* start,
                                     const Cell* slot, const Cell* next) {
  Cell op = *slot;
  Cell name = *next;
  if (trace::tracing) [[unlikely]] {
    // The tracer runs code, which may move the block: no cell read before it is
    // used after it, and a traced run takes no short cut.
    trace::fire(trace::FETCH, &code.block, pos, &name, nullptr);
    if (exits::pending) return pos;
    stack::top = start + 1;
    return eval_code(native::op_source(&op), code, pos + 1, &name, nullptr, true);
  }
  stack::top = start + 1;
  return call_infix(native::op_source(&op), code, pos + 1, name,
                    int(native::op_operation(&op)));
}

// The operator at pos (next is its cell, slot its op! value, n the code's length as
// just read) applied to the value at start: the short cut on an operand that runs
// no code, else the op's call. Answers the position after its right operand;
// *ran_code says whether code may have run.
[[gnu::always_inline]] inline int32_t one_operator(const Code& code, int32_t pos, Cell* start,
                                                   const Cell* next, const Cell* slot, int32_t n,
                                                   bool* ran_code) {
  *ran_code = true;
  if (trace::tracing || pos + 1 >= n) return infix_call(code, pos, start, slot, next);
  stack::top = start + 1;
  const Cell* right = right_operand(next + 1);
  if (right && numeric_short_cut(int(native::op_operation(slot)), start, right)) {
    *ran_code = false;
    return pos + 2;
  }
  return infix_call(code, pos, start, slot, next);
}

// Applies the operators that follow a value (start is its stack cell) from left to
// right, *pos moving past the last one; answers the cell at *pos as the chain's
// last reading of the code found it, or null at the end (or when an exit is
// pending). That reading stays good for the caller as long as no code runs.
[[gnu::always_inline]] inline const Cell* infix_chain_at(const Code& code, int32_t* at,
                                                         Cell* start) {
  int32_t pos = *at;
  const SeriesBuffer* b = code.buffer();
  int32_t n = code.length_in(b);
  const Cell* next = nullptr;
  for (;;) {
    if (pos >= n) {
      next = nullptr;
      break;
    }
    next = b->cells() + pos;
    const Cell* slot = operator_named(next);
    if (!slot) break;
    bool ran_code;
    pos = one_operator(code, pos, start, next, slot, n, &ran_code);
    if (!ran_code) continue;   // a short cut runs no code: the reading still holds
    if (exits::pending) {
      next = nullptr;
      break;
    }
    b = code.buffer();   // the call ran code, which may have changed the block
    n = code.length_in(b);
  }
  *at = pos;
  return next;
}

// --- expressions ----------------------------------------------------------------------------

[[noreturn]] void no_value(const Cell* word) { fire(err::script::NO_VALUE, word); }

// A paren run untraced on top of the current frame (eval_paren says why), its value
// left on the stack top. The block run is inline in it, so that a paren costs one
// C++ call.
void run_paren_on_top(const Cell& paren);

// A paren leaves its value where it started. Its expressions run on top of the
// current frame: a frame of its own would only be skipped by every walk. A traced
// run keeps that frame, so that the stack depths the tracer sees stay as they were
// (only while events are on: the frame is for the tracer, not for the path).
void eval_paren(const Cell& paren) {
  if (trace::events_on()) {
    Cell name = body_word();
    stack::mark(&name, stack::H_INTERP_NATIVE);
    run_block(&paren);
    if (exits::pending) return;
    stack::unwind();
    return;
  }
  run_paren_on_top(paren);
}

// What a word's value does in a step, by the value's type: a callable is called,
// unset and op! values are errors, anything else is pushed.
enum : uint8_t { PUSHED, CALLED, NO_VALUE, AN_OP };
constexpr auto WORD_VALUE_KIND = [] {
  std::array<uint8_t, 256> kinds{};
  for (int type = 0; type < 256; type++)
    kinds[type] = is_callable(uint8_t(type)) ? CALLED : PUSHED;
  kinds[T_UNSET] = NO_VALUE;
  kinds[T_OP] = AN_OP;
  return kinds;
}();

// The value types that a step does more with than push them (words, set-words and
// parens aside).
bool is_rare(uint8_t type) {
  switch (type) {
    case T_SET_PATH: case T_GET_WORD: case T_LIT_WORD: case T_PATH: case T_GET_PATH:
    case T_LIT_PATH: case T_OP: case T_NATIVE: case T_ACTION: case T_FUNCTION: case T_ROUTINE:
    case T_ISSUE:
      return true;
    default:
      return false;
  }
}

[[gnu::always_inline]] inline int32_t call_word(const Cell& callable, const Code& code,
                                                int32_t pos, const Cell& word);

// An expression whose first cell is a word of the code that names a callable (slot
// holds its value), with no trace running: a set-word's value, an expression of a
// block run, an argument or an operator's right operand (prefix: no operator after
// it). The step full_step would take, without its dispatch and the word's second
// lookup. Answers the cell after it as expression_step does.
// call(callable, pos, word) makes the call from the copies taken here.
template <class Call>
[[gnu::always_inline]] inline Step word_call_step(const Code& code, int32_t pos, const Cell* at,
                                                  const Cell* slot, bool prefix, Call call) {
  Cell* start = stack::top;
  Cell callable = *slot;
  Cell word = *at;
  pos = call(callable, pos + 1, word);
  if (exits::leaving()) [[unlikely]] {
    if (exits::pending) return {pos, nullptr};
    trace::fire(trace::PUSH, &code.block, pos, start, nullptr);
  }
  if (prefix) return {pos, nullptr};
  const Cell* next = infix_chain_at(code, &pos, start);
  return {pos, next};
}

[[gnu::noinline]] Step called_word_value(const Code& code, int32_t pos, const Cell* at,
                                         const Cell* slot, bool prefix = false) {
  return word_call_step(code, pos, at, slot, prefix,
                        [&](const Cell& callable, int32_t from, const Cell& word) {
                          return call_word(callable, code, from, word);
                        });
}

// An expression of a block run whose first cell is a paren, with no trace running:
// the step expression_step would take (no fetch event, the paren run on top of the
// frame), without its dispatch. Answers the cell after it as expression_step does.
template <bool UNTRACED>
void run_block_as(const Cell* block, Cell* first);

[[gnu::noinline]] Step paren_expression(const Code& code, int32_t pos, const Cell* at) {
  Cell* start = stack::top;
  Cell paren = *at;
  run_block_as<true>(&paren, start);
  pos++;
  if (exits::pending) return {pos, nullptr};
  stack::top = start + 1;
  if (trace::tracing) [[unlikely]] trace::fire(trace::PUSH, &code.block, pos, start, nullptr);
  const Cell* next = infix_chain_at(code, &pos, start);
  return {pos, next};
}

// Whether the step of a cell of this type, words aside, only pushes the cell.
[[gnu::always_inline]] inline bool pushed_as_is(uint8_t type) {
  return type != T_SET_WORD && type != T_PAREN && !is_rare(type);
}

// The value a step would push for the cell at when pushing it is all the step
// would do (a value of none of the types above, a bound word holding one, or a
// bound get-word, whose value is pushed whatever it is), else null. With no trace
// running, such a step fires no event and runs no code, so its caller can push the
// value and go on to the operators itself.
[[gnu::always_inline]] inline const Cell* plain_value(const Cell* at) {
  uint8_t type = at->type();
  if (type == T_WORD) {
    const Cell* slot = bound_slot(at);
    return slot && WORD_VALUE_KIND[slot->type()] == PUSHED ? slot : nullptr;
  }
  if (type == T_GET_WORD) return bound_slot(at);   // `:v` in a body, `return :v`
  return pushed_as_is(type) ? at : nullptr;
}

// The rest of the step of an expression whose first cell at *pos holds a plain
// value (plain_value's answer): the value pushed, then its operators applied. Answers
// the cell after the expression as expression_step does.
[[gnu::always_inline]] inline const Cell* plain_expression(const Code& code, int32_t* pos,
                                                           const Cell* plain) {
  Cell* start = stack::push(plain);
  ++*pos;
  return infix_chain_at(code, pos, start);
}

// A set-word's step without its fetch and push events: the position after its
// value and, when no code can have run since the value's operator chain last read
// the code (its first step and the set took the short paths below, untraced), the
// cell that reading found (null at the end), read true; otherwise read is false
// and the caller reads the code again.
struct SetStep {
  int32_t pos;
  const Cell* next;
  bool read;
};

[[gnu::always_inline]] inline SetStep set_word_step(const Code& code, int32_t pos, Cell word) {
  const Cell* at = code.peek(pos);
  if (!at) fire(err::script::NEED_VALUE, &word);
  // The value's first step, when no trace runs and it only pushes a value: the
  // operators follow at once.
  uint8_t type = at->type();
  const Cell* slot;
  const Cell* next = nullptr;
  bool read = false;
  if (trace::tracing) [[unlikely]] {
    pos = expression_at(code, pos, at, false);
  } else if (type == T_WORD && (slot = bound_slot(at))) {
    uint8_t kind = WORD_VALUE_KIND[slot->type()];
    if (kind == PUSHED) {
      next = plain_expression(code, &pos, slot);
      read = true;
    } else if (kind == CALLED) {
      Step step = called_word_value(code, pos, at, slot);
      pos = step.pos;
      next = step.next;
      read = true;
    } else {
      pos = expression_at(code, pos, at, false);
    }
  } else if (type != T_WORD && pushed_as_is(type)) {
    next = plain_expression(code, &pos, at);
    read = true;
  } else {
    pos = expression_at(code, pos, at, false);
  }
  Cell* value = stack::top - 1;
  if (exits::leaving()) [[unlikely]] {
    if (exits::pending) return {pos, nullptr, false};
    if (value->is(T_UNSET)) fire(err::script::NEED_VALUE, &word);
    // The set event's tracer runs code.
    if (trace::event_leaves(trace::SET, &code.block, pos, value, &word)) return {pos, nullptr, false};
    context::set(&word, value);
    return {pos, nullptr, false};
  }
  if (value->is(T_UNSET)) fire(err::script::NEED_VALUE, &word);
  // A tracked set tells the change handler, which runs code.
  if (!context::set_ran_no_code(&word, value)) read = false;
  return {pos, next, read};
}

int32_t set_word(const Code& code, int32_t pos, Cell word) {
  return set_word_step(code, pos, word).pos;
}

bool set_field_by_hint(const Cell& path, const Cell* value);

int32_t set_path(const Code& code, int32_t pos, const Cell& path) {
  if (pos >= code.length()) fire(err::script::NEED_VALUE, &path);
  Cell* value = stack::top;
  pos = expression(code, pos, false);
  if (exits::pending) return pos;
  finish_set_path(path, code, pos, value);
  return pos;
}

bool is_system_word(const Cell* issue) {
  uint32_t s = symbol::resolve(word_cell::symbol(issue));
  return s == symbol::resolve(words::system_) ||
         s == symbol::resolve(words::system_global);
}

int32_t word_expression(const Code& code, int32_t pos, const Cell& word) {
  const Cell* slot = bound_slot(&word);
  if (!slot) slot = word_value(&word);
  // Tests rather than a switch: a jump table's one indirect branch, shared by
  // every word, mispredicts as words alternate between values and callables.
  // One load from a table by type tells the three cases apart.
  uint8_t kind = WORD_VALUE_KIND[slot->type()];
  if (kind == CALLED) {
    Cell callable = *slot;
    return call_word(callable, code, pos, word);
  }
  if (kind != PUSHED) [[unlikely]] {
    if (kind == NO_VALUE) no_value(&word);
    fire(err::script::NO_OP_ARG, &word);
  }
  stack::push(slot);
  return pos;
}

}  // namespace

// --- shared helpers -----------------------------------------------------------------------

Code code_of(const Cell* block) { return Code{*block, block->w2}; }

// Past the cell at pos, the code reads an empty buffer of its own, so every reading
// beyond it finds the end without the general code testing a bound. The cell is read
// after the allocation, which may move the block's buffer.
int32_t lone_expression(const Code& code, int32_t pos) {
  Code alone{code.block, memory::alloc_cells(1)};
  return expression_at(alone, pos, code.at(pos), true);
}

// The slot may be written (a path set on a word's value), so it comes through the
// context's own, mutable access.
Cell* word_value(const Cell* word) {
  if (!word_cell::context(word)) no_value(word);
  return context::get(word);
}

Cell body_word() { return Cell{T_WORD, 0, stack::body_symbol, 0xFFFFFFFFu}; }
Cell anon_word() { return Cell{T_WORD, 0, stack::anon_symbol, 0xFFFFFFFFu}; }

namespace {

// --- calls and reads through an object's field ----------------------------------------------

// Where a path of the code last found its object's field: the field's word
// (its symbol), the object's context, the field's slot index there and the
// collector's cycle count at the time. A context's words keep their indexes for
// its whole life (words are only ever added after the last), and a context keeps
// its node between collections, so the index holds while the symbol, the context
// and the cycle count are the same; a collection, which may renumber and reuse
// nodes, drops every hint at once. The table is indexed by the path's node: two
// paths that share an entry only take turns at filling it.
struct FieldHint {
  uint64_t cycle = 0;
  NodeRef path = 0;
  uint32_t symbol = 0;
  NodeRef context = 0;
  int32_t index = -1;
};
constexpr int FIELD_HINT_BITS = 8;
FieldHint field_hints[1 << FIELD_HINT_BITS];

FieldHint& field_hint_for(NodeRef path) {
  return field_hints[(path * 0x9E3779B1u) >> (32 - FIELD_HINT_BITS)];
}

// The slot index of a field (a word) in an object's context, -1 when it has none:
// found as the object's path action finds it.
int32_t field_index(NodeRef ctx, const Cell* field) {
  int32_t found = context::find_word(ctx, word_cell::symbol(field), true);
  return found < 0 ? -1 : word_cell::index(context::get_word(ctx, found));
}

[[noreturn, gnu::cold]] void stale_field_hint(const Cell* field) {
  std::fprintf(stderr, "zol: verify: a field hint names another slot than the lookup for %s\n",
               symbol::get_c_string(word_cell::symbol(field)));
  std::abort();
}

// The slot of an object's field named in the path whose node is path, through
// the path's hint, its index in *at; null when the field is missing or the
// context keeps no values block. Verify mode looks every hint up again and stops
// at a difference.
[[gnu::always_inline]] inline const Cell* field_slot(NodeRef path, NodeRef ctx, const Cell* field,
                                                   int32_t* at) {
  const Cell* record = context::read_record(ctx);
  uint32_t values = context::values_in(record);
  if ((record->header & context::STACK_VALUES) || !values) return nullptr;
  FieldHint& hint = field_hint_for(path);
  uint64_t cycle = collector::cycles();
  uint32_t symbol = word_cell::symbol(field);
  int32_t index = hint.index;
  if (hint.context != ctx || hint.symbol != symbol || hint.cycle != cycle ||
      hint.path != path) [[unlikely]] {
    index = field_index(ctx, field);
    if (index < 0) return nullptr;
    hint = FieldHint{cycle, path, symbol, ctx, index};
  } else if (__builtin_expect(prepared::verify, false) && field_index(ctx, field) != index) {
    stale_field_hint(field);
  }
  const SeriesBuffer* b = memory::buffer_of(values);
  if (index >= int32_t(b->cell_count())) return nullptr;
  *at = index;
  return b->cells() + index;
}

// An object's field named by a path of two words (`o/add`, `o/v`, `o/v:`) whose
// first word names the object, found through the path's hint: its slot, else null
// (a path of another shape, or a field the hint does not find), for the general
// path to take. The field's word is the path's second cell, the object's context
// and the field's index go to *field, with the field's word as the path holds
// it (good until code runs).
struct ObjectField {
  const Cell* name;
  NodeRef context;
  int32_t index;
};

[[gnu::always_inline]] inline const Cell* object_field(const Cell& path, ObjectField* field) {
  NodeRef node = series_cell::node(&path);
  const SeriesBuffer* b = memory::buffer_of(node);
  int32_t head = series_cell::head(&path);
  if (head < 0 || head + 2 != int32_t(b->cell_count())) return nullptr;
  const Cell* first = b->cells() + head;
  const Cell* name = first + 1;
  if (!first->is(T_WORD) || !name->is(T_WORD)) return nullptr;
  const Cell* object = bound_slot(first);
  if (!object || !object->is(T_OBJECT)) return nullptr;
  field->name = name;
  field->context = object::context_of(object);
  return field_slot(node, field->context, name, &field->index);
}

// A set-path of two words whose first names an object with no change handler
// (`o/v: x`), with no trace running: the field is found through the path's hint
// and set as the object's path action sets it (context::set_in without a
// handler to tell: the word marked as set, the value copied), answering true. No
// code runs in such a set. Anything else (a handler to tell, a field named in
// another case, an unset value, which the path action refuses) answers false for
// eval_path.
bool set_field_by_hint(const Cell& path, const Cell* value) {
  if (trace::tracing) return false;
  ObjectField field;
  if (!object_field(path, &field)) return false;
  return set_field_quietly(field.context, field.index, *field.name, value);
}

// A path of two words whose first names an object (`o/add`, `o/v`), with no trace
// running: the field comes through its hint; a function there is called as a call
// named by a word is, the field's word naming its frame, and any other value
// (unset and op! aside) is pushed. Anything else goes to eval_path, which also
// raises the errors.
int32_t path_expression(const Code& code, int32_t pos, const Cell& path) {
  if (trace::tracing) return eval_path(path, code, pos, false, false, nullptr);
  ObjectField field;
  const Cell* slot = object_field(path, &field);
  uint8_t kind = slot ? WORD_VALUE_KIND[slot->type()] : uint8_t(NO_VALUE);
  if (kind == CALLED) {
    Cell callable = *slot;
    Cell name = *field.name;
    return call_word(callable, code, pos, name);
  }
  if (kind == PUSHED) {
    stack::push(slot);
    return pos;
  }
  return eval_path(path, code, pos, false, false, nullptr);
}

// The value types that take more than a push or a word lookup: kept out of the
// common evaluation step so that it stays small.
[[gnu::noinline]] int32_t rare_expression(const Code& code, int32_t pos, Cell v) {
  switch (v.type()) {
    case T_SET_PATH: return set_path(code, pos, v);
    case T_GET_WORD: stack::push(word_value(&v)); return pos;
    case T_LIT_WORD: cell::set_type(&v, T_WORD); stack::push(&v); return pos;
    case T_PATH: return path_expression(code, pos, v);
    case T_GET_PATH: return eval_path(v, code, pos, false, true, nullptr);
    case T_LIT_PATH: cell::set_type(&v, T_PATH); v.w3 = 0; stack::push(&v); return pos;
    case T_OP: fire(err::internal::NOT_DONE);
    case T_NATIVE: case T_ACTION: case T_FUNCTION: case T_ROUTINE: {
      Cell name = anon_word();
      return eval_code(v, code, pos, &name, nullptr, false);
    }
    case T_ISSUE:
      if (pos < code.length() && code.at(pos)->is(T_BLOCK) && is_system_word(&v))
        fire(err::internal::ZOL_SYSTEM, &v);
      stack::push(&v);
      return pos;
    default: stack::push(&v); return pos;
  }
}

}  // namespace

namespace {

// Any step: the cell is copied before any code runs, the fetch and push events are
// fired, and the operators after the value are applied unless prefix.
[[gnu::noinline]] Step full_step(const Code& code, int32_t pos, const Cell* at, bool prefix) {
  Cell* start = stack::top;
  Cell v = *at;
  if (trace::event_leaves(trace::FETCH, &code.block, pos, &v)) return {pos, nullptr};
  pos++;
  uint8_t type = v.type();
  if (type == T_WORD) pos = word_expression(code, pos, v);
  else if (type == T_SET_WORD) pos = set_word(code, pos, v);
  else if (type == T_PAREN) eval_paren(v);
  else if (!is_rare(type)) stack::push(&v);
  else pos = rare_expression(code, pos, v);
  if (exits::pending) return {pos, nullptr};
  trace::event(trace::PUSH, &code.block, pos, start);
  if (prefix) return {pos, nullptr};
  const Cell* next = infix_chain_at(code, &pos, start);
  return {pos, next};
}

// The operators from pos on after the value at start, once one of them needs more
// than an integer short cut.
[[gnu::noinline]] Step operators_from(const Code& code, int32_t pos, Cell* start) {
  const Cell* next = infix_chain_at(code, &pos, start);
  return {pos, next};
}

// infix_chain_at for as long as each operator takes an integer short cut on an
// integer right operand in the code or in a word: answers whether the chain ended
// there, *pos past it and *next the cell at *pos (null at the end); otherwise *pos
// is the operator that needs more, for infix_chain_at to start again at. No code
// runs here, so the reading of the code holds and no trace can have started.
// b is the code's buffer as the caller just read it.
[[gnu::always_inline]] inline bool integer_operators_in(const Code& code, const SeriesBuffer* b,
                                                        int32_t* at, const Cell** next,
                                                        Cell* start) {
  const Cell* cells = b->cells();
  const Cell* end = code.end_in(b);
  const Cell* cell = cells + *at;
  bool ended = true;
  for (;; cell += 2) {
    if (cell >= end) {
      *next = nullptr;
      break;
    }
    const Cell* op = operator_named(cell);
    if (!op) {
      *next = cell;
      break;
    }
    const Cell* right = cell + 1;
    if (right >= end) {
      ended = false;
      break;
    }
    if (right->is(T_WORD)) right = bound_slot(right);
    if (!right || !start->is(T_INTEGER) || !right->is(T_INTEGER) ||
        !integer_short_cut(int(native::op_operation(op)), start, cell::get_int(start),
                           cell::get_int(right))) {
      ended = false;
      break;
    }
  }
  *at = int32_t(cell - cells);
  return ended;
}

[[gnu::always_inline]] inline bool integer_operators(const Code& code, int32_t* at,
                                                     const Cell** next, Cell* start) {
  return integer_operators_in(code, code.buffer(), at, next, start);
}

}  // namespace

// The commonest step, a word holding a value followed by integer short cuts, makes
// no call but a tail call, so that it saves no registers: untraced, it fires no
// event and runs no code, so no exit can be pending after the push. A word naming a
// callable goes straight to its call; every other step is full_step's.
Step expression_step(const Code& code, int32_t pos, const Cell* at, bool prefix) {
  if (trace::tracing || !at->is(T_WORD)) return full_step(code, pos, at, prefix);
  const Cell* slot = bound_slot(at);
  if (!slot) return full_step(code, pos, at, prefix);
  uint8_t kind = WORD_VALUE_KIND[slot->type()];
  if (kind != PUSHED) {
    if (kind == CALLED) return called_word_value(code, pos, at, slot, prefix);
    return full_step(code, pos, at, prefix);
  }
  Cell* start = stack::push(slot);
  pos++;
  if (prefix) return {pos, nullptr};
  const Cell* next;
  if (integer_operators(code, &pos, &next, start)) return {pos, next};
  return operators_from(code, pos, start);
}

namespace {

// The frame of a call, opened once the result slot is in place: a function's
// frame records its context and the values word to give back when it ends.
[[gnu::always_inline]] inline void open_call_frame(const Cell& callable, const Cell* name) {
  if (callable.is(T_FUNCTION)) stack::mark_interp_func(name, function::context_of(&callable));
  else stack::mark(name, stack::H_INTERP_NATIVE);
}

// The call's end once it ran: its result replaces the cell at `result` and its
// frame closes.
[[gnu::always_inline]] inline int32_t close_call(const Code& code, int32_t pos, Cell* result,
                                                 const Cell* name) {
  if (exits::leaving()) [[unlikely]] {
    if (exits::pending) return pos;
    *result = *stack::arguments;
    stack::unwind_to(result + 1);
    trace::fire(trace::RETURN, &code.block, pos, result, name);
    return pos;
  }
  *result = *stack::arguments;
  stack::unwind_to(result + 1);
  return pos;
}

// A call whose arguments are in its frame: a function or routine runs (a native or
// action already ran while its arguments were gathered), and its result replaces
// the cell at `result`.
template <class RunFunction>
[[gnu::always_inline]] inline int32_t finish_call(const Cell& callable, const Code& code,
                                                  int32_t pos, Cell* result, const Cell* name,
                                                  RunFunction run) {
  if (callable.is(T_FUNCTION)) run();
  else if (callable.is(T_ROUTINE)) routine::exec(&callable);
  return close_call(code, pos, result, name);
}

// Whether a function's frame records its context when it opens (mark_func,
// mark_interp_func) or at the function's entry (a call named by a word).
enum FrameContext { RECORDED_AT_OPEN, RECORDED_AT_ENTRY };

template <FrameContext FRAME = RECORDED_AT_OPEN>
void run_function_here(const Cell* function, const Cell* name, int kind,
                       CallMemo* memo = nullptr);

// run_function for a frame the evaluator opened and filled: out of line, where the
// function's run is inlined.
void run_gathered_function(const Cell* function, const Cell* name);

}  // namespace

int32_t eval_code(const Cell& callable, const Code& code, int32_t pos, const Cell* name,
                  const PathRefinements* refinements, bool infix, int gathering) {
  check_native_stack();
  Cell frame_name = name && block::is_any_word(name->type()) ? *name : anon_word();
  if (trace::event_leaves(trace::OPEN, &code.block, pos, &frame_name)) return pos;
  Cell* result = infix ? stack::top - 1 : stack::push(&callable);
  if (infix) stack::top = result;
  open_call_frame(callable, &frame_name);
  if (infix) stack::top++;
  pos = fetch_arguments(callable, code, pos, &frame_name, refinements, infix, gathering);
  if (exits::pending) return pos;
  return finish_call(callable, code, pos, result, &frame_name,
                     [&] { run_gathered_function(&callable, &frame_name); });
}

namespace {

// What return's general call opens before its argument, as a call of the native
// opens it: the callable's cell and return's frame, whose word a missing or failing
// argument names (Where, stack).
void open_return_frame(const Cell& callable, const Cell& word) {
  stack::push(&callable);
  stack::mark(&word, stack::H_INTERP_NATIVE);
}

}  // namespace

int32_t signal_return_after(const Cell& callable, const Code& code, int32_t pos,
                            const Cell& word) {
  if (exits::pending) return pos;
  if (trace::event_leaves(trace::CALL, &code.block, pos, &callable, &word)) return pos;
  stack::signal_return();
  return pos;
}

namespace {

// The conditionals whose calls from the code take a short path, and their
// natives' cell word 1 (0-based index), set at start-up.
enum Conditional { NO_CONDITIONAL, IF, UNLESS, EITHER };
uint32_t if_native = UINT32_MAX;
uint32_t unless_native = UINT32_MAX;
uint32_t either_native = UINT32_MAX;

Conditional conditional_of(const Cell& callable) {
  if (!callable.is(T_NATIVE)) return NO_CONDITIONAL;
  uint32_t entry = native::entry_index(&callable);
  if (entry == either_native) return EITHER;
  if (entry == if_native) return IF;
  if (entry == unless_native) return UNLESS;
  return NO_CONDITIONAL;
}

// The datatypes each conditional's condition takes, read from its arguments cache
// at its first call on the short path (0 until then): one bit to test where the
// cache costs a call and a walk through four cells. A native's spec and cache
// never change.
uint64_t condition_types[EITHER + 1];

// A logic! condition, the commonest, is taken without the table: every conditional
// takes one (checked when the table is read).
bool takes_condition(const Cell& callable, Conditional kind, uint8_t type) {
  if (type == T_LOGIC) [[likely]] return true;
  uint64_t& types = condition_types[kind];
  if (!types) [[unlikely]] {
    types = first_argument_types(callable);
    ZOL_ASSERT(types >> T_LOGIC & 1);
  }
  return type < 64 && (types >> type & 1);
}

// The branches that follow a conditional's condition in the code, when they are as
// the plain gathering would take them without running any code: `count` literal
// blocks with no operator after the last (which would take it as its left
// operand). b is the code's buffer as the caller just read it. Answers the first
// of them, else null.
const Cell* literal_branches_in(const Code& code, const SeriesBuffer* b, int32_t pos,
                                int32_t count) {
  const Cell* end = code.end_in(b);
  const Cell* first = b->cells() + pos;
  if (first + count > end) return nullptr;
  for (int32_t i = 0; i < count; i++)
    if (!first[i].is(T_BLOCK)) return nullptr;
  if (first + count < end && operator_named(first + count)) return nullptr;
  return first;
}

void run_branch(const Cell* block, Cell* first);

// A condition whose first value is plain (plain_value's answer), with no trace
// running, read from b, the code's buffer as the caller just read it: the value
// pushed, then its operators applied, the integer short cuts first as the
// expression step takes them, *pos moving past them. Answers whether those short
// cuts took it to its end: then no code ran, so b still holds, no exit is pending
// and no trace has started.
[[gnu::always_inline]] inline bool plain_condition(const Code& code, const SeriesBuffer* b,
                                                   int32_t* pos, const Cell* plain) {
  Cell* start = stack::push(plain);
  ++*pos;
  const Cell* next;
  if (integer_operators_in(code, b, pos, &next, start)) return true;
  *pos = operators_from(code, *pos, start).pos;
  return false;
}

// A conditional whose arguments the plain gathering takes from pos on, the first
// (its condition) already on the stack top, and then calls the native.
int32_t conditional_by_native(const Cell& callable, const Code& code, int32_t pos,
                              const Cell& word, Cell* result) {
  pos = gather_prefix_after_first(callable, code, pos, &word);
  return close_call(code, pos, result, &word);   // a native: it ran in the gathering
}

// A conditional's call once its condition is in place (the frame's first argument)
// and read up to pos, b the code's buffer as last read: the chosen branch run in
// the frame when `inline_branches` and the condition and branches allow, else the
// plain gathering and the native.
[[gnu::always_inline]] inline int32_t conditional_after(const Cell& callable, const Code& code,
                                                       int32_t pos, const Cell& word, Cell* result,
                                                       Conditional kind, const SeriesBuffer* b,
                                                       bool inline_branches) {
  Cell* condition = stack::arguments;
  int32_t count = kind == EITHER ? 2 : 1;
  const Cell* branches = nullptr;
  if (inline_branches && takes_condition(callable, kind, condition->type()))
    branches = literal_branches_in(code, b, pos, count);
  if (!branches) return conditional_by_native(callable, code, pos, word, result);
  // The chosen branch as it lies in the code: run_branch copies it before any code
  // runs. Null when an `if` or `unless` runs no branch.
  const Cell* chosen;
  if (kind == EITHER) chosen = branches + (logic::condition_true(condition) ? 0 : 1);
  else chosen = logic::true_value(condition) == (kind == IF) ? branches : nullptr;
  pos += count;
  if (chosen) run_branch(chosen, condition);
  else stack::set_last(&values::none);
  return close_call(code, pos, result, &word);
}

// An `if`, `unless` or `either` named by a word, its frame open. Its condition is
// the next expression; when no trace runs after it, the condition's type is one the
// native takes and the branches are literal blocks, the chosen branch runs in the
// frame as the native would run it (the truth tests are the natives': `either`
// refuses an unset condition, `if` and `unless` take it as true), without reading
// the arguments cache, gathering the branches or dispatching through the natives'
// table. Anything else (a missing argument included) goes on by the plain gathering
// and the native, for its own events, errors and messages.
int32_t call_conditional(const Cell& callable, const Code& code, int32_t pos, const Cell& word,
                         Cell* result, Conditional kind) {
  const SeriesBuffer* b = code.buffer();
  const Cell* at = b->cells() + pos;
  if (at >= code.end_in(b)) [[unlikely]]
    return gather_prefix(callable, code, pos, &word);   // no-arg, left pending
  // A condition that starts with a plain value (`n < 2`) needs no step of its own.
  const Cell* plain = trace::tracing ? nullptr : plain_value(at);
  bool code_ran = true;
  if (plain) code_ran = !plain_condition(code, b, &pos, plain);
  else pos = expression_at(code, pos, at, false);
  bool inline_branches = true;
  if (code_ran) {
    if (exits::pending) return pos;
    b = code.buffer();
    inline_branches = !trace::tracing;
  }
  return conditional_after(callable, code, pos, word, result, kind, b, inline_branches);
}

// One argument of a function named by a word, as expression_at evaluates it: one
// that starts with a plain value, with no trace running and operators to apply,
// is pushed and its operators applied without a step of its own.
[[gnu::always_inline]] inline int32_t argument_at(const Code& code, int32_t pos, const Cell* at,
                                                  bool prefix) {
  const Cell* plain = prefix || trace::tracing ? nullptr : plain_value(at);
  if (!plain) return expression_at(code, pos, at, prefix);
  plain_expression(code, &pos, plain);
  return pos;
}

// The arguments of a callable named by a word, its frame open, as gather_prefix
// gathers them; then a native's entry is called or a function's locals are made.
// A callable of plain spec (most are) gathers them here, each that starts with a
// plain value without a step of its own, and without the call into the general
// gathering.
// FUNCTION says that the callable is a function!, whose end is done inline here.
// Unoptimised builds keep it out of line: inlined there, its locals would take room
// in the frame of every native call, which a deep recursion holds at each level.
template <bool FUNCTION>
#if defined(__OPTIMIZE__)
[[gnu::always_inline]]
#endif
inline int32_t gather_named(const Cell& callable, const Code& code,
                                                   int32_t pos, const Cell& word) {
  const Cell& cache = args::cache_of(callable);
  if (!(cache.header & args::PLAIN_SPEC)) [[unlikely]]
    return gather_prefix(callable, code, pos, &word);
  const SeriesBuffer* b = block::buffer(&cache);   // held here: the buffer stays put
  int32_t arguments = args::plain_count(cache);
  pos = args::gather_plain_arguments(callable, b->cells(), arguments, code, pos, &word, false,
                                     false, argument_at);
  if constexpr (FUNCTION) {
    if (exits::leaving()) [[unlikely]] {
      if (exits::pending) return pos;
      if (trace::event_leaves(trace::CALL, &code.block, pos, &callable, &word)) return pos;
    }
    args::make_locals(b);
  } else {
    if (exits::pending) return pos;
    args::call_plain_here(callable, b, arguments, code, pos, &word);
  }
  return pos;
}

// A function named by a word, its frame open: its arguments, then its body.
[[gnu::always_inline]] inline int32_t call_function_word(const Cell& callable, const Code& code,
                                                         int32_t pos, const Cell& word,
                                                         Cell* result) {
  pos = gather_named<true>(callable, code, pos, word);
  if (exits::pending) return pos;
  run_function_here<RECORDED_AT_ENTRY>(&callable, &word, 0);
  return close_call(code, pos, result, &word);
}

// What eval_code does for a prefix call named by a word, with no path and no trace
// running when it starts: the word names the frame as it is, the arguments come
// from the code, and a function's body runs from here rather than through
// run_function. A trace starting meanwhile still hears of the rest of the call.
// The callable's type is tested once: the calls below may write memory, so the
// compiler would read it again for every test.
[[gnu::always_inline]] inline int32_t call_word(const Cell& callable, const Code& code,
                                                int32_t pos, const Cell& word) {
  if (trace::tracing) [[unlikely]] return eval_code(callable, code, pos, &word, nullptr, false);
  check_native_stack();
  if (callable.is(T_FUNCTION)) {
    Cell* result = stack::push(&callable);
    stack::mark_interp_function(&word);   // the context is recorded at entry
    return call_function_word(callable, code, pos, word, result);
  }
  Cell* result = stack::push(&callable);
  stack::mark(&word, stack::H_INTERP_NATIVE);
  if (Conditional kind = conditional_of(callable))
    return call_conditional(callable, code, pos, word, result, kind);
  pos = gather_named<false>(callable, code, pos, word);
  if (exits::pending) return pos;
  return finish_call(callable, code, pos, result, &word, [] {});
}

// What eval_code does for an infix call with no trace running when it starts: the
// left operand, on the stack top, becomes the frame's first argument and the result
// replaces it; the operator's word names the frame as it is, the right operand comes
// from the code, and a function's body runs from here. A trace starting in the right
// operand still hears of the rest of the call. operation is the op's short cut.
int32_t call_infix(const Cell& callable, const Code& code, int32_t pos, const Cell& word,
                   int operation) {
  check_native_stack();
  Cell* result = stack::top - 1;
  stack::top = result;
  open_call_frame(callable, &word);
  stack::top = result + 1;
  pos = gather_infix(callable, code, pos, &word, operation);
  if (exits::pending) return pos;
  return finish_call(callable, code, pos, result, &word,
                     [&] { run_function_here(&callable, &word, 0); });
}

}  // namespace

// --- paths ------------------------------------------------------------------------------------

bool set_field_quietly(NodeRef ctx, int32_t index, const Cell& name, const Cell* value) {
  if (value->is(T_UNSET) || context::has_change_handlers(ctx)) return false;
  const SeriesBuffer* words = context::get_words(ctx);
  if (index < 0 || index >= int32_t(words->cell_count())) return false;
  const Cell* word = words->cells() + index;
  if (word_cell::index(word) != index || word_cell::symbol(word) != word_cell::symbol(&name))
    return false;
  context::mark_set(ctx, index);
  // As set_in writes: a form's link drops, an armed values block keeps its link.
  cell::copy(value, context::slot_to_write(ctx, index, value));
  return true;
}

void finish_set_path(const Cell& path, const Code& code, int32_t pos, Cell* value) {
  if (trace::event_leaves(trace::SET, &code.block, pos, value, &path)) return;
  if (!set_field_by_hint(path, value)) eval_path(path, code, pos, true, false, value);
  stack::top = value + 1;
}

Cell* path_step(Cell* parent, Cell* element, Cell* to_set, const Cell& path, int32_t position) {
  Cell* result = actions::eval_path_typed(parent, element, to_set, const_cast<Cell*>(&path),
                                          position);
  if (!result || result->is(T_UNSET)) fire(err::script::INVALID_PATH, &path, element);
  return result;
}

namespace {

// Setting a field of a value held in the cell itself (a pair's x, a tuple's byte)
// changes only the path's copy of the cell. The changed value goes back where it
// came from: to the path's first word, or, deeper in, by setting the element that
// named it in its container (so an object's change handler or a series owner hears
// of it as of any other set).
struct Holder {
  bool is_word;
  Cell container;   // the first word, or the container the value came from
  Cell element;     // the element that named the value in the container
};

void write_back(const Holder& holder, const Cell& before, Cell after, Cell* path, int position) {
  if (std::memcmp(&before, &after, sizeof(Cell)) == 0) return;
  if (!holder.is_word) {
    Cell container = holder.container, element = holder.element;
    Cell* top = stack::top;
    actions::eval_path_typed(&container, &element, &after, path, position);
    stack::top = top;
    return;
  }
  Cell* slot = word_value(&holder.container);
  if (std::memcmp(slot, &before, sizeof(Cell)) == 0) *slot = after;
}

}  // namespace

int32_t eval_path(const Cell& path, const Code& code, int32_t pos, bool set, bool get,
                  const Cell* value) {
  Code elements = code_of(&path);
  int32_t head = series_cell::head(&path) < 0 ? 0 : series_cell::head(&path);
  if (head >= elements.length()) fire(err::script::EMPTY_PATH, &path);
  Cell first = *elements.at(head);
  if (!first.is(T_WORD)) fire(err::script::WORD_FIRST, &path);
  trace::event(trace::ENTER, &path, head, nullptr);
  Cell* parent = stack::push(word_value(&first));
  if (parent->is(T_UNSET)) fire(err::script::UNSET_PATH, &path, &first);
  if (is_callable(parent->type()) && (set || get))
    fire(set ? err::script::INVALID_PATH_SET : err::script::INVALID_PATH_GET, &path);
  Holder holder{true, first, values::none};
  for (int32_t i = head;; i++) {
    if (is_callable(parent->type()) && !set && !get) {
      Cell callable = *parent;
      Cell name = *elements.at(i);
      stack::top = parent;
      PathRefinements refinements{&path, i + 1};
      return eval_code(callable, code, pos, &name, &refinements, false);
    }
    if (i + 1 >= elements.length()) break;
    Cell element = *elements.at(i + 1);
    if (element.is(T_GET_WORD)) {
      element = *word_value(&element);
    } else if (element.is(T_PAREN)) {
      eval_paren(element);
      if (exits::pending) return pos;
      element = *--stack::top;
    }
    bool last = i + 2 >= elements.length();
    Cell* to_set = set && last ? const_cast<Cell*>(value) : nullptr;
    Cell before = *parent;
    Cell* result = path_step(parent, &element, to_set, path, i + 1 - head);
    if (to_set) write_back(holder, before, *parent, const_cast<Cell*>(&path), i - head);
    holder = Holder{false, before, element};
    *parent = *result;
    stack::top = parent + 1;
  }
  trace::event(trace::EXIT, &path, elements.length(), parent);
  return pos;
}

// --- the position near errors ---------------------------------------------------------

Near near_now = nullptr;   // the innermost expression being evaluated

namespace {

struct NearScope {
  Near saved = near_now;
  explicit NearScope(const Code* code) { near_now = code; }
  ~NearScope() { near_now = saved; }
};

}  // namespace

Cell near_position() {
  if (!near_now) return values::none;
  if (flat::is_marker(near_now)) return flat::near_of(near_now);
  Cell at = near_now->block;
  series_cell::set_head(&at, near_now->pos);
  return at;
}

// --- blocks ----------------------------------------------------------------------------------

void run_block(const Cell* block) { run_block_at(block, stack::arguments); }

#ifdef ZOL_EVAL_BUDGET
int64_t eval_budget = -1;

static void spend_eval_budget() {
  if (eval_budget < 0) return;
  if (eval_budget == 0) fire(err::internal::LIMIT_HIT);
  --eval_budget;
}
#else
static void spend_eval_budget() {}
#endif

namespace {

// Verify mode's stand-in for prepared forms, until the evaluator builds them: every
// block run walks the link through its states (ran once, then a form-less entry
// holding a copy of the cells), and each later run checks the cells against that
// copy, so every block every test runs proves the barrier.
void verify_forms(NodeRef block) {
  SeriesBuffer* b = memory::buffer_of(block);   // only the link word changes
  if (nothing_derived(b->link)) b->link = LINK_RAN_ONCE;
  else if (b->link == LINK_RAN_ONCE) prepared::attach(b, nullptr);
  else prepared::check(b);
}

// The first position a run of a block starts at: its head, at least 0.
int32_t start_of(const Cell* block) {
  int32_t head = series_cell::head(block);
  return head < 0 ? 0 : head;
}

// The expressions of a block from pos on, each starting in first, which the last
// one's value is left in; next is the cell at pos as the caller just read it (not
// past the end). The caller has made the code the code near errors and fired the
// enter event when a trace runs.
template <bool TAKE_PLAIN, bool TAKE_SET = false, bool TAKE_CALL = false>
[[gnu::always_inline]] inline void run_expressions_from(const Code& code, int32_t pos,
                                                        const Cell* next, Cell* first) {
  while (next) {
    stack::top = first;
    code.pos = pos;
    spend_eval_budget();
    const Cell* plain = !TAKE_PLAIN || trace::tracing ? nullptr : plain_value(next);
    const Cell* slot;
    if (TAKE_SET && !trace::tracing && next->is(T_SET_WORD)) {
      Cell word = *next;
      SetStep step = set_word_step(code, pos + 1, word);
      pos = step.pos;
      // Untraced, the push event fires nothing; the value's chain consumed every
      // operator after it, so reading the code again would find what it found.
      if (exits::leaving()) [[unlikely]] {
        if (exits::pending) return;
        trace::fire(trace::PUSH, &code.block, pos, first, nullptr);
        next = infix_chain_at(code, &pos, first);
      } else if (step.read) {
        next = step.next;
      } else {
        next = infix_chain_at(code, &pos, first);
      }
    } else if (TAKE_CALL && !trace::tracing && next->is(T_WORD) && (slot = bound_slot(next)) &&
        WORD_VALUE_KIND[slot->type()] == CALLED) {
      // A call named by a word (a body's `either`, a paren's `fib`): the step
      // without its dispatch.
      Step step = called_word_value(code, pos, next, slot);
      pos = step.pos;
      next = step.next;
    } else if (TAKE_CALL && !trace::tracing && next->is(T_PAREN)) {
      // A paren (a branch's `(fib n - 1)`): the step without its dispatch.
      Step step = paren_expression(code, pos, next);
      pos = step.pos;
      next = step.next;
    } else if (plain) {
      // The step would push the value and go on to the operators: done here.
      next = plain_expression(code, &pos, plain);
    } else {
      Step step = expression_step(code, pos, next, false);
      pos = step.pos;
      next = step.next;   // the operator chain's reading: no code ran since
    }
    if (exits::leaving()) [[unlikely]] {
      if (exits::pending) return;
      trace::fire(trace::EXPR, &code.block, pos, first, nullptr);
      next = code.peek(pos);   // the tracer may have moved or changed the block
    }
  }
  trace::event(trace::EXIT, &code.block, pos, first);
}

// The same from the block's reading at pos, with its enter event. With UNTRACED
// the caller knows that no trace runs, which spares the test. outside is the code
// near errors before the run: until the first expression the place named is still
// its place, as the tracer of the enter event may hear in an error.
template <bool TAKE_PLAIN, bool TAKE_SET = false, bool TAKE_CALL = false, bool UNTRACED = false>
[[gnu::always_inline]] inline void run_expressions(const Code& code, int32_t pos, Cell* first,
                                                   Near outside) {
  const Cell* next = code.peek(pos);
  if (!next) {
    stack::top = first + 1;
    *first = values::unset;
    return;
  }
  if (!UNTRACED && trace::tracing) [[unlikely]] {
    code.pos = !outside ? 0 : flat::is_marker(outside) ? flat::position_of(outside) : outside->pos;
    trace::fire(trace::ENTER, &code.block, pos, nullptr, nullptr);
    next = code.peek(pos);   // the tracer may have moved or changed the block
  }
  run_expressions_from<TAKE_PLAIN, TAKE_SET, TAKE_CALL>(code, pos, next, first);
}

// A block run as run_block_at runs it.
template <bool UNTRACED>
[[gnu::always_inline]] inline void run_block_as(const Cell* block, Cell* first) {
  Code code = code_of(block);
  if (__builtin_expect(prepared::verify, false)) verify_forms(series_cell::node(block));
  NearScope near(&code);
  run_expressions<false, false, true, UNTRACED>(code, start_of(block), first, near.saved);
}

// A chosen branch with more than one value, run with no trace running from the
// cell at pos that run_branch read (its reading stays good: nothing ran since).
[[gnu::always_inline]] inline void run_branch_from(const Cell* block, int32_t pos,
                                                   const Cell* at, Cell* first) {
  Code code = code_of(block);
  NearScope near(&code);
  run_expressions_from<false, false, true>(code, pos, at, first);
}

// A chosen branch, run with no trace running, as run_block_at runs it. A branch that
// holds one value which its step would only push (`[n]`, `[none]`) needs no run:
// the step fires no event and runs no code, the code near errors would be given
// back as found, and the value is the branch's result. Other branches start from
// the reading made here; verify mode and empty branches take the whole run.
void run_branch(const Cell* block, Cell* first) {
  NodeRef node = series_cell::node(block);
  const SeriesBuffer* b = memory::buffer_of(node);
  int32_t pos = start_of(block);
  const Cell* at = b->cells() + pos;
  const Cell* end = reinterpret_cast<const Cell*>(b->data() + b->tail);
  const Cell* value = at + 1 == end ? plain_value(at) : nullptr;
  if (!value) {
    if (at >= end || __builtin_expect(prepared::verify, false)) {
      Cell branch = *block;   // a copy: the run reads it again after verify mode's check
      return run_block_at(&branch, first);
    }
    return run_branch_from(block, pos, at, first);
  }
  spend_eval_budget();
  *first = *value;
  stack::top = first + 1;
  if (__builtin_expect(prepared::verify, false)) verify_forms(node);
}

// Untraced, the run does not test for its enter event.
void run_paren_on_top(const Cell& paren) {
  Cell* base = stack::top;
  run_block_as<true>(&paren, base);
  if (exits::pending) return;
  stack::top = base + 1;
}

}  // namespace

void run_block_at(const Cell* block, Cell* first) { run_block_as<false>(block, first); }

int32_t eval_next(const Cell* block, int32_t position) {
  Code code = code_of(block);
  NearScope near(&code);
  code.pos = position;
  return argument_at(code, position, code.at(position), false);
}

Cell* reduce_onto_stack(const Cell* block, Cell* first) {
  Code code = code_of(block);
  NearScope near(&code);
  Cell* next = first;
  int32_t pos = start_of(block);
  for (const Cell* at = code.peek(pos); at; at = code.peek(pos)) {
    stack::top = next;
    code.pos = pos;
    pos = argument_at(code, pos, at, false);
    if (exits::pending) return nullptr;
    Cell value = *stack::top_value();
    cell::set_new_line(&value, false);
    *next++ = value;
  }
  stack::top = next;
  return next;
}

// One walk of the cells, each word looked up once: as the value it pushes, or as
// the operator that applies to the value before it (infix_chain_at's integer short
// cuts, as integer_operators_in takes them).
Cell* reduce_plain_onto_stack(const Cell* block, Cell* first) {
  if (trace::tracing) return nullptr;
  const SeriesBuffer* b = memory::buffer_of(series_cell::node(block));
  const Cell* cell = b->cells() + start_of(block);
  const Cell* end = b->cells() + b->cell_count();
  Cell* next = first;
  while (cell < end) {
    const Cell* value = cell;
    uint8_t type = cell->type();
    if (type == T_WORD || type == T_GET_WORD) {
      value = bound_slot(cell);
      if (!value) return nullptr;
      if (type == T_WORD && value->is(T_OP)) {   // the value before is its left operand
        const Cell* right = cell + 1;
        if (next == first || right >= end) return nullptr;
        if (right->is(T_WORD) && !(right = bound_slot(right))) return nullptr;
        Cell* left = next - 1;
        if (!left->is(T_INTEGER) || !right->is(T_INTEGER) ||
            !integer_short_cut(int(native::op_operation(value)), left, cell::get_int(left),
                               cell::get_int(right)))
          return nullptr;
        cell += 2;
        continue;
      }
      if (type == T_WORD && WORD_VALUE_KIND[value->type()] != PUSHED) return nullptr;
    } else if (!pushed_as_is(type)) {
      return nullptr;
    }
    if (next + 1 >= stack::end) return nullptr;
    *next = *value;
    cell::clear_new_line(next++);
    cell++;
  }
  stack::top = next;
  return next;
}

LoopBlock::LoopBlock(const Cell& block)
    : code_(code_of(&block)), start_(start_of(&block)), first_(stack::arguments),
      outside_(near_now) {}

LoopBlock::~LoopBlock() { give_near_back(); }

bool LoopBlock::run_flat(bool condition) {
  if (flat::run_held(flat_, first_) || flat::run_block(code_.block, first_, condition, &flat_))
    return true;
  general_ = !flat::may_run_block(code_.block);
  return false;
}

void LoopBlock::give_near_back() const { near_now = outside_; }

// Names a loop block's code near errors and, with GIVE_BACK, gives back the code
// before it however the run ends, as NearScope does, from the copy taken once for
// the loop.
template <bool GIVE_BACK = true>
struct LoopNearScope {
  const Near& outside;
  explicit LoopNearScope(const Code* code, const Near& outside) : outside(outside) {
    near_now = code;
  }
  ~LoopNearScope() {
    if (GIVE_BACK) near_now = outside;
  }
};

template <bool TAKE_PLAIN, bool TAKE_SET, bool TAKE_CALL, bool GIVE_BACK>
[[gnu::always_inline]] inline void LoopBlock::run_as() {
  halt::check();   // each run of a loop's body looks at the attention word first
  // A warm block runs as flat code, which gives the code near errors back itself.
  if (!general_ && run_flat(!TAKE_SET)) return;
  if (__builtin_expect(prepared::verify, false)) {
    if (!GIVE_BACK) give_near_back();   // where the check stands in a run that gives it back
    verify_forms(code_.block.w2);
  }
  LoopNearScope<GIVE_BACK> near(&code_, outside_);
  run_expressions<TAKE_PLAIN, TAKE_SET, TAKE_CALL>(code_, start_, first_, outside_);
}

void LoopBlock::run() { run_as<false, true, true>(); }
void LoopBlock::run_keeping_near() { run_as<false, true, true, false>(); }

[[gnu::noinline]] void LoopBlock::test_whole() { run_as<true, false, false>(); }

// The condition's run once its first value is pushed and its integer short cuts
// applied up to pos: ended says whether its first expression ended there, next is
// then the cell after it. Goes on as the whole run would from that point.
[[gnu::noinline]] void LoopBlock::test_rest(int32_t pos, const Cell* next, bool ended) {
  LoopNearScope<> near(&code_, outside_);
  code_.pos = start_;
  if (!ended) {
    next = infix_chain_at(code_, &pos, first_);
    if (exits::pending) return;
    if (trace::tracing) [[unlikely]] {
      trace::fire(trace::EXPR, &code_.block, pos, first_, nullptr);
      next = code_.peek(pos);   // the tracer may have moved or changed the block
    }
  }
  run_expressions_from<true>(code_, pos, next, first_);
}

// The commonest condition, a plain first value and integer short cuts up to the
// block's end (`i < n`), with no trace running, makes no call but tail calls, so
// that it saves no registers. Such a run fires no event, runs no code and raises no
// error, so the code near errors needs neither naming nor giving back; its value
// goes to the result slot as the first push of a run would put it there. Any other
// condition goes on from the point where it differs.
void LoopBlock::test() {
  if (__builtin_expect(prepared::verify, false) || trace::tracing) return test_whole();
  if (!general_ && run_flat(true)) return;
  const SeriesBuffer* b = code_.buffer();
  if (start_ >= code_.length_in(b)) return test_whole();
  const Cell* plain = plain_value(b->cells() + start_);
  if (!plain) return test_whole();
  spend_eval_budget();
  *first_ = *plain;
  stack::top = first_ + 1;
  int32_t pos = start_ + 1;
  const Cell* next = nullptr;   // set only where the first expression ended
  bool ended = integer_operators_in(code_, b, &pos, &next, first_);
  if (ended && !next) return;
  test_rest(pos, next, ended);
}

void eval_block(const Cell* block, bool chain) {
  Cell name = body_word();
  stack::mark(&name, stack::H_EVAL);
  run_block(block);
  if (exits::pending) return;
  if (chain) stack::unwind_keep(); else stack::unwind();
}

template <bool WARM>
Cell do_block_as(const Cell* block) {
  Cell* saved_top = stack::top;
  Cell name = body_word();
  stack::mark(&name, stack::H_EVAL);
  bool ran = false;
  if constexpr (WARM) {
    flat::Held held;
    ran = flat::run_block(*block, stack::arguments, false, &held);
  }
  if (!ran) run_block(block);
  exits::settle();
  Cell result = *stack::arguments;
  stack::unwind();
  stack::top = saved_top;
  return result;
}

Cell do_block(const Cell* block) { return do_block_as<false>(block); }
Cell do_warm_block(const Cell* block) { return do_block_as<true>(block); }

// --- functions -------------------------------------------------------------------------------

namespace {

// Run only when no trace runs: the run does not test for its enter event. Inline
// in the call that runs the body, which spares a C++ call at every function call.
[[gnu::always_inline]] inline void run_untraced_body(const Cell* body, Cell* base) {
  run_block_as<true>(body, base);
}

// A function body runs in the function's own frame, above its arguments and locals;
// its value then becomes the frame's result. (A traced run gives the body a <body>
// frame, as eval_block does, for the stack depths the tracer sees.) A warm body
// runs as flat code when it has some (flat/flat.h), which sets the result itself;
// a caller that calls the function again and again keeps its code in a memo.
void run_body(const Cell* function, const Cell* body, CallMemo* memo = nullptr) {
  Cell* base = stack::top;
  if (memo ? flat::run_body_held(function, body, base, memo)
           : flat::run_body(function, body, base))
    return;
  run_untraced_body(body, base);
  if (exits::pending) return;
  *stack::arguments = *base;
}

uint32_t tracing_inside(const Cell* function) {
  uint32_t header = function->header;
  // Most functions carry neither flag: one test for both.
  if (!(header & (function::FLAG_NO_TRACE | function::FLAG_TRACE))) [[likely]]
    return trace::tracing;
  if (header & function::FLAG_NO_TRACE) return trace::tracing_with(false);
  return trace::tracing_with(trace::saved_tracing);
}

// A function context's values word, set at each call and given back at its end.
// The context's record is no code (nothing derives a form from it), so its buffer
// never carries a link but an old one's, and the write skips the mutable access's
// test of it: the word names a place on the stack, no series.
[[gnu::always_inline]] inline void set_call_values(NodeRef ctx, uint32_t values) {
  ZOL_ASSERT(nothing_derived(std::as_const(*memory::buffer_of(ctx)).link));
  context::set_values_in(const_cast<Cell*>(context::read_record(ctx)), values);
}

// A function frame opened with stack::mark alone records its context at entry, in
// the one reading of the context's record that sets the values word: until then
// the record holds what the caller left (calls made by the arguments give theirs
// back as they end), so an unwinding has nothing to restore, and the callable
// pushed under the frame keeps the context alive.
[[gnu::always_inline]] inline void record_call_values(NodeRef ctx, stack::Frame* frame) {
  ZOL_ASSERT(nothing_derived(std::as_const(*memory::buffer_of(ctx)).link));
  Cell* record = const_cast<Cell*>(context::read_record(ctx));
  frame->function_context = ctx;
  frame->saved_values = context::values_in(record);
  context::set_values_in(record, stack::ref_of(stack::arguments));
}

// What a function's guard does with the exits it receives: return and exit end the
// function there; the others (break, continue, throw) go on past it.
void pass_on_other_exits(uint32_t code) {
  if (code != exits::RETURN && code != exits::EXIT) exits::pending = code;
}

// A function body entered with no trace running and none the function asks for:
// the tracing word is 0 now, and whatever the body switches on it switches off
// again before it ends, unless it asked for a trace (trace::requested), which the
// function then leaves as asked.
[[gnu::always_inline]] inline void run_untraced_function(const Cell* function, const Cell* body,
                                                         const Cell* name, CallMemo* memo) {
  exits::guard(
      exits::RETURN,
      [&] {
        if (!body->is(T_BLOCK)) stack::set_last(&values::unset);
        else run_body(function, body, memo);
      },
      pass_on_other_exits);
  if (exits::leaving() || trace::requested) [[unlikely]] {
    if (!exits::pending) trace::event(trace::EPILOG, body, -1, stack::arguments, name);
    trace::tracing = trace::requested ? trace::requested - 1 : 0;
  }
}

// Any other: the tracing the function runs with is set for its body and put back
// after it.
[[gnu::noinline]] void run_traced_function(const Cell* function, const Cell* body_cell,
                                             const Cell* name, int kind) {
  uint32_t saved_tracing = trace::tracing;
  trace::tracing = kind ? trace::callback_tracing(kind) : tracing_inside(function);
  Cell body = *body_cell;
  trace::event(trace::PROLOG, &body, series_cell::head(&body), function, name);
  exits::guard(
      exits::RETURN,
      [&] {
        if (!body.is(T_BLOCK)) stack::set_last(&values::unset);
        else if (trace::events_on()) eval_block(&body, true);
        else run_body(function, &body);
      },
      pass_on_other_exits);
  if (!exits::pending) trace::event(trace::EPILOG, &body, -1, stack::arguments, name);
  trace::tracing = trace::requested ? trace::requested - 1 : saved_tracing;
}

// The function's frame is the current one, opened by mark_func or mark_interp_func
// (its record then already holds the context's values word to give back at the
// end) or by stack::mark (FRAME says which).
template <FrameContext FRAME>
[[gnu::always_inline]] inline void run_function_here(const Cell* function, const Cell* name,
                                                     int kind, CallMemo* memo) {
  // Raised before the frame records its context: the unwinding has nothing to give
  // back then.
  if (!stack::room_for_call()) [[unlikely]] stack::overflow();
  NodeRef ctx = function::context_of(function);
  if constexpr (FRAME == RECORDED_AT_ENTRY) {
    stack::Frame* frame = stack::frame_top - 1;
    record_call_values(ctx, frame);
    frame->header |= stack::HEADER_RETURN_MARK;
  } else {
    set_call_values(ctx, stack::ref_of(stack::arguments));   // the frame holds them
    stack::set_return_mark(true);
  }
  Cell body = *function::read_more(function, function::MORE_BODY);
  // Every call looks at the attention word: a Ctrl+C stops recursion here. It is
  // read in the one test that also finds a trace or a pending exit, and looked at
  // again on the way off the short path. A callback's kind only decides whether a
  // trace follows it, so with no trace on a callback takes the plain call's path.
  if (!exits::leaving_or_attention() &&
      !(function->header & (function::FLAG_NO_TRACE | function::FLAG_TRACE))) [[likely]] {
    run_untraced_function(function, &body, name, memo);
  } else {
    halt::check();
    if (!exits::leaving() &&
        !(function->header & (function::FLAG_NO_TRACE | function::FLAG_TRACE)))
      run_untraced_function(function, &body, name, memo);
    else
      run_traced_function(function, &body, name, kind);
  }
  if (exits::pending) return;
  // The return mark stays: every caller closes the frame next.
  set_call_values(ctx, (stack::frame_top - 1)->saved_values);
}

}  // namespace

void run_function(const Cell* function, NodeRef, const Cell* name, int kind) {
  args::complete_frame(*function);
  run_function_here(function, name, kind);
}

namespace {

void run_gathered_function(const Cell* function, const Cell* name) {
  run_function_here(function, name, 0);
}

// Calls from the datatypes (sort comparators): an exit that leaves the function
// goes on as an exception, since the caller does not look at exits::pending.
void callback_entry(const Cell* function, NodeRef context, const Cell* name, int kind) {
  run_function(function, context, name, kind);
  exits::settle();
}

// After the first call with a memo, the frame stays open for the next (end_calls
// closes it): its slots past the two values are what the first call's frame was
// given (none and false: no node among them), kept in the memo to be laid there
// again.
void keep_frame(CallMemo* memo, Cell* saved_top) {
  auto slots = stack::top - (stack::arguments + 2);
  if (slots < 0 || slots > CallMemo::KEPT_SLOTS) return;
  memo->frame = stack::arguments;
  memo->saved_top = saved_top;
  memo->slots = int32_t(slots);
  std::copy_n(stack::arguments + 2, slots, memo->first_slots);
}

// A comparator's call on two values: the frame call_comparator would open, the
// call callback_entry makes and the close, in one function with everything it
// calls in this file inline (flatten): a sort pays it at every comparison, its
// body's code kept in the sort's memo. The frame is opened as the code's calls
// open theirs, its context recorded at entry in the one reading of the context's
// record that sets it (an error raised before that has nothing to give back), so
// that no call is made to open it; a body that ends normally has given its
// context's values word back already, and one that leaves by an exit goes on as an
// exception whose unwinding closes the frame and gives the word back.
// With a memo the frame is opened at the first call only and stays between the
// calls: each later call lays its two values and the first call's other slots in
// it, as a new frame would hold them, and runs the function there. The frame stack
// is then the same during every call as with a frame of its own; between two calls
// nothing runs but the sort engine.
[[gnu::flatten]] Cell call_with_two(const Cell* function, const Cell* name, const Cell* first,
                                    const Cell* second, int kind, CallMemo* memo) {
  Cell callable = *function;
  if (memo && memo->frame) [[likely]] {
    Cell* frame = memo->frame;
    ZOL_ASSERT(frame == stack::arguments);
    frame[0] = *first;
    frame[1] = *second;
    std::copy_n(memo->first_slots, memo->slots, frame + 2);
    stack::top = frame + 2 + memo->slots;
    run_function_here<RECORDED_AT_OPEN>(&callable, name, kind, memo);
    exits::settle();
    return *frame;
  }
  Cell* saved_top = stack::top;
  stack::mark(name, stack::H_FUNCTION);
  stack::push(first);
  stack::push(second);
  args::complete_frame(callable);
  if (memo) keep_frame(memo, saved_top);
  run_function_here<RECORDED_AT_ENTRY>(&callable, name, kind, memo);
  exits::settle();
  Cell answer = *stack::arguments;
  if (memo && memo->frame) return answer;
  stack::unwind();
  stack::top = saved_top;
  return answer;
}

// The frame a memo's calls left open, closed once the caller has made its last
// call (the function gave its context's values word back at the end of each).
void end_calls_with(CallMemo* memo) {
  if (!memo->frame) return;
  ZOL_ASSERT(memo->frame == stack::arguments);
  stack::unwind();
  stack::top = memo->saved_top;
  memo->frame = nullptr;
}

}  // namespace

// --- what flat code hands over to (eval.h) ---------------------------------------------------

int32_t operators_after(const Code& code, int32_t pos, Cell* start) {
  return operators_from(code, pos, start).pos;
}

int32_t apply_operator(const Code& code, int32_t pos, Cell* start) {
  const SeriesBuffer* b = code.buffer();
  int32_t n = code.length_in(b);
  const Cell* next = b->cells() + pos;
  const Cell* slot = pos < n ? operator_named(next) : nullptr;
  if (!slot) return pos;   // no operator there: the caller's hand-over goes on from pos
  bool ran_code;
  return one_operator(code, pos, start, next, slot, n, &ran_code);
}

int32_t finish_operands(const Cell& op, const Code& code, int32_t pos, const Cell& word,
                        Cell* start) {
  Cell source = native::op_source(&op);
  const SeriesBuffer* cache = block::buffer(&args::cache_of(source));
  stack::top = start + 2;
  trace::event(trace::PUSH, &code.block, pos, start + 1);
  args::apply_plain_operands(source, cache, code, pos, &word, int(native::op_operation(&op)));
  if (exits::pending) return pos;
  return finish_call(source, code, pos, start, &word,
                     [&] { run_function_here(&source, &word, 0); });
}

void run_rest(const Code& code, int32_t pos, Cell* first) {
  run_expressions_from<false, false, true>(code, pos, code.peek(pos), first);
}

void enter_function(const Cell& function, const Cell& word) {
  run_function_here<RECORDED_AT_ENTRY>(&function, &word, 0);
}

int32_t finish_conditional(const Cell& callable, const Code& code, int32_t pos,
                           const Cell& word, Cell* result, int kind) {
  static constexpr Conditional KINDS[] = {IF, UNLESS, EITHER};
  return conditional_after(callable, code, pos, word, result, KINDS[kind], code.buffer(),
                           !trace::tracing);
}

int32_t close_call_at(const Code& code, int32_t pos, Cell* result, const Cell* name) {
  return close_call(code, pos, result, name);
}

void return_framed(const Cell& callable, const Code& code, int32_t pos, const Cell& word,
                   Cell* slot, bool value_made) {
  if (value_made) {
    Cell argument = *slot;
    stack::top = slot;
    open_return_frame(callable, word);
    pos = operators_from(code, pos, stack::push(&argument)).pos;
  } else {
    stack::top = slot;
    open_return_frame(callable, word);
    const Cell* at = code.peek(pos);
    if (!at) {
      gather_prefix(callable, code, pos, &word);   // no-arg, left pending
      return;
    }
    pos = expression_at(code, pos, at, false);
  }
  signal_return_after(callable, code, pos, word);
}

void init() {
  fill_operations();
  native::operation_of = operation_of;
  if_native = uint32_t(natives::if_index() - 1);
  unless_native = uint32_t(natives::unless_index() - 1);
  either_native = uint32_t(natives::either_index() - 1);
  flat::init();
  call_function = callback_entry;
  call_on_two = call_with_two;
  end_calls = end_calls_with;
  do_block_hook = do_block;
  do_warm_block_hook = do_warm_block;
  near_position_hook = near_position;
  error_raised_hook = trace::error_raised;
  trace::init();
}

}  // namespace zol::interpreter
