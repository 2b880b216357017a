// The action layer (see actions.h): lookup, the stack-level entries, the typed
// forms and comparison.
#include "runtime/core/actions.h"
#include "runtime/datatypes/port/port.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/map.h"

#include <climits>
#include <iterator>

#include "runtime/base/system.h"
#include "runtime/core/error.h"
#include "runtime/core/stack.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/series/series.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/hashtable/hashtable.h"
#include "runtime/memory/memory.h"

namespace zol::actions {

// Runs each action on the implementation its first argument's datatype registers for the action's
// slot. Lookup goes through datatype::action and fires a script error when a type has no entry for
// the slot. So every *_typed form casts a non-null pointer back to its slot's signature and calls
// it. The stack-level entries do several things in turn: read a NativeCall's arguments and
// refinements, settle /part, /dup and head positions, call the typed form, and leave its result in
// the frame. The arithmetic, bitwise and navigation slots instead let the implementation read the
// frame itself. init fills generic from the ZOL_ACTIONS rows, so generic[i] holds the entry of
// slot i+1 (generic[0] is make's) and set-path's holds nullptr.
NativeFn generic[ACTION_SLOTS];

// --- lookup ------------------------------------------------------------------------------

namespace {

// Finds the innermost function frame so the error can name the function called, the datatype it
// does not take and the argument that held it; it never returns.
[[noreturn]] void fire_expect(uint8_t type, const Cell& argument) {
  Cell function = stack::find_function_frame();
  Cell type_cell = values::of_datatype(type);
  fire(err::script::EXPECT_ARG, &function, &type_cell, &argument);
}

}  // namespace

// Names the failing argument by its position among the function's arguments.
void fire_expect_arg(uint8_t type, int argument) { fire_expect(type, error::arg_word(argument)); }

// Names the failing argument by its refinement, as copy does with "types" for a /types value that
// is neither a datatype! nor a typeset!.
void fire_expect_refinement_arg(uint8_t type, const char* refinement) {
  fire_expect(type, error::refinement_arg_word(refinement));
}

// A null registry entry means the type does not take the action, and fire_expect_arg does not
// return, so callers never get a null pointer back.
ActionFn get_action_ptr_from(uint8_t type, int slot, const Cell*) {
  ActionFn fn = datatype::action(type, slot);
  if (!fn) fire_expect_arg(type);
  return fn;
}

// Dispatches on the value's own type, the rule every typed form follows.
ActionFn get_action_ptr_of(const Cell* value, int slot) {
  return get_action_ptr_from(value->type(), slot, value);
}

// Dispatches on the frame's first argument, for the slots whose implementations read the frame
// themselves.
ActionFn get_action_ptr(int slot) { return get_action_ptr_of(stack::arg(0), slot); }

namespace {

// A copy of the path ending with the element at `position` (from the path's head).
Cell path_up_to(const Cell* path, int position) {
  // The series is copied so cutting the tail leaves the caller's path intact. With head 2 and
  // position 1 the count is 2 + 1 + 1 = 4 cells, and the tail, kept in bytes, only shrinks to 4 *
  // sizeof(Cell). A negative position counts as 0 and keeps the cells up to the head's.
  NodeRef node = memory::copy_series(memory::buffer_of(series_cell::node(path)));
  SeriesBuffer* b = memory::buffer_of(node);
  uint64_t cells = uint64_t(series_cell::head(path)) + uint64_t(position < 0 ? 0 : position) + 1;
  if (cells * sizeof(Cell) < b->tail) b->tail = static_cast<uint32_t>(cells * sizeof(Cell));
  return Cell{path->type(), path->w1, node, 0};
}

}  // namespace

// Unlike get_action_ptr_from, a missing entry fires a path error. With no path (eval-path called
// directly), the error names the element and the parent's type; inside a path it names the whole
// path and the type, plus the path cut at the failing step.
ActionFn get_action_ptr_path(const Cell* parent, int slot, const Cell* path,
                             const Cell* element, int position) {
  ActionFn fn = datatype::action(parent->type(), slot);
  if (fn) return fn;
  Cell type = values::of_datatype(parent->type());
  if (!path) fire(err::script::BAD_PATH_TYPE2, element, &type);
  Cell cut = path_up_to(path, position);
  fire(err::script::BAD_PATH_TYPE, path, &type, &cut);
}

// A logic! index gives 1 for true and 2 for false, assuming w1 holds 1 or 0. Integer! and char!
// give their number. Any other index gives 0, and the implementation then reads the index cell
// that pick and poke also pass.
int32_t get_index_argument() {
  const Cell* index = stack::arg(1);
  switch (index->type()) {
    case T_LOGIC: return 2 - static_cast<int32_t>(index->w1);
    case T_INTEGER: case T_CHAR: return cell::get_int(index);
    default: return 0;
  }
}

// --- typed forms -------------------------------------------------------------------------

namespace {

// F must be the slot's signature; slot_entry makes registering any other a build error, so this
// cast matches the registered function.
template <class F>
F impl_of(const Cell* first, int slot) {
  return action_as<F>(get_action_ptr_of(first, slot));
}

// A datatype! value names its target type in w1; any other value acts as a prototype of its own
// type.
uint8_t target_type(const Cell* proto) {
  return proto->is(T_DATATYPE) ? static_cast<uint8_t>(proto->w1) : proto->type();
}

// Dispatch is on the target type, not on proto's type, so make integer! spec reaches integer!'s
// make. The type also goes to the implementation, because a datatype! proto carries no instance to
// read it from.
Cell* make_or_to(int slot, Cell* proto, Cell* spec) {
  uint8_t t = target_type(proto);
  return action_as<MakeFn>(get_action_ptr_from(t, slot, proto))(proto, spec, t);
}

// Both slots share InsertFn; the last flag tells the implementation which action it runs.
Cell* append_or_insert(int slot, Cell* series, Cell* value, int32_t part, bool only,
                       int32_t dup) {
  return impl_of<InsertFn>(series, slot)(series, value, part, only, dup, slot == A_APPEND);
}

}  // namespace

Cell* make_typed(Cell* proto, Cell* spec) { return make_or_to(A_MAKE, proto, spec); }
Cell* to_typed(Cell* proto, Cell* spec) { return make_or_to(A_TO, proto, spec); }

Cell* random_typed(Cell* value, bool seed, bool secure, bool only) {
  return impl_of<RandomFn>(value, A_RANDOM)(value, seed, secure, only);
}

Cell* reflect_typed(Cell* value, uint32_t field_symbol) {
  return impl_of<ReflectFn>(value, A_REFLECT)(value, field_symbol);
}

// The limit is the /part count, or INT_MAX for no limit.
int form_typed(const Cell* value, Cell* buffer, const Cell* part_arg, int limit) {
  return impl_of<FormFn>(value, A_FORM)(value, buffer, part_arg, limit);
}

// Returns what is left of the limit, or -1 once it is used up.
int mold_typed(const Cell* value, Cell* buffer, const MoldOptions& how, int limit) {
  return impl_of<MoldFn>(value, A_MOLD)(value, buffer, how, limit);
}

// position only shapes the cut path in the error; the implementation never sees it.
Cell* eval_path_typed(Cell* parent, Cell* element, Cell* value, Cell* path, int position) {
  auto fn = action_as<EvalPathFn>(get_action_ptr_path(parent, A_EVAL_PATH, path, element,
                                                       position));
  return fn(parent, element, value, path);
}

Cell* negate_typed(Cell* value) { return impl_of<UnaryFn>(value, A_NEGATE)(value); }

Cell* round_typed(Cell* value, const Cell* scale, rounding::Mode mode) {
  return impl_of<RoundFn>(value, A_ROUND)(value, scale, mode);
}

bool even_q_typed(const Cell* value) { return impl_of<PredicateFn>(value, A_EVEN_Q)(value); }
bool odd_q_typed(const Cell* value) { return impl_of<PredicateFn>(value, A_ODD_Q)(value); }
Cell* complement_typed(Cell* value) { return impl_of<UnaryFn>(value, A_COMPLEMENT)(value); }

Cell* append_typed(Cell* series, Cell* value, int32_t part, bool only, int32_t dup) {
  return append_or_insert(A_APPEND, series, value, part, only, dup);
}

Cell* insert_typed(Cell* series, Cell* value, int32_t part, bool only, int32_t dup) {
  return append_or_insert(A_INSERT, series, value, part, only, dup);
}

Cell* change_typed(Cell* series, Cell* value, int32_t part, bool only, int32_t dup) {
  return impl_of<ChangeFn>(series, A_CHANGE)(series, value, part, only, dup);
}

Cell* clear_typed(Cell* series) { return impl_of<ClearFn>(series, A_CLEAR)(series); }

Cell* copy_typed(Cell* value, Cell* destination, const Cell* part, bool deep,
                 const Cell* types) {
  return impl_of<CopyFn>(value, A_COPY)(value, destination, part, deep, types);
}

Cell* find_typed(Cell* series, const Cell* value, const FindOptions& how) {
  return impl_of<FindFn>(series, A_FIND)(series, value, how);
}

int32_t length_q_typed(const Cell* series) {
  return impl_of<LengthFn>(series, A_LENGTH_Q)(series);
}

Cell* move_typed(Cell* origin, Cell* target, const Cell* part) {
  return impl_of<MoveFn>(origin, A_MOVE)(origin, target, part);
}

Cell* pick_typed(Cell* series, int32_t index, Cell* index_cell) {
  return impl_of<PickFn>(series, A_PICK)(series, index, index_cell);
}

Cell* poke_typed(Cell* series, int32_t index, Cell* value, Cell* index_cell) {
  return impl_of<PokeFn>(series, A_POKE)(series, index, value, index_cell);
}

Cell* put_typed(Cell* series, Cell* key, Cell* value, bool case_) {
  return impl_of<PutFn>(series, A_PUT)(series, key, value, case_);
}

Cell* remove_typed(Cell* series, const Cell* part, const Cell* key) {
  return impl_of<RemoveFn>(series, A_REMOVE)(series, part, key);
}

Cell* reverse_typed(Cell* series, const Cell* part, const Cell* skip) {
  return impl_of<ReverseFn>(series, A_REVERSE)(series, part, skip);
}

Cell* select_typed(Cell* series, const Cell* value, const FindOptions& how) {
  return impl_of<SelectFn>(series, A_SELECT)(series, value, how);
}

Cell* sort_typed(Cell* series, const SortOptions& how) {
  return impl_of<SortFn>(series, A_SORT)(series, how);
}

Cell* swap_typed(Cell* first, Cell* second) {
  return impl_of<TwoCellFn>(first, A_SWAP)(first, second);
}

Cell* take_typed(Cell* series, const Cell* part, bool deep, bool last) {
  return impl_of<TakeFn>(series, A_TAKE)(series, part, deep, last);
}

Cell* trim_typed(Cell* series, const TrimOptions& how) {
  return impl_of<TrimFn>(series, A_TRIM)(series, how);
}

Cell* create_typed(Cell* port) { return impl_of<UnaryFn>(port, A_CREATE)(port); }
Cell* close_typed(Cell* port) { return impl_of<UnaryFn>(port, A_CLOSE)(port); }
Cell* delete_typed(Cell* file) { return impl_of<UnaryFn>(file, A_DELETE)(file); }

Cell* modify_typed(Cell* target, Cell* field, Cell* value, bool case_) {
  return impl_of<ModifyFn>(target, A_MODIFY)(target, field, value, case_);
}

Cell* open_typed(Cell* port, bool new_, bool read, bool write, bool seek, const Cell* allow) {
  return impl_of<OpenFn>(port, A_OPEN)(port, new_, read, write, seek, allow);
}

Cell* open_q_typed(Cell* port) { return impl_of<UnaryFn>(port, A_OPEN_Q)(port); }
Cell* query_typed(Cell* target) { return impl_of<UnaryFn>(target, A_QUERY)(target); }

Cell* read_typed(Cell* source, const Cell* part, const Cell* seek, bool binary, bool lines,
                 bool info, const Cell* as) {
  return impl_of<ReadFn>(source, A_READ)(source, part, seek, binary, lines, info, as);
}

Cell* rename_typed(Cell* from, Cell* to) { return impl_of<TwoCellFn>(from, A_RENAME)(from, to); }
Cell* update_typed(Cell* port) { return impl_of<UnaryFn>(port, A_UPDATE)(port); }

Cell* write_typed(Cell* destination, Cell* data, bool binary, bool lines, bool info,
                  bool append, const Cell* part, const Cell* seek, const Cell* allow,
                  const Cell* as) {
  return impl_of<WriteFn>(destination, A_WRITE)(destination, data, binary, lines, info, append,
                                                part, seek, allow, as);
}

// --- comparison --------------------------------------------------------------------------

namespace {

// A three-way order without subtracting, because the difference of two uint32_t values far apart
// would not fit an int's sign.
int unsigned_order(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

// The implementation is looked up first, so a type without compare fires its error even where the
// shortcuts below would answer. Logic!, function and routine values of the same type are ordered
// by their identity word, w1 or w3, whatever op is. The result is an order, not a truth, which is
// what the sort codes need.
int compare_typed(const Cell* a, const Cell* b, int op) {
  auto fn = impl_of<CompareFn>(a, A_COMPARE);
  if (a->type() == b->type()) {
    switch (a->type()) {
      case T_LOGIC: return static_cast<int>(a->w1) - static_cast<int>(b->w1);
      case T_NATIVE: case T_ACTION: case T_OP: return unsigned_order(a->w1, b->w1);
      case T_FUNCTION: case T_ROUTINE: return unsigned_order(a->w3, b->w3);
      default: break;
    }
  }
  return fn(a, b, op);
}

// Equality codes are true on 0 and C_NOT_EQUAL on nonzero. The four ordering codes fire
// INVALID_COMPARE when the implementation answers COMPARE_NOT_COMPARABLE. Any other code,
// including the sort codes, is a fatal runtime error.
bool order_truth(int r, int op, const Cell* a, const Cell* b) {
  switch (op) {
    case C_EQUAL: case C_STRICT_EQUAL: case C_SAME: case C_WORD_CASE: case C_WORD: case C_FIND:
      return r == 0;
    case C_NOT_EQUAL: return r != 0;
    case C_LESSER: case C_LESSER_EQUAL: case C_GREATER: case C_GREATER_EQUAL:
      if (r == COMPARE_NOT_COMPARABLE) fire(err::script::INVALID_COMPARE, a, b);
      if (op == C_LESSER) return r < 0;
      if (op == C_LESSER_EQUAL) return r <= 0;
      if (op == C_GREATER) return r > 0;
      return r >= 0;
    default:
      system::runtime_error(system::FATAL_NO_SWITCH, reinterpret_cast<uintptr_t>(&order_truth));
  }
}

// Calls the implementation directly, without compare_typed's same-type shortcuts, and turns its
// answer into a truth for op.
bool compare(const Cell* a, const Cell* b, int op) {
  return order_truth(impl_of<CompareFn>(a, A_COMPARE)(a, b, op), op, a, b);
}

// For the comparison operators: the truth of op over the frame's first two arguments, boxed as a
// logic! value.
Cell* compare_op(int op) { return logic::box(compare(stack::arg(0), stack::arg(1), op)); }

// --- stack-level entries -----------------------------------------------------------------

namespace {

// The implementation reads its arguments from the frame and writes its result there, so nothing is
// passed or returned here.
void run_minimal(int slot) { action_as<MinimalFn>(get_action_ptr(slot))(); }
void to_frame(const Cell* result) { stack::set_last(result); }

// Cuts a string to its first `limit` characters from its head.
void truncate_string(Cell* s, int limit) {
  // Tail and offset count bytes while head and limit count units. With offset 0, head 0 and limit
  // 5, the tail becomes 5 for one-byte units or 10 for two-byte units; a shorter string is left as
  // it is.
  SeriesBuffer* b = memory::buffer_of(series_cell::node(s));
  uint64_t end = b->offset + (uint64_t(series_cell::head(s)) + uint64_t(limit)) * b->unit();
  if (end < b->tail) b->tail = static_cast<uint32_t>(end);
}

// form and mold: the value's text in a new string that becomes the result; a /part
// limit cuts it, and a limit below 1 gives an empty string without forming.
template <class Write>
void text_entry(NativeCall call, int part, Write write) {
  // Without /part the limit is INT_MAX, so the writer never runs out.
  Cell part_value = call.refinement_value(part);
  const Cell* part_arg = call.used(part) ? &part_value : nullptr;
  int limit = part_arg ? cell::get_int(part_arg) : INT_MAX;
  // A /part limit of 0 or less gives an empty string made in place of the first argument, and
  // nothing is formed.
  if (part_arg && limit < 1) {
    string::make_at(call.arg(0), 16);
    stack::keep();
    return;
  }
  stack::keep();
  Cell* buffer = stack::push_unset();
  string::make_at(buffer, 16);
  write(call.arg(0), buffer, part_arg, limit);
  // Cutting afterwards keeps the result to at most limit characters, whatever the writer appended.
  if (part_arg) truncate_string(buffer, limit);
  stack::set_result(buffer);
}

// Only series-like types qualify, and only when they have a buffer node; node 0 leaves nothing to
// clamp or to count a /part in.
bool has_series_buffer(const Cell* v) {
  switch (v->type()) {
    case T_BLOCK: case T_PAREN: case T_HASH: case T_PATH: case T_LIT_PATH: case T_SET_PATH:
    case T_GET_PATH: case T_STRING: case T_FILE: case T_URL: case T_TAG: case T_EMAIL:
    case T_REF: case T_BINARY: case T_VECTOR: case T_IMAGE: case T_MAP:
      return series_cell::node(v) != 0;
    default:
      return false;
  }
}

// Moves a head index past the tail back to the tail.
void clamp_head(Cell* series) {
  // With length 3 and head 5 the head becomes 3; a head inside the series is left alone.
  int32_t length = static_cast<int32_t>(memory::buffer_of(series_cell::node(series))->length());
  if (series_cell::head(series) > length) series_cell::set_head(series, length);
}

// The count a /part argument gives against `target`: an integer!, or a position in
// the same series (its head minus the target's).
int32_t part_count(const Cell* target, Cell* part, bool no_position_part) {
  // An integer! part is taken as it stands and may be negative. Any other part must be a position
  // in the target's own buffer, and is only allowed where position parts are. Its head is clamped
  // first, so a position past the tail counts to the tail. With the target at head 2, a part at
  // head 5 gives 3 and a part at head 0 gives -2.
  if (part->is(T_INTEGER)) return cell::get_int(part);
  if (part->type() != target->type() || series_cell::node(part) != series_cell::node(target) ||
      no_position_part)
    series::fire_refine_arg(words::part, part);
  clamp_head(part);
  return series_cell::head(part) - series_cell::head(target);
}

// A negative count moves the target's head back by as many units as it can; the
// count becomes the number of units moved.
int32_t move_head_back(Cell* target, int32_t count) {
  // The returned count counts forward from the new head, which is what the implementation then
  // takes as its part.
  series::Range moved = series::counted_at(series_cell::head(target), count, 0);
  series_cell::set_head(target, moved.start);
  return moved.count;
}

// The /dup count (its argument cell, nullptr without it), 1 without it; 0 ends the
// action with the series as its result.
int32_t dup_count(const Cell* dup) {
  // A /dup of 0 or -3 both give 0.
  if (!dup) return 1;
  int32_t n = cell::get_int(dup);
  return n < 1 ? 0 : n;
}

// Out of line: append's short path for a block! saves no registers for it.
// append and insert share their refinements' order, so append's constants serve
// both.
[[gnu::noinline]] void append_or_insert_entry(NativeCall call, int slot) {
  Cell* series = call.arg(0);
  Cell* value = call.arg(1);
  Cell* part = call.refinement_arg(APPEND_PART);
  // Resolved first: a value the action does not take has no head to clamp.
  auto insert_fn = impl_of<InsertFn>(series, slot);
  // insert writes at the head, so a head past the tail is pulled back first; append writes at the
  // tail and needs no clamp. Port heads are left alone.
  if (slot == A_INSERT && !series->is(T_PORT)) clamp_head(series);
  // -1 stands for no /part: the whole value goes in.
  int32_t count = -1;
  if (part) {
    // /part here counts in the value being inserted, not in the series, so the value must have a
    // buffer to count in.
    if (!has_series_buffer(value)) fire(err::script::INVALID_PART, part);
    clamp_head(value);
    count = part_count(value, part, value->is(T_PORT));
    // A zero count, or a backward count from a value already at its head, inserts nothing;
    // returning leaves the frame's result as it was.
    if (count == 0 || (count < 0 && series_cell::head(value) == 0)) return;
    // With the value at head 3, a part at its head 1 counts -2, so the value's head moves back to
    // take those units.
    if (count < 0) count = move_head_back(value, count);
  }
  int32_t dups = dup_count(call.refinement_arg(APPEND_DUP));
  if (dups == 0) return;
  // The series and value go to the implementation only after /part and /dup are settled, with the
  // series head clamped where insert needs it.
  to_frame(insert_fn(series, value, count, call.used(APPEND_ONLY), dups, slot == A_APPEND));
}

}  // namespace

void make(NativeCall call) { to_frame(make_typed(call.arg(0), call.arg(1))); }
void to(NativeCall call) { to_frame(to_typed(call.arg(0), call.arg(1))); }

// No result is written here; whatever the frame holds afterwards comes from the implementation.
void random(NativeCall call) {
  random_typed(call.arg(0), call.used(RANDOM_SEED), call.used(RANDOM_SECURE),
               call.used(RANDOM_ONLY));
}

// The field comes in as a word; only its symbol reaches the implementation.
void reflect(NativeCall call) { reflect_typed(call.arg(0), word_cell::symbol(call.arg(1))); }

void form(NativeCall call) { text_entry(call, FORM_PART, form_typed); }

// how is captured by reference because its part is only known once text_entry has resolved /part.
void mold(NativeCall call) {
  MoldOptions how{.only = call.used(MOLD_ONLY), .all = call.used(MOLD_ALL),
                  .flat = call.used(MOLD_FLAT)};
  text_entry(call, MOLD_PART,
             [&](const Cell* value, Cell* buffer, const Cell* part_arg, int limit) {
               how.part = part_arg;
               return mold_typed(value, buffer, how, limit);
             });
}

// No path and position -1 make a missing entry fire the element-only path error. A null result
// leaves the frame as the implementation left it.
void eval_path(NativeCall call) {
  Cell* result =
      eval_path_typed(call.arg(0), call.arg(1), call.refinement_arg(EVAL_PATH_SET), nullptr, -1);
  if (result) to_frame(result);
}

// The truth of the comparison `op` (a comparison operation code) of the first two
// arguments. The sort orders answer an order, not a truth: only the typed form
// serves them.
void compare(NativeCall call) {
  Cell* op = call.arg(2);
  int code = cell::get_int(op);
  // Codes outside C_EQUAL..C_FIND, and the two sort codes inside it, fire INVALID_ARG: order_truth
  // gives no truth for them.
  if (code < C_EQUAL || code > C_FIND || code == C_SORT || code == C_CASE_SORT)
    fire(err::script::INVALID_ARG, op);
  logic::box(compare(call.arg(0), call.arg(1), code));
}

void absolute(NativeCall) { run_minimal(A_ABSOLUTE); }
void add(NativeCall) { run_minimal(A_ADD); }
void divide(NativeCall) { run_minimal(A_DIVIDE); }
void multiply(NativeCall) { run_minimal(A_MULTIPLY); }
// Unlike the other math slots, negate goes through its typed form with the value passed in.
void negate(NativeCall call) { negate_typed(call.arg(0)); }
void power(NativeCall) { run_minimal(A_POWER); }
void remainder(NativeCall) { run_minimal(A_REMAINDER); }

void round(NativeCall call) {
  round_typed(call.arg(0), call.refinement_arg(ROUND_TO),
              rounding::mode_of(call.used(ROUND_EVEN), call.used(ROUND_DOWN),
                                call.used(ROUND_HALF_DOWN), call.used(ROUND_FLOOR),
                                call.used(ROUND_CEILING), call.used(ROUND_HALF_CEILING)));
}

void subtract(NativeCall) { run_minimal(A_SUBTRACT); }
void even_q(NativeCall call) { logic::box(even_q_typed(call.arg(0))); }
void odd_q(NativeCall call) { logic::box(odd_q_typed(call.arg(0))); }
void and_t(NativeCall) { run_minimal(A_AND_T); }
void complement(NativeCall call) { to_frame(complement_typed(call.arg(0))); }
void or_t(NativeCall) { run_minimal(A_OR_T); }
void xor_t(NativeCall) { run_minimal(A_XOR_T); }

// A block! with neither /part nor /dup, the commonest append by far, goes straight
// to the block's own entry: the table's dispatch and the refinements' tests would
// give it nothing.
void append(NativeCall call) {
  Cell* series = call.arg(0);
  if (!call.used(APPEND_PART) && !call.used(APPEND_DUP) && series->is(T_BLOCK))
    return to_frame(block::append_value(series, call.arg(1), call.used(APPEND_ONLY)));
  append_or_insert_entry(call, A_APPEND);
}
// Insert's constants must match append's, because append_or_insert_entry reads insert's
// refinements through append's.
static_assert(int(INSERT_PART) == APPEND_PART && int(INSERT_ONLY) == APPEND_ONLY &&
              int(INSERT_DUP) == APPEND_DUP);
void insert(NativeCall call) { append_or_insert_entry(call, A_INSERT); }

void at(NativeCall) { run_minimal(A_AT); }
void back(NativeCall) { run_minimal(A_BACK); }

// change: /part counts in the series itself.
void change(NativeCall call) {
  Cell* series = call.arg(0);
  // Fetched first, so a type without change fires before its head is touched.
  auto change_fn = impl_of<ChangeFn>(series, A_CHANGE);   // before the head is clamped
  // Port and image series keep their head: it is not clamped, a position /part is refused, and a
  // backward count becomes 0 instead of moving the head.
  bool fixed_shape = series->is(T_PORT) || series->is(T_IMAGE);
  if (!fixed_shape) clamp_head(series);
  int32_t count = -1;
  if (Cell* part = call.refinement_arg(CHANGE_PART)) {
    // Unlike append and insert, the count is measured against the series being changed.
    count = part_count(series, part, fixed_shape);
    // On other series a part before the head moves the head back to it, so the change covers the
    // units between.
    if (count < 0) count = fixed_shape ? 0 : move_head_back(series, count);
  }
  int32_t dups = dup_count(call.refinement_arg(CHANGE_DUP));
  if (dups == 0) return;
  to_frame(change_fn(series, call.arg(1), count, call.used(CHANGE_ONLY), dups));
}

void clear(NativeCall call) { clear_typed(call.arg(0)); }

void copy(NativeCall call) {
  // /types must be a datatype! or a typeset!; anything else fires an expect-arg error naming the
  // types refinement.
  const Cell* kind = call.refinement_arg(COPY_TYPES);
  if (kind && !kind->is(T_DATATYPE) && !kind->is(T_TYPESET))
    fire_expect_refinement_arg(kind->type(), "types");
  // A fresh unset cell on the stack is handed to the implementation as the destination.
  Cell* destination = stack::push_unset();
  to_frame(copy_typed(call.arg(0), destination, call.refinement_arg(COPY_PART),
                      call.used(COPY_DEEP), kind));
}

// The refinements of find; select's are the same up to /reverse, and it has no
// /tail or /match.
FindOptions find_options(NativeCall call, bool is_find) {
  // select has no /tail or /match constants, so they are read only for find; is_find keeps select
  // from reading refinement indexes it does not have. /with is not carried, as FindOptions'
  // comment says.
  return {.part = call.refinement_arg(FIND_PART), .skip = call.refinement_arg(FIND_SKIP),
          .only = call.used(FIND_ONLY), .case_ = call.used(FIND_CASE),
          .same = call.used(FIND_SAME), .any = call.used(FIND_ANY),
          .last = call.used(FIND_LAST), .reverse = call.used(FIND_REVERSE),
          .tail = is_find && call.used(FIND_TAIL), .match = is_find && call.used(FIND_MATCH)};
}
// find_options reads select's refinements through find's constants, so the shared ones must match.
static_assert(int(SELECT_PART) == FIND_PART && int(SELECT_SKIP) == FIND_SKIP &&
              int(SELECT_ONLY) == FIND_ONLY && int(SELECT_CASE) == FIND_CASE &&
              int(SELECT_SAME) == FIND_SAME && int(SELECT_ANY) == FIND_ANY &&
              int(SELECT_LAST) == FIND_LAST && int(SELECT_REVERSE) == FIND_REVERSE);

void find(NativeCall call) {
  to_frame(find_typed(call.arg(0), call.arg(1), find_options(call, true)));
}

void head(NativeCall) { run_minimal(A_HEAD); }
void head_q(NativeCall) { run_minimal(A_HEAD_Q); }
void index_q(NativeCall) { run_minimal(A_INDEX_Q); }

void length_q(NativeCall call) {
  int32_t n = length_q_typed(call.arg(0));
  // LENGTH_IN_FRAME means the port has written its own result. Any other negative gives none!, and
  // 5 gives the integer! 5.
  if (n == port::LENGTH_IN_FRAME) return;
  if (n < 0) {
    stack::set_last(&values::none);
  } else {
    Cell length = values::integer(n);
    stack::set_last(&length);
  }
}

void move(NativeCall call) {
  to_frame(move_typed(call.arg(0), call.arg(1), call.refinement_arg(MOVE_PART)));
}
void next(NativeCall) { run_minimal(A_NEXT); }
// The raw index argument goes along with the number, for indexes that get_index_argument turns
// into 0.
void pick(NativeCall call) { to_frame(pick_typed(call.arg(0), get_index_argument(), call.arg(1))); }

void poke(NativeCall call) {
  poke_typed(call.arg(0), get_index_argument(), call.arg(2), call.arg(1));
  // The result is the value poked, not the series.
  to_frame(call.arg(2));
}

void put(NativeCall call) {
  to_frame(put_typed(call.arg(0), call.arg(1), call.arg(2), call.used(PUT_CASE)));
}
void remove(NativeCall call) {
  remove_typed(call.arg(0), call.refinement_arg(REMOVE_PART), call.refinement_arg(REMOVE_KEY));
}
void reverse(NativeCall call) {
  reverse_typed(call.arg(0), call.refinement_arg(REVERSE_PART), call.refinement_arg(REVERSE_SKIP));
}

// A map! read without refinements, the keyed lookup of every counting loop, goes
// straight to the map's lookup.
void select(NativeCall call) {
  // is_plain skips the option building and table dispatch for a map! with no refinements.
  if (call.is_plain() && call.arg(0)->is(T_MAP))
    return to_frame(map::select_value(call.arg(0), call.arg(1)));
  to_frame(select_typed(call.arg(0), call.arg(1), find_options(call, false)));
}

void sort(NativeCall call) {
  to_frame(sort_typed(call.arg(0), {.skip = call.refinement_arg(SORT_SKIP),
                                    .compare = call.refinement_arg(SORT_COMPARE),
                                    .part = call.refinement_arg(SORT_PART),
                                    .case_ = call.used(SORT_CASE), .all = call.used(SORT_ALL),
                                    .reverse = call.used(SORT_REVERSE),
                                    .stable = call.used(SORT_STABLE)}));
}

void skip(NativeCall) { run_minimal(A_SKIP); }
void swap(NativeCall call) { swap_typed(call.arg(0), call.arg(1)); }
void tail(NativeCall) { run_minimal(A_TAIL); }
void tail_q(NativeCall) { run_minimal(A_TAIL_Q); }

void take(NativeCall call) {
  to_frame(take_typed(call.arg(0), call.refinement_arg(TAKE_PART), call.used(TAKE_DEEP),
                      call.used(TAKE_LAST)));
}

void trim(NativeCall call) {
  trim_typed(call.arg(0), {.head = call.used(TRIM_HEAD), .tail = call.used(TRIM_TAIL),
                           .auto_ = call.used(TRIM_AUTO), .lines = call.used(TRIM_LINES),
                           .all = call.used(TRIM_ALL), .with = call.refinement_arg(TRIM_WITH)});
}

void create(NativeCall call) { to_frame(create_typed(call.arg(0))); }
void close(NativeCall call) { to_frame(close_typed(call.arg(0))); }
void delete_(NativeCall call) { to_frame(delete_typed(call.arg(0))); }
void modify(NativeCall call) {
  to_frame(modify_typed(call.arg(0), call.arg(1), call.arg(2), call.used(MODIFY_CASE)));
}

void open(NativeCall call) {
  to_frame(open_typed(call.arg(0), call.used(OPEN_NEW), call.used(OPEN_READ),
                      call.used(OPEN_WRITE), call.used(OPEN_SEEK),
                      call.refinement_arg(OPEN_ALLOW)));
}

void open_q(NativeCall call) { to_frame(open_q_typed(call.arg(0))); }
void query(NativeCall call) { to_frame(query_typed(call.arg(0))); }

void read(NativeCall call) {
  to_frame(read_typed(call.arg(0), call.refinement_arg(READ_PART), call.refinement_arg(READ_SEEK),
                      call.used(READ_BINARY), call.used(READ_LINES), call.used(READ_INFO),
                      call.refinement_arg(READ_AS)));
}

void rename(NativeCall call) { to_frame(rename_typed(call.arg(0), call.arg(1))); }
void update(NativeCall call) { to_frame(update_typed(call.arg(0))); }

void write(NativeCall call) {
  to_frame(write_typed(call.arg(0), call.arg(1), call.used(WRITE_BINARY), call.used(WRITE_LINES),
                       call.used(WRITE_INFO), call.used(WRITE_APPEND),
                       call.refinement_arg(WRITE_PART), call.refinement_arg(WRITE_SEEK),
                       call.refinement_arg(WRITE_ALLOW), call.refinement_arg(WRITE_AS)));
}

// The list's rows stand in slot order, as the table they fill does.
constexpr bool rows_in_slot_order() {
// Collects each row's slot, entry or not, so set-path's row is checked too.
#define ZOL_SLOT_OF(SLOT, ...) SLOT,
  const int slots[] = {ZOL_ACTIONS(ZOL_SLOT_OF, ZOL_SLOT_OF)};
#undef ZOL_SLOT_OF
  // Row i must hold slot i+1: slots number from 1, and a row out of place would put its entry
  // under another slot.
  for (int i = 0; i < ACTION_SLOTS; i++)
    if (slots[i] != i + 1) return false;
  return true;
}
static_assert(rows_in_slot_order());

void init() {
#define ZOL_ACTION_ENTRY(SLOT, name, fn, ...) fn,
#define ZOL_NO_ENTRY(SLOT, name) nullptr,
  const NativeFn entries[] = {ZOL_ACTIONS(ZOL_ACTION_ENTRY, ZOL_NO_ENTRY)};
#undef ZOL_ACTION_ENTRY
#undef ZOL_NO_ENTRY
  static_assert(std::size(entries) == ACTION_SLOTS);
  // generic[i] gets row i's entry, so it holds the entry of slot i+1; set-path's is nullptr.
  for (int i = 0; i < ACTION_SLOTS; i++) generic[i] = entries[i];
  // A plain lookup with no error: a type without compare gives the hashtable a null function.
  hashtable::compare_of = [](uint8_t type) {
    return action_as<CompareFn>(datatype::action(type, A_COMPARE));
  };
}

// --- conveniences ------------------------------------------------------------------------

Cell form_to_string(const Cell* value) {
  // The whole form, with no /part limit, in a new string.
  Cell out;
  string::make_at(&out, 16);
  form_typed(value, &out, nullptr, INT_MAX);
  return out;
}

// Only /all is carried; the value is molded with its brackets, with new lines and from indent 0.
Cell mold_to_string(const Cell* value, bool all) {
  Cell out;
  string::make_at(&out, 16);
  mold_typed(value, &out, {.all = all}, INT_MAX);
  return out;
}

}  // namespace zol::actions
