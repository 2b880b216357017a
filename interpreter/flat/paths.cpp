// The compiler's paths (compiler.h): a method call or a field read through an object,
// paths and get-paths read by PATH_GET, and set-paths set by SET_PATH.
#include <algorithm>

#include "interpreter/flat/compiler.h"
#include "runtime/core/context.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/object.h"

namespace zol::interpreter::flat {

// A path of two words whose first names an object (a local, or a word of a block
// context) and whose second a field of it: a method call (`o/move 1 2`, a
// function field, with the refinements the words after it name: `o/f/ref`) or a
// field read (`o/v`, a plain value). SAME_OBJECT reads the
// object live and tests its layout against the one the field was found in: the
// same words in the same order find the field at the same index (an object of
// another layout, or none, hands over before the path); the path's own cells
// are inlined so that an edit of them makes the code stale. A method's field is
// guarded to hold a function of the shape found, whose call is then the call
// named by the field's word, as the general path makes it; a read field is read
// live from its slot, as a global is (anything but a plain value there hands
// over before the path). The instruction after SAME_OBJECT reads the slot of
// the object met (run.cpp).
Made Compiler::object_path(int32_t& pos, int16_t dst, bool prefix) {
  Cell path = cells[pos];
  const SeriesBuffer* pb = memory::buffer_of(series_cell::node(&path));
  int32_t head = series_cell::head(&path);
  int32_t count = int32_t(pb->cell_count());
  if (head < 0 || head + 2 > count) return fail();
  Cell first = pb->cells()[head];
  Cell name = pb->cells()[head + 1];
  if (!first.is(T_WORD) || !name.is(T_WORD) || inert(&first)) return fail();
  bool local = is_local(&first);
  const Cell* object = local ? context::get(&first) : block_slot(&first);
  if (!object || !object->is(T_OBJECT)) return fail();
  NodeRef ctx = object::context_of(object);
  int32_t found = context::find_word(ctx, word_cell::symbol(&name), true);
  if (found < 0) return fail();
  Cell field = *context::get_word(ctx, found);
  cell::set_type(&field, T_WORD);
  field.w1 = ctx;   // the field's word bound to the object: its guard's word
  const Cell* s = block_slot(&field);
  bool method = s && s->is(T_FUNCTION);
  if (!s || !(method || plain(s)) || (head + 2 < count && !method) ||
      word_cell::index(&field) > 0x7FFF)
    return fail();
  if (live(&first) || live(&field))
    return live_value(pos, dst, prefix, [&] { object_path(pos, dst, prefix); });
  int32_t path_index = add_block(&path, here_at(pos));
  if (failed) return ANY;
  int32_t start = pos;
  // An object in a field of a relative code's own object: the running copy's.
  bool own_object = is_own(&first);
  if (own_object) own_slot(&first, dst, start, start + 1, prefix);
  Instr& test = emit(SAME_OBJECT, dst, start, start + 1, prefix);
  test.target = int32_t(ctx);
  test.frame_context = ctx;
  test.frame_header = context::layout_of(ctx);
  test.y = int16_t(word_cell::index(&field));
  test.operation = local;
  body->held.push_back(*object);
  body->layout_tests.push_back(here() - 1);
  if (local) test.x = local_offset(&first);
  else if (!own_object) uses_slot(guard(G_SLOT, &first, object));
  pos++;
  if (method) {
    Callee callee{*s, name, guard(G_CALLEE, &field, s), Place{path_index, head + 1}};
    if (head + 2 < count) return refined_call(pos, start, dst, prefix, callee, &path, head + 2);
    return plain_call(pos, start, dst, prefix, callee);
  }
  int32_t g = guard(G_SLOT, &field, s);
  emit(PUSH_GLOBAL, dst, start, pos, prefix);
  uses_slot(g);
  return PLAIN_VALUE;
}

// A path: a method call or a field read of an object (object_path), a call with
// refinements (function_path, else a live site), or else a read whose elements are
// found without running code (path_read).
Made Compiler::path(int32_t& pos, int16_t dst, bool prefix) {
  Mark before = mark();
  int32_t start = pos;
  Made made = object_path(pos, dst, prefix);
  if (!failed) return made;
  failed = false;
  back_to(before);
  pos = start;
  int32_t refinements = 0;
  if (const Cell* callee = callee_of_path(cells[pos], &refinements)) {
    if (jumps_of(*callee) == Jumps::SWITCH) {
      made = switch_path(pos, dst, prefix, *callee, refinements);
      if (!failed) return made;
      failed = false;
      back_to(before);
      pos = start;
    }
    made = function_path(pos, dst, prefix, refinements);
    if (!failed) return made;
    failed = false;
    back_to(before);
    pos = start;
    return refinement_call(pos, dst, prefix, *callee, refinements);
  }
  return path_read(pos, dst, prefix, false);
}

// A path whose first word (a word of a block context) names a callable and whose
// other words its refinements (`append/only`, `copy/part`): a call under the
// callee's guard, its refinements laid out at compile time; the path's own cells
// are inlined, so that an edit of them makes the code stale.
Made Compiler::function_path(int32_t& pos, int16_t dst, bool prefix, int32_t refinements) {
  Cell path_cell = cells[pos];
  int32_t head = start_of(path_cell);
  if (refinements != head + 1) return fail();   // a callable reached through objects
  const SeriesBuffer* pb = memory::buffer_of(series_cell::node(&path_cell));
  Cell first = pb->cells()[head];
  const Cell* s = block_slot(&first);
  if (!s) return fail();
  int32_t path_index = add_block(&path_cell, here_at(pos));
  Callee callee{*s, first, guard(G_CALLEE, &first, s), Place{path_index, head}};
  if (failed) return ANY;
  int32_t start = pos++;
  return refined_call(pos, start, dst, prefix, callee, &path_cell, refinements);
}

// The callable a path reaches now through its first word (a word of a block
// context) and the fields of objects, and where its refinements start in the
// path's buffer; null when it reaches none that way.
const Cell* Compiler::callee_of_path(const Cell& path_cell, int32_t* refinements) {
  const SeriesBuffer* pb = memory::buffer_of(series_cell::node(&path_cell));
  int32_t head = std::max(series_cell::head(&path_cell), int32_t(0));
  int32_t end = int32_t(pb->cell_count());
  if (head >= end || !pb->cells()[head].is(T_WORD) || inert(pb->cells() + head)) return nullptr;
  const Cell* value = block_slot(pb->cells() + head);
  for (int32_t k = head + 1; value; k++) {
    if (is_callable(value->type())) {
      *refinements = k;
      return value->is(T_ROUTINE) ? nullptr : value;
    }
    if (k >= end || !value->is(T_OBJECT) || !pb->cells()[k].is(T_WORD)) return nullptr;
    NodeRef ctx = object::context_of(value);
    int32_t found = context::find_word(ctx, word_cell::symbol(pb->cells() + k), true);
    if (found < 0) return nullptr;
    Cell field = *context::get_word(ctx, found);
    cell::set_type(&field, T_WORD);
    field.w1 = ctx;
    value = block_slot(&field);
  }
  return nullptr;
}

// A path or get-path read by PATH_GET: its first word a local or a word of a block
// context (read live), then each element a constant, a get-word's value or a paren
// of numbers and operators. A value it meets that it does not take (a callable
// where a call would start, an element of another type, a number the short cut
// does not take) sends the whole path to the general path's step, as EVAL_VALUE
// does; nothing ran meanwhile, so that step finds it again from the start.
Made Compiler::path_read(int32_t& pos, int16_t dst, bool prefix, bool get) {
  Cell path_cell = cells[pos];
  PathPlan plan;
  if (!plan_path(path_cell, pos, &plan)) return fail();
  if (plan.own) own_slot(&plan.first, dst, pos, pos + 1, prefix);
  emit(PATH_GET, dst, pos, pos + 1, prefix).operation = get ? 2 : 0;
  planned(plan, path_cell);
  pos++;
  return get ? ANY : PLAIN_VALUE;
}

// A path's plan, its steps, guards and cells added to the code; false (with what
// it added to take back) for a path the code does not read.
bool Compiler::plan_path(const Cell& path_cell, int32_t pos, PathPlan* plan) {
  const SeriesBuffer* pb = memory::buffer_of(series_cell::node(&path_cell));
  int32_t head = std::max(series_cell::head(&path_cell), int32_t(0));
  int32_t count = int32_t(pb->cell_count()) - head;
  if (count < 2 || count > 0x7FFF) return false;
  Cell first = pb->cells()[head];
  if (!first.is(T_WORD) || inert(&first)) return false;
  plan->local = is_local(&first);
  plan->own = is_own(&first);
  plan->first = first;
  const Cell* s = plan->local ? nullptr : block_slot(&first);
  if (!plan->local && !s) return false;
  // A callable first word makes a call of the path; the general path's. (A local
  // is read at run time, where a callable goes to the general path.)
  if (s && is_callable(s->type())) return false;
  int32_t path_index = add_block(&path_cell, here_at(pos));
  if (failed) return false;
  plan->steps = int32_t(body->path_steps.size());
  plan->elements = count - 1;
  for (int32_t k = head + 1; k < head + count; k++)
    if (!path_element(pb->cells()[k], Place{path_index, k})) return false;
  if (plan->local) plan->offset = local_offset(&first);
  else if (!plan->own) plan->guard = guard(G_SLOT, &first, s);
  return !failed;
}

// The instruction just emitted reads the path by its plan.
void Compiler::planned(const PathPlan& plan, const Cell& path_cell) {
  Instr& i = body->code.back();
  i.v = path_cell;
  i.operation |= plan.local ? 1 : 0;
  i.y = int16_t(plan.elements);
  i.target = plan.steps;
  body->held.push_back(path_cell);
  if (plan.local) i.x = plan.offset;
  else if (!plan.own) uses_slot(plan.guard);
}

// One element of a read path as its steps (PathStep); false for one PATH_GET does
// not read.
bool Compiler::path_element(const Cell& element, Place at) {
  switch (element.type()) {
    case T_GET_WORD: return path_operand(element, true);
    case T_PAREN: return path_paren(element, at);
    default: {
      PathStep step{P_CONSTANT};
      step.value = element;
      body->held.push_back(element);
      body->path_steps.push_back(step);
      return true;
    }
  }
}

// A get-word's value (get) or a paren's operand: a local's or a guarded global's
// value read live, or (an operand) a literal.
bool Compiler::path_operand(const Cell& at, bool get, uint8_t operation) {
  PathStep step{P_CONSTANT};
  step.operation = operation;
  if (at.is(get ? T_GET_WORD : T_WORD)) {
    if (is_local(&at)) {
      step.kind = P_LOCAL;
      step.local = local_offset(&at);
    } else {
      const Cell* s = inert(&at) ? nullptr : block_slot(&at);
      if (!s || (!get && !plain(s))) return false;
      step.kind = P_GLOBAL;
      step.guard = guard(G_SLOT, &at, s);
    }
  } else if (get || !literal(&at)) {
    return false;
  } else {
    step.value = at;
    body->held.push_back(at);
  }
  body->path_steps.push_back(step);
  return true;
}

// A paren of operands and operators whose numeric short cut computes it (`(i + 1)`):
// the paren's cells are inlined, its operators guarded.
bool Compiler::path_paren(const Cell& paren, Place place) {
  int32_t index = add_block(&paren, place);
  if (failed) return false;
  const Cell& cell = body->blocks[size_t(index)];
  const SeriesBuffer* b = memory::buffer_of(series_cell::node(&cell));
  int32_t from = start_of(cell);
  int32_t n = int32_t(b->cell_count()) - from;
  if (n < 1 || n % 2 == 0) return false;
  const Cell* at = b->cells() + from;
  PathStep step{P_PAREN};
  step.ops = n / 2;
  body->path_steps.push_back(step);
  if (!path_operand(at[0], false)) return false;
  for (int32_t k = 1; k < n; k += 2) {
    const Cell* op_word = at + k;
    if (!op_word->is(T_WORD) || inert(op_word) || is_local(op_word)) return false;
    const Cell* s = block_slot(op_word);
    if (!s || !s->is(T_OP)) return false;
    uint8_t operation = uint8_t(native::op_operation(s));
    if (operation == NO_OPERATION) return false;
    guard(G_CALLEE, op_word, s);
    if (failed || !path_operand(at[k + 1], false, operation)) return false;
  }
  return true;
}

// A set-path: its value compiled as a set-word's is, then the set (SET_PATH): the
// path read as PATH_GET reads it and its last step's path action given the value,
// as the general path sets it (an owner or a change handler told, a protected
// series refused); or the general path's set.
Made Compiler::set_path(int32_t& pos, int16_t slot, bool prefix) {
  Cell path_cell = cells[pos];
  int32_t start = pos;
  if (pos + 1 >= length) return fail();   // need-value: the general path's error
  Made made = value_to_set(pos, slot, prefix, C_SET_PATH, word_index(path_cell, here_at(pos)));
  if (failed) return made;
  // The path read by the code up to its last step, when it can; else the
  // general path's set each time (no elements).
  Mark before = mark();
  PathPlan plan;
  bool quick = plan_path(path_cell, start, &plan);
  if (!quick) {
    failed = false;
    back_to(before);
  }
  if (quick && plan.own) own_slot(&plan.first, slot, start, pos, prefix);
  Instr& set = emit(SET_PATH, slot, start, pos, prefix);
  set.v = path_cell;
  body->held.push_back(path_cell);
  if (quick) planned(plan, path_cell);
  use(slot + 2);   // the parent the steps walk, above the value
  return made;
}

}  // namespace zol::interpreter::flat
