// The numeric short cut of infix operators and of the math and comparison
// natives and actions: what they compute on two numbers, done in place without
// the call, and the table that says which operation a callable does. Inline for
// the operator steps of the expression step and of the operands' gathering.
#pragma once
#include <cstdint>
#include <iterator>

#include "runtime/core/actions.h"
#include "runtime/cell/cell.h"
#include "runtime/core/datatype.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/float/float.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/string/actions.h"
#include "runtime/text/unicode.h"

namespace zol::interpreter {

// The operation a callable's short cut computes on numbers: a math op code, or a
// comparison code + COMPARE_BASE; NO_OPERATION when it has none. Six bits, so that
// an op! cell keeps its own (runtime/datatypes/native.h).
constexpr int COMPARE_BASE = 32;
constexpr int NO_OPERATION = int(native::NO_OPERATION);
// modulo (`//`) has no math op code of the actions': its own follows theirs.
constexpr int OP_MODULO = OP_DIFFERENCE + 1;
static_assert(OP_MODULO < COMPARE_BASE && COMPARE_BASE + C_FIND < NO_OPERATION);
static_assert(OP_ADD < OP_MULTIPLY && OP_SUBTRACT < OP_MULTIPLY && OP_REMAINDER > OP_MULTIPLY &&
              OP_MODULO > OP_MULTIPLY);

// Each native's and action's operation, by its callable type and its 0-based index
// (native! and action! cells name no index past 255): filled once at start-up,
// since which natives compare never changes. Looked up at every infix step with
// one load and no tests; the rows of the other types hold NO_OPERATION.
constexpr int OPERATION_TYPES = 32;
constexpr int OPERATION_INDEXES = 256;
static_assert(T_NATIVE < OPERATION_TYPES && T_ACTION < OPERATION_TYPES &&
              T_FUNCTION < OPERATION_TYPES && T_ROUTINE < OPERATION_TYPES &&
              native::TABLE_SIZE <= OPERATION_INDEXES && ACTION_SLOTS <= OPERATION_INDEXES);
extern uint8_t operations[OPERATION_TYPES][OPERATION_INDEXES];

inline int fast_operation(uint8_t kind, uint32_t index) {
  return operations[kind % OPERATION_TYPES][index % OPERATION_INDEXES];
}

// The six ordering comparisons of integers as masks: bit 1 + sign(a - b) is set
// when the comparison holds. 0 for the comparisons left to the general code.
constexpr uint8_t ORDER_MASKS[] = {
    /* C_EQUAL */ 0b010, /* C_NOT_EQUAL */ 0b101, /* C_STRICT_EQUAL */ 0,
    /* C_LESSER */ 0b001, /* C_LESSER_EQUAL */ 0b011, /* C_GREATER */ 0b100,
    /* C_GREATER_EQUAL */ 0b110};
static_assert(C_EQUAL == 0 && C_NOT_EQUAL == 1 && C_LESSER == 3 && C_LESSER_EQUAL == 4 &&
              C_GREATER == 5 && C_GREATER_EQUAL == 6);

// mod of two integers, when b is not zero (the remainder's error is the action's),
// neither absolute value overflows and neither sum a + r, a + b leaves 32 bits:
// a + r then never equals a + b, since 0 <= r < |b|, and mod's lift never applies.
inline bool mod_integers(int32_t a, int32_t b, int32_t* result) {
  if (b == 0 || b == INT32_MIN || a == INT32_MIN) return false;
  int64_t r = a % b;
  if (r < 0) r += b < 0 ? -int64_t(b) : b;
  int64_t abs_a = a < 0 ? -int64_t(a) : a;
  if (abs_a + r > INT32_MAX || abs_a + b > INT32_MAX) return false;
  *result = int32_t(r);
  return true;
}

// modulo of two integers (mod by |b|, 0 where r is negligible), where neither
// a - r nor r + b leaves 32 bits: r is then in [0, |b|), and a - r = a or r + b = b
// both mean r = 0, which it already is. Out of line: the general path's step
// inlines the short cut, and its commoner operations would pay for the room.
[[gnu::noinline]] inline bool modulo_integers(int32_t a, int32_t b, int32_t* result) {
  // The commonest case (a hash, a generator's `seed * k // m`): both positive and
  // a + b within 32 bits. Every bound below then holds, since 0 <= r <= a and
  // r < b, so the remainder is the answer at once, without the general tests.
  if (a >= 0 && b > 0 && int64_t(a) + b <= INT32_MAX) {
    *result = a % b;
    return true;
  }
  if (b == INT32_MIN) return false;
  int32_t r;
  if (!mod_integers(a, b < 0 ? -b : b, &r) || int64_t(a) - r < INT32_MIN ||
      int64_t(r) + b > INT32_MAX)
    return false;
  *result = r;
  return true;
}

// The commonest integer cases, computed in place: the sum, difference or product
// when it fits, the remainder of a division that raises nothing, and the
// comparisons. Answers false for the rest (overflow, a division by zero, the rarer
// comparisons), which the general code below handles. Tests and a mask rather than
// a switch: a jump table's one indirect branch mispredicts as an expression's
// operators alternate.
[[gnu::always_inline]] inline bool integer_short_cut(int operation, Cell* left, int32_t a,
                                                   int32_t b) {
  if (operation >= COMPARE_BASE) {
    uint32_t code = uint32_t(operation - COMPARE_BASE);
    uint8_t mask = code < std::size(ORDER_MASKS) ? ORDER_MASKS[code] : 0;
    if (!mask) return false;
    int order = (a > b) - (a < b);
    *left = values::logic((mask >> (order + 1)) & 1);
    return true;
  }
  int32_t v;
  bool overflow;
  if (operation == OP_ADD) overflow = __builtin_add_overflow(a, b, &v);
  else if (operation == OP_SUBTRACT) overflow = __builtin_sub_overflow(a, b, &v);
  else if (operation == OP_MULTIPLY) overflow = __builtin_mul_overflow(a, b, &v);
  else if (operation == OP_REMAINDER && b != 0 && b != -1) overflow = false, v = a % b;
  else return false;
  if (overflow) return false;
  left->w2 = uint32_t(v);
  return true;
}

// The operation on two numbers, into left, when it gives what the actions give:
// integers compare and do math (an overflow gives a float!; a remainder only where
// it raises nothing), a float! is ordered against a number, and adding,
// subtracting or multiplying with a float! is done in double precision. Answers
// whether it applied.
[[gnu::always_inline]] inline bool numeric_short_cut(int operation, Cell* left, const Cell* right) {
  if (operation == NO_OPERATION) return false;
  uint8_t lt = left->type(), rt = right->type();
  if (lt == T_INTEGER && rt == T_INTEGER) {
    int32_t a = cell::get_int(left), b = cell::get_int(right);
    if (integer_short_cut(operation, left, a, b)) return true;
    if (operation == OP_MODULO) {
      int32_t r;
      if (!modulo_integers(a, b, &r)) return false;
      left->w2 = uint32_t(r);
      return true;
    }
    // A remainder the short cut left raises an error or takes the sign of -1, and
    // a modulo left is the native's rule on its edges: theirs, from their frames.
    if (operation == OP_REMAINDER) return false;
    if (operation < COMPARE_BASE) {
      integer::do_math_op(a, b, operation, left);
    } else {
      int order = a < b ? -1 : a > b;
      *left = values::logic(actions::order_truth(order, operation - COMPARE_BASE, left, right));
    }
    return true;
  }
  auto number = [](const Cell* c) {
    return c->is(T_FLOAT) ? cell::get_double(c) : double(cell::get_int(c));
  };
  if (operation >= COMPARE_BASE) {
    // A float! ordered against a number: the action orders them as doubles, and a
    // NaN on either side answers false as C++'s own orderings do. Equality is
    // tolerant: the action's.
    uint32_t code = uint32_t(operation - COMPARE_BASE);
    if (lt != T_FLOAT || (rt != T_FLOAT && rt != T_INTEGER) || code < C_LESSER ||
        code > C_GREATER_EQUAL)
      return false;
    double a = cell::get_double(left), b = number(right);
    bool truth = code == C_LESSER ? a < b : code == C_LESSER_EQUAL ? a <= b
               : code == C_GREATER ? a > b : a >= b;
    *left = values::logic(truth);
    return true;
  }
  if (operation > OP_MULTIPLY || (lt != T_FLOAT && lt != T_INTEGER) ||
      (rt != T_FLOAT && rt != T_INTEGER))
    return false;
  float_::make_at(left, float_::math_op(number(left), number(right), operation));
  return true;
}

// `=` and `<>` whose left operand is a char or a word (of the word types but
// issue!), of two logic! values, whose left operand is none or a bitset and the
// right one of another type, or an integer against a text, into left, as the
// comparison natives give them: a char equals a char or an integer of its code, a
// word a word whose spelling is of its family, none only none, and none of them
// anything else (they do not compare; a parser's `token = "("` meets integers);
// false for any other operation or operands. Flat code tries it where the numbers' short cut did
// not apply: a state machine's `c = #","`, a matcher's `item = 'star` (whatever its
// pattern holds at item: a char, a bitset, none past its end).
inline bool equality_short_cut(int operation, Cell* left, const Cell* right) {
  if (operation != COMPARE_BASE + C_EQUAL && operation != COMPARE_BASE + C_NOT_EQUAL)
    return false;
  constexpr uint64_t WORDS = uint64_t(1) << T_WORD | uint64_t(1) << T_LIT_WORD |
                             uint64_t(1) << T_SET_WORD | uint64_t(1) << T_GET_WORD |
                             uint64_t(1) << T_REFINEMENT;
  constexpr uint64_t TEXTS = uint64_t(1) << T_STRING | uint64_t(1) << T_FILE |
                             uint64_t(1) << T_URL | uint64_t(1) << T_TAG | uint64_t(1) << T_EMAIL;
  auto word = [&](uint8_t type) { return type <= T_LAST && (WORDS >> type & 1); };
  uint8_t lt = left->type(), rt = right->type();
  bool equal;
  if (lt == T_CHAR) {
    equal = (rt == T_CHAR || rt == T_INTEGER) && left->w2 == right->w2;
  } else if (word(lt)) {
    equal = word(rt) &&
            symbol::resolve(word_cell::symbol(left)) == symbol::resolve(word_cell::symbol(right));
  } else if (lt == T_LOGIC && rt == T_LOGIC) {
    equal = (left->w1 != 0) == (right->w1 != 0);
  } else if (lt == T_NONE || (lt == T_BITSET && rt != T_BITSET) ||
             (lt == T_INTEGER && rt <= T_LAST && (TEXTS >> rt & 1))) {
    equal = lt == rt;   // none, a bitset and a number equal only a value of their own type
  } else {
    return false;
  }
  *left = values::logic(equal == (operation == COMPARE_BASE + C_EQUAL));
  return true;
}

// Two string! values ordered or compared by `=`, `<>`, `==`, `<`, `<=`, `>` or `>=`,
// into left, as the comparison natives give it: the string's own compare, which
// between two strings runs no code, allocates nothing and raises nothing. False for
// any other operation or operands. Flat code tries it where the numbers' short cut
// did not apply: a record sort's comparator, `a/3 < b/3`, made the native's call
// (its frame, its argument checks) at every comparison.
inline bool text_short_cut(int operation, Cell* left, const Cell* right) {
  int code = operation - COMPARE_BASE;
  if (code < C_EQUAL || code > C_GREATER_EQUAL || !left->is(T_STRING) || !right->is(T_STRING))
    return false;
  int order = string::compare_strings(left, right, code);   // -1, 0 or 1
  bool truth = code == C_STRICT_EQUAL ? order == 0 : (ORDER_MASKS[code] >> (order + 1)) & 1;
  *left = values::logic(truth);
  return true;
}

// A char! plus or minus a char! or an integer!, into left, when the result is a
// char's code point: what the char's math action gives (a tokenizer's
// `c - #"0"`), without its frame. False for any other operation or operands and
// for a result out of range, whose error the action raises.
inline bool char_short_cut(int operation, Cell* left, const Cell* right) {
  if ((operation != OP_ADD && operation != OP_SUBTRACT) || !left->is(T_CHAR) ||
      (!right->is(T_CHAR) && !right->is(T_INTEGER)))
    return false;
  int64_t a = left->w2, b = cell::get_int(right);
  int64_t result = operation == OP_ADD ? a + b : a - b;
  if (result < 0 || result > INT32_MAX || !unicode::is_value_char(uint32_t(result)))
    return false;
  left->w2 = uint32_t(result);
  return true;
}

// The short cuts flat code tries where the numbers' did not apply.
inline bool other_short_cut(int operation, Cell* left, const Cell* right) {
  return equality_short_cut(operation, left, right) || text_short_cut(operation, left, right) ||
         char_short_cut(operation, left, right);
}

}  // namespace zol::interpreter
