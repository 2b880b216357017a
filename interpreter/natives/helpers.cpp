// The library helpers that scripts call in their loops, served natively: rejoin,
// split, empty?, first .. fifth, last, mod and modulo.
//
// Each does exactly what its Zol definition in library/ does; the definitions stay
// there, unevaluated, as the reference, and the library natives' test runs both on
// the same arguments. The common cases are done here in place. Every step that
// could fail or that meets a less common type runs the native or action the
// definition calls, on a frame named by that word (run_named), so that the values
// and the error reports are the definition's.
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "interpreter/natives/natives_internal.h"
#include "runtime/core/actions.h"
#include "runtime/core/context.h"
#include "runtime/core/error.h"
#include "runtime/core/exits.h"
#include "runtime/core/stack.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/float/float.h"
#include "runtime/datatypes/series/series.h"
#include "runtime/datatypes/typeset.h"

namespace zol::natives {
namespace {

// Runs a native or action entry on a native frame named by `symbol`, holding the
// operands (and the refinements' offsets in that frame), and answers its result.
// An exit pending afterwards has left the stacks to its receiver: the caller
// returns at once. The frame's word is a bare one, as the evaluator's own frame
// names are: only its spelling is ever read, and looking the global word up would
// cost more than the call.
Cell run_named(uint32_t symbol, NativeFn entry, std::initializer_list<Cell> operands,
               const int32_t* refinements = nullptr) {
  Cell word{T_WORD, 0, symbol, 0xFFFFFFFFu};
  Cell* frame = stack::mark_native(&word);
  for (const Cell& operand : operands) stack::push(&operand);
  entry(refinements ? NativeCall(frame, refinements) : NativeCall::plain(frame));
  if (exits::pending) return values::none;
  Cell result = *frame;
  stack::unwind();
  stack::pop(1);
  return result;
}

// An action's stack-level entry by its slot.
NativeFn action(int slot) { return actions::generic[slot - 1]; }

// `pick series n`: a block! in place, anything else through pick itself on a
// frame named pick.
void pick_named(NativeCall call, int32_t n) {
  const Cell* value = call.arg(0);
  if (value->is(T_BLOCK)) {
    int32_t index = series::element_position(value, n);
    return call.result(index >= 0 ? block::buffer(value)->cells()[index] : values::none);
  }
  call.result(run_named(words::pick, action(A_PICK), {*value, values::integer(n)}));
}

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

// if empty? block: reduce block [return block]
// append either series? first block [copy first block] [form first block] next block
//
// The definition is a function: a return or exit met while the block is reduced
// ends rejoin, whose result is then the exit's value, as it ends a function.
void rejoin(NativeCall call) {
  stack::set_return_mark(true);
  bool returned = false;
  Cell reduced;
  exits::guard(
      exits::RETURN, [&] { reduced = run_named(words::reduce, reduce, {*call.arg(0)}); },
      [&](uint32_t code) {
        if (code != exits::RETURN && code != exits::EXIT) exits::pending = code;
        else returned = true;
      });
  if (exits::pending || returned) return;
  if (actions::length_q_typed(&reduced) == 0) return call.result(reduced);
  Cell head = *block::cell_at(&reduced, series_cell::head(&reduced));
  const Cell* series_set = context::global_value(words::series_set);
  Cell joined;
  if (series_set->is(T_TYPESET) && typeset::has(series_set, head.type()))
    joined = *actions::copy_typed(&head, &joined, nullptr, false, nullptr);  // no series refuses
  else
    joined = run_named(words::form, action(A_FORM), {head});
  Cell rest = reduced;
  series_cell::set_head(&rest, series_cell::head(&reduced) + 1);
  call.result(run_named(words::append, action(A_APPEND), {joined, rest}));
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
// find and copy on any-string! with these delimiters raise nothing, so their typed
// forms serve.
void split(NativeCall call) {
  Cell series = *call.arg(0);
  const Cell* dlm = call.arg(1);
  int32_t num = dlm->is(T_STRING) ? actions::length_q_typed(dlm) : 1;
  if (dlm->is(T_STRING) && num == 0) fire(err::script::INVALID_ARG, dlm);
  Cell pieces;
  block::make_at(&pieces, 16);
  for (;;) {
    Cell match = series;
    if (actions::find_typed(&match, dlm)->is(T_NONE)) break;
    Cell piece;
    piece = *actions::copy_typed(&series, &piece, &match, false, nullptr);
    block::append(&pieces, &piece);
    int32_t tail = series::buffer_length(&match);
    int32_t after = series_cell::head(&match) + num;
    series = match;
    series_cell::set_head(&series, after < tail ? after : tail);
  }
  Cell piece;
  piece = *actions::copy_typed(&series, &piece, nullptr, false, nullptr);
  block::append(&pieces, &piece);
  call.result(pieces);
}

// --- mod and modulo -----------------------------------------------------------------------

namespace {

// The steps of mod's definition on values of any type its spec admits, each run by
// the action the definition calls.
Cell math(int slot, const Cell& a, const Cell& b) {
  uint32_t symbol = slot == A_ADD ? words::add : slot == A_SUBTRACT ? words::subtract
                                                                     : words::remainder;
  return run_named(symbol, action(slot), {a, b});
}

Cell absolute(const Cell& a) { return run_named(words::absolute, action(A_ABSOLUTE), {a}); }

bool compare(const Cell& a, const Cell& b, int op) { return actions::compare(&a, &b, op); }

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

// The same on two integers, when b is not zero (the remainder's error is the
// action's), neither absolute value overflows and neither sum a + r, a + b leaves
// 32 bits: a + r then never equals a + b, since 0 <= r < |b|.
bool mod_integers(int32_t a, int32_t b, int32_t* result) {
  if (b == 0 || b == INT32_MIN || a == INT32_MIN) return false;
  int64_t r = a % b;
  if (r < 0) r += b < 0 ? -int64_t(b) : b;
  int64_t abs_a = a < 0 ? -int64_t(a) : a;
  if (abs_a + r > INT32_MAX || abs_a + b > INT32_MAX) return false;
  *result = int32_t(r);
  return true;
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
    if (mod_integers(cell::get_int(&a), cell::get_int(&b), &r)) return values::integer(r);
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
// On two integers r is in [0, |b|): a - r = a and r + b = b both mean r = 0, when
// neither a - r nor r + b leaves 32 bits.
void modulo(NativeCall call) {
  const Cell a = *call.arg(0), b = *call.arg(1);
  if (a.is(T_INTEGER) && b.is(T_INTEGER) && cell::get_int(&b) != INT32_MIN) {
    int32_t r, x = cell::get_int(&a), y = cell::get_int(&b);
    if (mod_integers(x, y < 0 ? -y : y, &r) && int64_t(x) - r >= INT32_MIN &&
        int64_t(r) + y <= INT32_MAX)
      return call.result(values::integer(r));
  }
  Cell r = mod_of(a, absolute(b));
  Cell a_r = math(A_SUBTRACT, a, r);
  bool negligible = compare(a_r, a, C_EQUAL) || compare(math(A_ADD, r, b), b, C_EQUAL);
  call.result(negligible ? values::integer(0) : r);
}

}  // namespace zol::natives
