// logic!: true and false (word 1 holds 1 or 0), and the truth test of conditionals.
#include "runtime/core/action_types.h"
#include "runtime/core/actions.h"
#include "runtime/core/error.h"
#include "runtime/core/random.h"
#include "runtime/core/stack.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/string/string.h"

namespace zol::logic {
namespace {

// Answers one of the two shared constant cells, not a new cell.
Cell* logic_constant(bool v) {
  return const_cast<Cell*>(v ? &values::true_value : &values::false_value);
}

// A logic! spec comes back as it is. Any other value is true unless it is none!, so an integer 0
// given to `to` yields true.
Cell* to(Cell*, Cell* spec, int) {
  if (spec->is(T_LOGIC)) return spec;
  return logic_constant(!spec->is(T_NONE));
}

// Numbers count as false only when zero. For example, make with integer 0 gives false, while `to`
// gives true. The negated equality makes NaN true and -0.0 false.
Cell* make(Cell* proto, Cell* spec, int type) {
  switch (spec->type()) {
    case T_INTEGER: return logic_constant(cell::get_int(spec) != 0);
    case T_FLOAT: case T_PERCENT: return logic_constant(!(cell::get_double(spec) == 0.0));
    default: return to(proto, spec, type);
  }
}

// With seed, the generator is seeded with 1 or 0 from the value's word 1, and the cell becomes
// unset.
Cell* random(Cell* value, bool seed, bool secure, bool) {
  if (seed) {
    random::seed(value->w1 ? 1u : 0u);
    return cell::copy(&values::unset, value);
  }
  uint32_t draw = secure ? random::secure_next() : random::next();
  return cell::copy(logic_constant(draw > 0x3FFFFFFF), value);
}

// Returns the limit less the characters written: 4 for "true", 5 for "false".
int form(const Cell* value, Cell* buffer, const Cell*, int limit) {
  string::concatenate_literal(buffer, value->w1 ? "true" : "false");
  return limit - (value->w1 ? 4 : 5);
}

// Only the all option writes the construction syntax, charging 7 or 8 characters. Otherwise it
// forms as plain text.
int mold(const Cell* value, Cell* buffer, const MoldOptions& how, int limit) {
  if (!how.all) return form(value, buffer, nullptr, limit);
  string::concatenate_literal(buffer, value->w1 ? "#(true)" : "#(false)");
  return limit - (value->w1 ? 7 : 8);
}

int compare(const Cell* a, const Cell* b, int op) {
  if (!b->is(T_LOGIC)) return COMPARE_NOT_COMPARABLE;
  switch (op) {
    case C_EQUAL: case C_NOT_EQUAL: case C_STRICT_EQUAL: case C_SORT: case C_CASE_SORT:
    case C_SAME: case C_FIND:
      // Word 1 holds 0 or 1, so the difference is 0 when equal, 1 for true against false, and -1
      // for false against true.
      return static_cast<int>(a->w1) - static_cast<int>(b->w1);
    default:
      return COMPARE_NOT_COMPARABLE;
  }
}

Cell* complement(Cell* value) {
  value->w1 = value->w1 ? 0 : 1;
  return value;
}

// and~ / or~ / xor~ read both operands from the frame and leave the result in the
// first argument cell.
template <uint32_t (*Op)(uint32_t, uint32_t)>
void bitwise() {
  Cell* a = stack::arg(0);
  Cell* b = stack::arg(1);
  if (!b->is(T_LOGIC)) actions::fire_expect_arg(b->type(), 1);
  // The mask keeps word 1 at 0 or 1. For example, xor of true and true stores 0.
  a->w1 = Op(a->w1, b->w1) & 1u;
}
uint32_t op_and(uint32_t a, uint32_t b) { return a & b; }
uint32_t op_or(uint32_t a, uint32_t b) { return a | b; }
uint32_t op_xor(uint32_t a, uint32_t b) { return a ^ b; }

}  // namespace

void init() {
  datatype::register_type(
      T_LOGIC, 0, "logic!",
      datatype::make_row(nullptr,
                         {slot_entry<A_RANDOM>(random), slot_entry<A_COMPLEMENT>(complement),
                          slot_entry<A_AND_T>(bitwise<op_and>), slot_entry<A_OR_T>(bitwise<op_or>),
                          slot_entry<A_XOR_T>(bitwise<op_xor>)},
                         {value_entries({.make = make, .to = to, .form = form, .mold = mold,
                                         .compare = compare})}));
}

void make_in(NodeRef block, bool value) { *memory::alloc_tail_cell(block) = values::logic(value); }

Cell* push(bool value) {
  Cell c = values::logic(value);
  return stack::push(&c);
}

Cell* box(bool value) {
  Cell c = values::logic(value);
  return stack::set_last(&c);
}

// Only none! and false answer false. Unset counts as true unless unset_check is set, in which case
// it raises no-value naming `name`. Zero and empty series are true.
bool true_value(const Cell* value, bool unset_check, const Cell* name) {
  switch (value->type()) {
    case T_NONE: return false;
    case T_LOGIC: return value->w1 != 0;
    case T_UNSET:
      if (unset_check) fire(err::script::NO_VALUE, name);
      return true;
    default: return true;
  }
}

bool is_true() { return true_value(stack::arg(0)); }

void no_return() { fire(err::script::NO_RETURN); }

bool arg_true() { return condition_true(stack::arg(0)); }

}  // namespace zol::logic
