// The conditionals (if, unless, either, any, all, switch, case) and the comparison
// natives. Each reads its arguments in the current frame and leaves its result in
// the frame's first cell; a block it runs is evaluated in that frame.
#include "runtime/core/actions.h"
#include "interpreter/eval.h"
#include "interpreter/interpreter.h"
#include "interpreter/natives/natives.h"
#include "interpreter/natives/natives_internal.h"
#include "runtime/core/context.h"
#include "runtime/core/error.h"
#include "runtime/core/exits.h"
#include "runtime/core/stack.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"
#include "runtime/datatypes/block/block.h"

namespace zol::natives {
namespace {

using interpreter::Code;

int32_t head_of(const Cell& blk) { return series_cell::head(&blk) < 0 ? 0 : series_cell::head(&blk); }

// Evaluates the expression at pos into the frame's first cell.
int32_t next_value(const Code& code, int32_t pos) {
  stack::top = stack::arguments;
  return interpreter::expression(code, pos, false);
}

}  // namespace

// any and all: the first value whose truth is `stop_on` ends the walk.
void truth_walk(const Cell& blk, int32_t pos, bool tested, bool stop_on) {
  Code code = interpreter::code_of(&blk);
  Cell* result = stack::arguments;
  if (!tested && pos >= code.length()) {
    *result = values::none;
    return;
  }
  while (tested || pos < code.length()) {
    if (!tested) pos = next_value(code, pos);
    tested = false;
    if (exits::pending) return;
    if (logic::true_value(result) == stop_on) {
      if (!stop_on) *result = values::none;
      return;
    }
  }
  if (stop_on) *result = values::none;
}

namespace {

// A case of switch matches a value of its own type that compares equal; a block!
// value (a case body) never matches.
bool case_matches(const Cell& value, const Cell& candidate) {
  if (value.is(T_BLOCK) || value.type() != candidate.type()) return false;
  return block::compare_cells(&value, &candidate, C_EQUAL) == 0;
}

}  // namespace

void if_(NativeCall call) {
  Cell then_block = *call.arg(1);
  if (logic::true_value(call.arg(0))) interpreter::run_block(&then_block);
  else call.result(values::none);
}

void unless(NativeCall call) {
  Cell block = *call.arg(1);
  if (logic::true_value(call.arg(0))) call.result(values::none);
  else interpreter::run_block(&block);
}

void either(NativeCall call) {
  Cell chosen = logic::condition_true(call.arg(0)) ? *call.arg(1) : *call.arg(2);
  interpreter::run_block(&chosen);
}

void any(NativeCall call) {
  Cell blk = *call.arg(0);
  truth_walk(blk, head_of(blk), false, true);
}
void all(NativeCall call) {
  Cell blk = *call.arg(0);
  truth_walk(blk, head_of(blk), false, false);
}

void switch_(NativeCall call) {
  Cell value = *call.arg(0);
  Cell cases = *call.arg(1);
  Cell fallback = call.refinement_value(SWITCH_DEFAULT);
  int32_t n = int32_t(block::buffer(&cases)->length());
  for (int32_t i = head_of(cases); i < n; i++) {
    Cell candidate = block::buffer(&cases)->cells()[i];
    if (!case_matches(value, candidate)) continue;
    for (int32_t j = i + 1; j < n; j++) {
      Cell body = block::buffer(&cases)->cells()[j];
      if (body.is(T_BLOCK)) return interpreter::run_block(&body);
    }
    return call.result(values::none);
  }
  if (fallback.is(T_BLOCK)) interpreter::run_block(&fallback);
  else call.result(values::none);
}

namespace {

// case's walk of its block from pos on. With `tested`, a condition was evaluated into
// the frame's first cell just before pos (where its arm stands); with `all`, every
// arm whose condition holds runs, else only the first.
void case_walk(const Cell& cases, int32_t pos, bool tested, bool all) {
  Code code = interpreter::code_of(&cases);
  Cell* result = stack::arguments;
  bool matched = false;
  Cell last = values::none;
  while (tested || pos < code.length()) {
    if (!tested) pos = next_value(code, pos);
    tested = false;
    if (exits::pending) return;
    if (pos >= code.length()) {
      Cell name = context::add_global(words::case_);
      fire(err::script::NEED_VALUE, &name);
    }
    matched = logic::condition_true(result);
    if (!matched) {
      pos++;
      continue;
    }
    Cell chosen = *code.at(pos);
    if (chosen.is(T_BLOCK)) {
      interpreter::run_block(&chosen);
      pos++;
    } else {
      pos = next_value(code, pos);
    }
    if (exits::pending || !all) return;
    last = *result;
  }
  *result = matched ? last : values::none;
}

}  // namespace

void case_(NativeCall call) {
  Cell cases = *call.arg(0);
  case_walk(cases, head_of(cases), false, call.used(CASE_ALL));
}

void case_from_condition(const Cell& cases, int32_t pos) { case_walk(cases, pos, true, false); }

// The comparisons read the frame's two arguments themselves.
void equal_q(NativeCall) { actions::compare_op(C_EQUAL); }
void not_equal_q(NativeCall) { actions::compare_op(C_NOT_EQUAL); }
void strict_equal_q(NativeCall) { actions::compare_op(C_STRICT_EQUAL); }
void lesser_q(NativeCall) { actions::compare_op(C_LESSER); }
void greater_q(NativeCall) { actions::compare_op(C_GREATER); }
void lesser_or_equal_q(NativeCall) { actions::compare_op(C_LESSER_EQUAL); }
void greater_or_equal_q(NativeCall) { actions::compare_op(C_GREATER_EQUAL); }
void same_q(NativeCall) { actions::compare_op(C_SAME); }
void not_(NativeCall call) { call.result(values::logic(!logic::true_value(call.arg(0)))); }

}  // namespace zol::natives
