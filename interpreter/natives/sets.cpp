// The set natives (union, intersect, unique, difference, exclude): one worker that
// checks the two sets are of one class and hands the frame to the engine of their
// type: blocks and hashes, strings, bitsets, typesets, or dates (the days between
// two dates).
#include "interpreter/natives/natives.h"
#include "interpreter/natives/natives_internal.h"
#include "runtime/core/action_types.h"
#include "runtime/core/actions.h"
#include "runtime/core/error.h"
#include "runtime/core/stack.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/bitset.h"
#include "runtime/datatypes/date/date.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/string/actions.h"
#include "runtime/datatypes/typeset.h"

namespace zol::natives {
namespace {

bool is_block_class(const Cell* v) { return v->is(T_BLOCK) || v->is(T_HASH); }

void check_same_class(const Cell* first, const Cell* second) {
  bool same = is_block_class(first) ? is_block_class(second) : second->type() == first->type();
  if (!same) {
    Cell expected = values::of_datatype(first->type());
    Cell given = values::of_datatype(second->type());
    fire(err::script::EXPECT_VAL, &given, &expected);
  }
}

// The engines read the frame themselves.
void set_operation(NativeCall call, int op) {
  Cell* first = call.arg(0);
  if (op != OP_UNIQUE) check_same_class(first, call.arg(1));
  bool case_ = call.used(UNION_CASE);
  const Cell* skip_size = call.refinement_arg(UNION_SKIP);
  if (is_block_class(first)) return block::do_set_op(case_, skip_size, op);
  if (first->is(T_STRING)) return string::do_set_op(case_, skip_size, op);
  if (first->is(T_BITSET)) return bitset::do_set_op(op);
  if (first->is(T_DATE)) {
    date::difference(first, call.arg(1));
    return;
  }
  if (first->is(T_TYPESET)) return typeset::do_bitwise(op);
  actions::fire_expect_arg(first->type());
}

// The set natives share their refinements' order, so union's constants serve all.
static_assert(int(INTERSECT_CASE) == UNION_CASE && int(UNIQUE_CASE) == UNION_CASE &&
              int(DIFFERENCE_CASE) == UNION_CASE && int(EXCLUDE_CASE) == UNION_CASE);
static_assert(int(INTERSECT_SKIP) == UNION_SKIP && int(UNIQUE_SKIP) == UNION_SKIP &&
              int(DIFFERENCE_SKIP) == UNION_SKIP && int(EXCLUDE_SKIP) == UNION_SKIP);

}  // namespace

void union_(NativeCall call) { set_operation(call, OP_UNION); }
void intersect(NativeCall call) { set_operation(call, OP_INTERSECT); }
void unique(NativeCall call) { set_operation(call, OP_UNIQUE); }
void difference(NativeCall call) { set_operation(call, OP_DIFFERENCE); }
void exclude(NativeCall call) { set_operation(call, OP_EXCLUDE); }

}  // namespace zol::natives
