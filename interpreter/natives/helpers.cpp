// The library helpers that scripts call in their loops, served natively: rejoin,
// split, empty?, first .. fifth, last, extract, sum, mod, modulo and the conversion
// shortcuts (to-integer ...).
//
// Each does exactly what its Zol definition in library/ does; the definitions stay
// there, unevaluated, as the reference, and the library natives' test runs both on
// the same arguments. The common cases are done here in place. Every step that
// could fail or that meets a less common type runs the native or action the
// definition calls, on a frame named by that word (run_named), so that the values
// and the error reports are the definition's.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "interpreter/interpreter.h"
#include "interpreter/natives/natives_internal.h"
#include "interpreter/short_cut.h"
#include "platform/platform.h"
#include "runtime/core/actions.h"
#include "runtime/core/context.h"
#include "runtime/core/datatype.h"
#include "runtime/core/error.h"
#include "runtime/core/exits.h"
#include "runtime/core/stack.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/float/float.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/series/series.h"
#include "runtime/datatypes/string/actions.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/datatypes/word.h"

namespace zol::natives {
namespace {

// Opens a native frame named by `symbol`, the name an error raised inside gives as
// its place. The frame's word is a bare one, as the evaluator's own frame names
// are: only its spelling is ever read, and looking the global word up would cost
// more than the call.
Cell* mark_named(uint32_t symbol) {
  Cell word{T_WORD, 0, symbol, 0xFFFFFFFFu};
  return stack::mark_native(&word);
}

// Runs a native or action entry on a frame named by `symbol`, holding the
// operands (and the refinements' offsets in that frame), and answers its result.
// An exit pending afterwards has left the stacks to its receiver: the caller
// returns at once.
Cell run_named(uint32_t symbol, NativeFn entry, std::initializer_list<Cell> operands,
               const int32_t* refinements = nullptr) {
  Cell* frame = mark_named(symbol);
  for (const Cell& operand : operands) stack::push(&operand);
  entry(refinements ? NativeCall(frame, refinements) : NativeCall::plain(frame));
  if (exits::pending) return values::none;
  Cell result = *frame;
  stack::unwind();
  stack::pop(1);
  return result;
}

// An error the definition raises through cause-error, whose error names
// cause-error as its place.
[[noreturn]] void cause_error(err::Id id, const Cell* arg) {
  mark_named(words::cause_error);
  fire(id, arg);
}

// An action's stack-level entry by its slot.
NativeFn action(int slot) { return actions::generic[slot - 1]; }

// `pick series n`: a block! in place, anything else through pick itself on a
// frame named pick.
Cell pick_named(const Cell& value, int32_t n) {
  if (value.is(T_BLOCK)) {
    int32_t index = series::element_position(&value, n);
    return index >= 0 ? block::buffer(&value)->cells()[index] : values::none;
  }
  return run_named(words::pick, action(A_PICK), {value, values::integer(n)});
}

void pick_named(NativeCall call, int32_t n) { call.result(pick_named(*call.arg(0), n)); }

}  // namespace

// --- positional access and emptiness ----------------------------------------------------

void first(NativeCall call) { pick_named(call, 1); }
void second(NativeCall call) { pick_named(call, 2); }
void third(NativeCall call) { pick_named(call, 3); }
void fourth(NativeCall call) { pick_named(call, 4); }
void fifth(NativeCall call) { pick_named(call, 5); }

// `pick s length? s`: the spec admits only series and tuples, whose length never
// fails.
void last(NativeCall call) { pick_named(call, actions::length_q_typed(call.arg(0))); }

// `either none? data [true] [0 = length? data]`.
void empty_q(NativeCall call) {
  const Cell* data = call.arg(0);
  call.result(values::logic(data->is(T_NONE) || actions::length_q_typed(data) == 0));
}

// --- rejoin and split ---------------------------------------------------------------------

namespace {

// Reduces the block onto the stack, on a frame named reduce as the definition's
// own call of reduce would be, each value with its new-line marker cleared as
// reduce's new block holds it. Answers the first value; they run to stack::top,
// inside the caller's frame. An exit pending afterwards has left the stacks to its
// receiver.
Cell* reduce_named(const Cell& block) {
  Cell word{T_WORD, 0, words::reduce, 0xFFFFFFFFu};
  Cell* values = stack::mark_native(&word);
  Cell* end = interpreter::reduce_onto_stack(&block, values);
  if (!end) return nullptr;
  stack::unwind_to(end);
  return values;
}

// reduce_named as the definition's function runs it: a return or exit met while
// the block is reduced ends rejoin with the exit's value. Answers the end of the
// values, *values their first, or null when rejoin ends here.
const Cell* reduce_guarded(const Cell& block, Cell** values) {
  stack::set_return_mark(true);
  bool returned = false;
  exits::guard(
      exits::RETURN, [&] { *values = reduce_named(block); },
      [&](uint32_t code) {
        if (code != exits::RETURN && code != exits::EXIT) exits::pending = code;
        else returned = true;
      });
  return exits::pending || returned ? nullptr : stack::top;
}

// Whether `copy` then `append` of a block on a value of this type make text as
// string! makes it: a copy of the characters from the head, then each value's
// form after them.
bool joins_as_text(uint8_t type) {
  return type == T_STRING ||
         (datatype::action(type, A_COPY) == datatype::action(T_STRING, A_COPY) &&
          datatype::action(type, A_APPEND) == datatype::action(T_STRING, A_APPEND));
}

// How join_text writes a value: the characters of a text from its head, an
// integer's digits, or, for anything else, by its form action.
enum JoinKind : uint8_t { JOIN_TEXT, JOIN_INTEGER, JOIN_FORM };

// The head's characters are copied when it is a series (a text: join_text is
// given no other), any other value's when it is a string!.
JoinKind join_kind(const Cell* value, const Cell* head, bool head_is_series) {
  if (value == head ? head_is_series : value->is(T_STRING)) return JOIN_TEXT;
  return value->is(T_INTEGER) ? JOIN_INTEGER : JOIN_FORM;
}

// The characters of a text from its head, the head clipped as head_index clips it:
// one reading of its buffer.
struct TextSpan {
  const uint8_t* at;
  uint32_t count;
  uint32_t unit;
};

TextSpan text_span(const Cell& text) {
  const SeriesBuffer* s = series::buffer(&text);
  uint32_t unit = s->unit(), length = s->length();
  uint32_t head = uint32_t(std::clamp(series_cell::head(&text), 0, int32_t(length)));
  return {s->head() + head * unit, length - head, unit};
}

// What a value adds to the text: exact for texts and integers, a first guess (a
// number's digits at most) for any other form. unit widens to the text's own.
uint32_t join_size(const Cell& value, JoinKind kind, uint32_t* unit) {
  if (kind == JOIN_TEXT) {
    TextSpan text = text_span(value);
    *unit = std::max(*unit, text.unit);
    return text.count;
  }
  if (kind == JOIN_INTEGER) return integer::form_length(cell::get_int(&value));
  return 12;
}

// Writes n characters of from_unit at the joined text's tail, widening the text
// first when they are wider, as append does.
void append_units(Cell* joined, const uint8_t* from, uint32_t from_unit, uint32_t n) {
  SeriesBuffer* b = series::buffer(joined);
  if (from_unit > b->unit()) b = string::widen_to(b, from_unit);
  uint32_t unit = b->unit(), bytes = n * unit;
  uint8_t* to;
  if (uint64_t(b->tail) + bytes <= b->size) {   // the room sized for it: the common case
    to = b->tail_ptr();
    b->tail += bytes;
  } else {
    to = memory::alloc_tail_bytes(b->node, bytes);
  }
  if (unit == from_unit) std::memcpy(to, from, bytes);
  else string::widen_units(to, unit, from, from_unit, n);
}

void join_value(Cell* joined, const Cell& value, JoinKind kind) {
  if (kind == JOIN_TEXT) {
    TextSpan text = text_span(value);
    append_units(joined, text.at, text.unit, text.count);
  } else if (kind == JOIN_INTEGER) {
    char digits[12];
    int n = integer::form_signed(cell::get_int(&value), digits);
    append_units(joined, reinterpret_cast<const uint8_t*>(digits), 1, uint32_t(n));
  } else {
    actions::form_typed(&value, joined, nullptr, INT_MAX);
  }
}

// Writes texts and integers alone (no other form among them) into the text made
// for them, which has room for exactly `count` characters of `unit`: no buffer
// is read again between them.
void join_in_place(Cell* joined, const Cell* head, const Cell* end, bool head_is_series,
                   uint64_t count, uint32_t unit) {
  SeriesBuffer* b = series::buffer(joined);
  uint8_t* to = b->head();
  for (const Cell* v = head; v < end; v++) {
    if (join_kind(v, head, head_is_series) == JOIN_TEXT) {
      TextSpan text = text_span(*v);
      if (text.unit == unit) std::memcpy(to, text.at, text.count * unit);
      else string::widen_units(to, unit, text.at, text.unit, text.count);
      to += text.count * unit;
    } else if (unit == 1) {
      int32_t n = cell::get_int(v);
      to += integer::form_length(n);
      integer::form_backwards(n, reinterpret_cast<char*>(to));
    } else {
      char digits[12];
      uint32_t n = uint32_t(integer::form_signed(cell::get_int(v), digits));
      string::widen_units(to, unit, reinterpret_cast<const uint8_t*>(digits), 1, n);
      to += n * unit;
    }
  }
  b->tail = b->offset + uint32_t(count * unit);
}

// The text of rejoin's values from `head` to `end`, made once: a copy of the head
// when it is a series (keeping its type), else its form as a string!; then the
// form of every other value appended, as append writes a block into text (a
// string!'s form is its characters). The first pass sizes the text exactly when
// all the values are texts and integers, whose characters are then written
// straight into it.
Cell join_text(const Cell* head, const Cell* end, bool head_is_series) {
  uint64_t count = 0;
  uint32_t unit = 1;
  bool in_place = true;
  for (const Cell* v = head; v < end; v++) {
    JoinKind kind = join_kind(v, head, head_is_series);
    in_place = in_place && kind != JOIN_FORM;
    count += join_size(*v, kind, &unit);
  }
  // A text too long for one series is left to the appends, which raise as append does.
  if (count * unit > INT32_MAX) {
    count = 0;
    in_place = false;
  }
  Cell joined;
  string::make_at_units(&joined, uint32_t(count), unit);
  if (head_is_series) joined.header = (joined.header & ~0xFFu) | head->type();
  if (in_place) {
    join_in_place(&joined, head, end, head_is_series, count, unit);
    return joined;
  }
  for (const Cell* v = head; v < end; v++)
    join_value(&joined, *v, join_kind(v, head, head_is_series));
  return joined;
}

// The definition's second line on any other head, by the actions it names.
Cell join_by_actions(const Cell* head, const Cell* end, bool head_is_series) {
  Cell rest;
  block::make_at(&rest, uint32_t(end - head - 1));
  for (const Cell* v = head + 1; v < end; v++) block::append(&rest, v);
  Cell joined;
  if (head_is_series)
    joined = *actions::copy_typed(const_cast<Cell*>(head), &joined, nullptr, false, nullptr);
  else
    joined = run_named(words::form, action(A_FORM), {*head});
  return run_named(words::append, action(A_APPEND), {joined, rest});
}

}  // namespace

// if empty? block: reduce block [return block]
// append either series? first block [copy first block] [form first block] next block
//
// The values are reduced onto the stack rather than into a block, and a text
// result is written once into a buffer sized for it; other results take the
// definition's steps. The definition is a function: a return or exit met while the
// block is reduced ends rejoin, whose result is then the exit's value, as it ends a
// function.
//
// A block of plain values needs no frame or guard: reducing it runs no code.
void rejoin(NativeCall call) {
  const Cell block = *call.arg(0);
  Cell* values = stack::top;
  const Cell* end = interpreter::reduce_plain_onto_stack(&block, values);
  if (!end) {
    end = reduce_guarded(block, &values);
    if (!end) return;
  }
  if (values == end) {
    Cell empty;
    block::make_at(&empty, 0);
    return call.result(empty);
  }
  static context::GlobalHint series_set_hint;
  const Cell* series_set = context::global_value(words::series_set, &series_set_hint);
  bool head_is_series = series_set->is(T_TYPESET) && typeset::has(series_set, values->type());
  if (!head_is_series || joins_as_text(values->type()))
    return call.result(join_text(values, end, head_is_series));
  call.result(join_by_actions(values, end, head_is_series));
}

// if all [string? dlm empty? dlm] [cause-error 'script 'invalid-arg dlm]
// num: either string? dlm [length? dlm] [1]
// pieces: make block! 16
// while [match: find series dlm] [
//     append pieces copy/part series match
//     series: skip match num
// ]
// append pieces copy series
//
// Every any-string! type finds and copies as string! does, and with these
// delimiters neither raises, so the loop runs on the search engine and the
// buffer: the needle is made once and every match found in one pass, which also
// sizes the block, and each piece is cut straight from the text (a new series of
// the source's type and width, exactly its size). A delimiter found covers num
// characters, so each search starts after the match before, as `skip match num`
// leaves the series.
void split(NativeCall call) {
  const Cell series = *call.arg(0);
  const Cell* dlm = call.arg(1);
  if (dlm->is(T_STRING) && actions::length_q_typed(dlm) == 0)
    cause_error(err::script::INVALID_ARG, dlm);
  string::Places matches = string::match_places(&series, dlm, false);
  Cell pieces;
  block::make_at(&pieces, int32_t(matches.at.size()) + 1);
  memory::make_present(series::buffer(&pieces));   // every cell is about to be written
  int32_t from = series::head_index(&series);
  for (int32_t at : matches.at) {
    Cell piece = series::units_as_series(&series, {from, at - from});
    block::append(&pieces, &piece);
    from = at + matches.span;
  }
  Cell rest = series::units_as_series(&series, {from, series::buffer_length(&series) - from});
  block::append(&pieces, &rest);
  call.result(pieces);
}

// --- sum ---------------------------------------------------------------------------------

namespace {

bool is_callable(uint8_t type) {
  return type == T_FUNCTION || type == T_NATIVE || type == T_ACTION || type == T_OP ||
         type == T_ROUTINE;
}

// `total + value` as the definition evaluates it: `value` a word whose value is
// the element, so that a function is called there and an unset value has none.
// A step by the interpreter, for those elements only.
Cell add_by_word(const Cell& total, const Cell& element) {
  NodeRef scope = context::create(1, false, false, 0, 0);
  Cell value_word{T_WORD, 0, words::value, 0xFFFFFFFFu};
  context::put(scope, &value_word, &element);
  context::bind_word(scope, &value_word);
  Cell plus_word = word::make_global(words::plus);
  Cell code;
  block::make_at(&code, 3);
  block::append(&code, &total);
  block::append(&code, &plus_word);
  block::append(&code, &value_word);
  return interpreter::do_block(&code);
}

Cell add_element(const Cell& total, const Cell& element) {
  if (total.is(T_INTEGER) && element.is(T_INTEGER)) {
    int32_t sum;
    if (!__builtin_add_overflow(cell::get_int(&total), cell::get_int(&element), &sum))
      return values::integer(sum);
  }
  if (is_callable(element.type()) || element.is(T_UNSET)) return add_by_word(total, element);
  return run_named(words::plus, action(A_ADD), {total, element});
}

// The element at a 0-based position from the head: a cell of a block, a number of
// a vector! as pick gives it.
Cell element_at(const Cell& values, int32_t i) {
  if (values.is(T_VECTOR)) {
    Cell vector = values;
    Cell index = values::integer(i + 1);
    return *actions::pick_typed(&vector, i + 1, &index);
  }
  return *block::cell_at(&values, series::head_index(&values) + i);
}

}  // namespace

// total: make either empty? values [0] [first values] 0
// foreach value values [total: total + value]
// total
//
// Integers are added in place while they fit; every other step takes the add
// action on a frame named +, as the operator does.
void sum(NativeCall call) {
  const Cell values = *call.arg(0);
  Cell zero = values::integer(0);
  if (actions::length_q_typed(&values) == 0) return call.result(zero);
  Cell total = run_named(words::make, action(A_MAKE), {element_at(values, 0), zero});
  for (int32_t i = 0; i < actions::length_q_typed(&values); i++) {
    total = add_element(total, element_at(values, i));
    if (exits::pending) return;
  }
  call.result(total);
}

// --- extract -----------------------------------------------------------------------------

namespace {

// The loop on a block! into a new block: each value copied as append/only copies
// it.
Cell extract_block(const Cell& series, int32_t width) {
  int32_t head = series::head_index(&series), length = block::length(&series);
  Cell output;
  block::make_at(&output, uint32_t(length / width));
  for (int32_t i = 0; i < length; i += width) {
    Cell value = *block::cell_at(&series, head + i);
    block::append(&output, &value);
  }
  return output;
}

// The loop by the natives and actions the definition names, on any other series or
// output.
Cell extract_by_actions(Cell series, const Cell& width, const Cell& output) {
  static constexpr int32_t APPEND_ONLY_USED[] = {-1, 2, -1};
  static_assert(actions::APPEND_PART == 0 && actions::APPEND_ONLY == 1 && actions::APPEND_DUP == 2);
  for (;;) {
    Cell at_tail = run_named(words::tail_q, action(A_TAIL_Q), {series});
    if (exits::pending || logic::true_value(&at_tail)) break;
    Cell value = pick_named(series, 1);
    if (exits::pending) break;
    run_named(words::append, action(A_APPEND), {output, value}, APPEND_ONLY_USED);
    if (exits::pending) break;
    series = run_named(words::skip, action(A_SKIP), {series, width});
    if (exits::pending) break;
  }
  return output;
}

// A new empty series of the source's type. `make` of a number makes room for that
// many values in most series, but for a vector! it makes that many zeros and for a
// file! or url! the number's text, so those start from an empty copy (which keeps
// a vector's kind of element).
Cell empty_output(const Cell& series, int32_t width) {
  if (series.is(T_VECTOR) || series.is(T_FILE) || series.is(T_URL)) {
    static constexpr int32_t COPY_PART_USED[] = {1, -1, -1};
    static_assert(actions::COPY_PART == 0 && actions::COPY_DEEP == 1 && actions::COPY_TYPES == 2);
    return run_named(words::copy, action(A_COPY), {series, values::integer(0)}, COPY_PART_USED);
  }
  int32_t size = actions::length_q_typed(&series) / width;
  return run_named(words::make, action(A_MAKE),
                   {values::of_datatype(series.type()), values::integer(size)});
}

}  // namespace

// width: max 1 width
// if index [series: at series pos]
// unless into [
//     output: either any [vector? series file? series url? series] [
//         copy/part series 0
//     ] [make type? series to integer! (length? series) / width]
// ]
// while [not tail? series] [
//     append/only output first series
//     series: skip series width
// ]
// output
void extract(NativeCall call) {
  Cell series = *call.arg(0);
  int32_t width = std::max(1, cell::get_int(call.arg(1)));
  Cell* pos = call.refinement_arg(EXTRACT_INDEX);
  Cell* into = call.refinement_arg(EXTRACT_INTO);
  if (pos) series = run_named(words::at, action(A_AT), {series, *pos});
  if (exits::pending) return;
  if (!into && series.is(T_BLOCK)) return call.result(extract_block(series, width));
  Cell output = into ? *into : empty_output(series, width);
  if (exits::pending) return;
  call.result(extract_by_actions(series, values::integer(width), output));
}

// --- mod and modulo -----------------------------------------------------------------------

namespace {

// The steps of mod's definition on values of any type its spec admits, each run by
// the action the definition calls, on a frame named as the definition writes it
// (`+` and `-` are ops there).
Cell math(int slot, const Cell& a, const Cell& b) {
  uint32_t symbol = slot == A_ADD ? words::plus_op : slot == A_SUBTRACT ? words::minus_op
                                                                         : words::remainder;
  return run_named(symbol, action(slot), {a, b});
}

Cell absolute(const Cell& a) { return run_named(words::absolute, action(A_ABSOLUTE), {a}); }

// A comparison the definition writes as an op: it runs on a frame named by the op,
// so that the error raised on values that do not compare names the op.
bool compare(const Cell& a, const Cell& b, int op) {
  uint32_t symbol = op == C_LESSER ? words::lesser_op : op == C_GREATER ? words::greater_op
                                                                         : words::equal_op;
  mark_named(symbol);
  bool result = actions::compare(&a, &b, op);
  stack::unwind();
  stack::pop(1);
  return result;
}

// r: remainder a b
// if r < 0 [r: r + absolute b]
// a: absolute a
// either all [(a + r) = (a + b)  (r + r - b) > 0] [r - b] [r]
Cell mod_generic(Cell a, const Cell& b) {
  const Cell zero = values::integer(0);
  Cell r = math(A_REMAINDER, a, b);
  if (compare(r, zero, C_LESSER)) r = math(A_ADD, r, absolute(b));
  a = absolute(a);
  Cell a_r = math(A_ADD, a, r);
  bool lifted = compare(a_r, math(A_ADD, a, b), C_EQUAL) &&
                compare(math(A_SUBTRACT, math(A_ADD, r, r), b), zero, C_GREATER);
  return lifted ? math(A_SUBTRACT, r, b) : r;
}

// The same on two finite floats, with float arithmetic and the almost-equality of
// `=`.
bool mod_floats(double a, double b, double* result) {
  if (!std::isfinite(a) || !std::isfinite(b) || b == 0.0) return false;
  double r = float_::math_op(a, b, OP_REMAINDER);
  if (r < 0) r = r + std::fabs(b);
  a = std::fabs(a);
  bool lifted = float_::almost_equal(a + r, a + b) && (r + r - b) > 0;
  *result = lifted ? r - b : r;
  return std::isfinite(*result);
}

Cell mod_of(const Cell& a, const Cell& b) {
  if (a.is(T_INTEGER) && b.is(T_INTEGER)) {
    int32_t r;
    if (interpreter::mod_integers(cell::get_int(&a), cell::get_int(&b), &r)) return values::integer(r);
  } else if (a.is(T_FLOAT) && b.is(T_FLOAT)) {
    double r;
    if (mod_floats(cell::get_double(&a), cell::get_double(&b), &r)) {
      Cell result = a;
      cell::put_double(&result, r);
      return result;
    }
  }
  return mod_generic(a, b);
}

}  // namespace

void mod(NativeCall call) { call.result(mod_of(*call.arg(0), *call.arg(1))); }

// r: mod a absolute b
// either any [(a - r) = a  (r + b) = b] [0] [r]
//
// On two integers, interpreter::modulo_integers where it applies (the operators'
// short cut computes `//` with it too).
void modulo(NativeCall call) {
  const Cell a = *call.arg(0), b = *call.arg(1);
  if (a.is(T_INTEGER) && b.is(T_INTEGER)) {
    int32_t r;
    if (interpreter::modulo_integers(cell::get_int(&a), cell::get_int(&b), &r))
      return call.result(values::integer(r));
  }
  Cell r = mod_of(a, absolute(b));
  Cell a_r = math(A_SUBTRACT, a, r);
  bool negligible = compare(a_r, a, C_EQUAL) || compare(math(A_ADD, r, b), b, C_EQUAL);
  call.result(negligible ? values::integer(0) : r);
}

// --- the conversion shortcuts ------------------------------------------------------------

// to-integer: func [value [any-type!]] [to integer! :value], and so on for each
// type: the to action on a frame named to.
namespace {
void convert(NativeCall call, uint8_t type) {
  call.result(run_named(words::to, action(A_TO), {values::of_datatype(type), *call.arg(0)}));
}
}  // namespace

#define ZOL_CONVERSION(function, type) \
  void function(NativeCall call) { convert(call, type); }
ZOL_CONVERSION(to_bitset, T_BITSET)
ZOL_CONVERSION(to_binary, T_BINARY)
ZOL_CONVERSION(to_block, T_BLOCK)
ZOL_CONVERSION(to_char, T_CHAR)
ZOL_CONVERSION(to_email, T_EMAIL)
ZOL_CONVERSION(to_file, T_FILE)
ZOL_CONVERSION(to_float, T_FLOAT)
ZOL_CONVERSION(to_get_path, T_GET_PATH)
ZOL_CONVERSION(to_get_word, T_GET_WORD)
ZOL_CONVERSION(to_hash, T_HASH)
ZOL_CONVERSION(to_integer, T_INTEGER)
ZOL_CONVERSION(to_issue, T_ISSUE)
ZOL_CONVERSION(to_lit_path, T_LIT_PATH)
ZOL_CONVERSION(to_lit_word, T_LIT_WORD)
ZOL_CONVERSION(to_logic, T_LOGIC)
ZOL_CONVERSION(to_map, T_MAP)
ZOL_CONVERSION(to_none, T_NONE)
ZOL_CONVERSION(to_pair, T_PAIR)
ZOL_CONVERSION(to_paren, T_PAREN)
ZOL_CONVERSION(to_path, T_PATH)
ZOL_CONVERSION(to_percent, T_PERCENT)
ZOL_CONVERSION(to_refinement, T_REFINEMENT)
ZOL_CONVERSION(to_set_path, T_SET_PATH)
ZOL_CONVERSION(to_set_word, T_SET_WORD)
ZOL_CONVERSION(to_string, T_STRING)
ZOL_CONVERSION(to_tag, T_TAG)
ZOL_CONVERSION(to_time, T_TIME)
ZOL_CONVERSION(to_typeset, T_TYPESET)
ZOL_CONVERSION(to_tuple, T_TUPLE)
ZOL_CONVERSION(to_unset, T_UNSET)
ZOL_CONVERSION(to_url, T_URL)
ZOL_CONVERSION(to_word, T_WORD)
ZOL_CONVERSION(to_image, T_IMAGE)
ZOL_CONVERSION(to_date, T_DATE)
ZOL_CONVERSION(to_money, T_MONEY)
ZOL_CONVERSION(to_ref, T_REF)
ZOL_CONVERSION(to_point2d, T_POINT2D)
ZOL_CONVERSION(to_point3d, T_POINT3D)
#undef ZOL_CONVERSION

}  // namespace zol::natives
