// The compiler's control natives (compiler.h): `if`, `unless` and `either` with
// literal branches, `while` and its loop, `case` as jumps, `any` and `all` walked
// inline.
#include <vector>

#include "interpreter/arguments.h"
#include "interpreter/flat/compiler.h"
#include "interpreter/natives/natives.h"
#include "runtime/core/stack.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/native.h"

namespace zol::interpreter::flat {

// A while loop whose loop frame's first cell is `first`: its step, its condition,
// the branch out when it is false, its body and the jump back, under the
// constructs a hand-over finishes the loop from. end, word and prefix: the position
// after the while in the outer block, its word (-1 when the native runs the code)
// and whether operators apply after it.
void Compiler::while_loop(int16_t first, int32_t condition, int32_t loop_body, int32_t end,
                          int32_t word, bool prefix) {
  Construct c{C_WHILE_COND};
  c.prefix = prefix;
  c.slot = int16_t(first - 3);
  c.block = condition;
  c.outer = block;
  c.expression = expression;
  c.end = end;
  c.word = word;
  int32_t condition_construct = push_construct(c);
  c.kind = C_WHILE_BODY;
  c.block = loop_body;
  int32_t body_construct = push_construct(c);
  int32_t top = here();
  BlockState saved = enter_block(condition, condition_construct);
  expression = start_of(body->blocks[size_t(condition)]);
  emit(WHILE_STEP, first, expression, expression);
  expressions(first);
  int32_t branch = here();
  emit(BRANCH_WHILE, first, length, length);
  leave_block(saved);
  saved = enter_block(loop_body, body_construct);
  expressions(first);
  int32_t jump = here();
  emit(JUMP, first, length, length);
  leave_block(saved);
  int32_t exit = here();
  body->code[size_t(top)].target = exit - top;
  body->code[size_t(branch)].target = exit - branch;
  body->code[size_t(jump)].target = top - jump;
  for (int32_t ci : {condition_construct, body_construct}) {
    body->constructs[size_t(ci)].top = top;
    body->constructs[size_t(ci)].exit = exit;
  }
}

// if, unless or either whose branches are literal blocks with no operator after
// the last: the chosen branch runs inline in the conditional's frame.
Made Compiler::conditional(int32_t& pos, int32_t start, int16_t dst, bool prefix,
                           const Callee& callee, Conditional kind) {
  const Cell& callable = callee.callable;
  const Cell& word = callee.word;
  int16_t w = word_index(word);
  body->held.push_back(callable);
  open_call(dst, start, prefix, callee, w, stack::H_INTERP_NATIVE);
  frames++;
  int32_t outside = enter(C_CONDITION, dst, prefix, w,
                          kind == Conditional::IF ? 0 : kind == Conditional::UNLESS ? 1 : 2);
  int16_t first = int16_t(dst + 1);
  expression_at(pos, first, false);
  if (failed) return ANY;
  int32_t count = kind == Conditional::EITHER ? 2 : 1;
  if (pos + count > length) return fail();
  for (int32_t i = 0; i < count; i++)
    if (!cells[pos + i].is(T_BLOCK)) return fail();
  int32_t end = pos + count;
  // A word after the branches that is an op! makes them an argument of the native.
  if (end < length && cells[end].is(T_WORD)) {
    const Cell* after = cells + end;
    if (is_local(after)) {
      Instr& i = emit(NOT_OP, first, pos, pos);
      i.x = local_offset(after);
    } else if (!inert(after)) {
      not_op_global(after, first, pos);
      if (failed) return ANY;
    }
  }
  int32_t branch_at = here();
  {
    Instr& test = emit(kind == Conditional::EITHER ? BRANCH_EITHER : BRANCH_WHEN, dst, pos, end,
                       prefix);
    test.operation = kind == Conditional::IF;
    test.v = callable;
    test.y = w;
    test.types = first_argument_types(callable);
  }
  construct = outside;
  int32_t jump = -1;
  for (int32_t i = 0; i < count; i++) {
    if (i == 1) {
      jump = here();
      emit(JUMP, dst, end, end);
      body->code[size_t(branch_at)].target = here() - branch_at;
    }
    Construct b{C_BRANCH};
    b.prefix = prefix;
    b.slot = dst;
    b.end = end;
    b.word = w;
    Cell branch_cell = cells[pos + i];
    inline_block(&branch_cell, b, first);
    if (failed) return ANY;
  }
  int32_t close = here();
  emit(CLOSE, dst, start, end, prefix);
  if (jump >= 0) body->code[size_t(jump)].target = close - jump;
  else body->code[size_t(branch_at)].target = close - branch_at;
  if (close - branch_at > 0x7FFF) return fail();
  body->code[size_t(branch_at)].x = int16_t(close - branch_at);
  frames--;
  pos = end;
  return ANY;
}

// while with literal blocks: its call's frame and its loop frame opened as the
// native opens them, then the loop inline, then both closed with unset.
Made Compiler::while_call(int32_t& pos, int32_t start, int16_t dst, bool prefix,
                          const Callee& callee) {
  const Cell& callable = callee.callable;
  const Cell& word = callee.word;
  const Cell& cache_cell = args::cache_of(callable);
  if (!(cache_cell.header & args::PLAIN_SPEC) || args::plain_count(cache_cell) != 2)
    return fail();
  int16_t w = word_index(word);
  body->held.push_back(callable);
  open_call(dst, start, prefix, callee, w, stack::H_INTERP_NATIVE);
  frames++;
  // The blocks as its arguments: a word after the body that is an op! now makes
  // the body an operand, which the general path takes.
  for (int32_t k = 0; k < 2; k++) {
    int32_t outside = enter(C_ARGUMENT, dst, prefix, w, k);
    int16_t slot = int16_t(dst + 1 + k);
    Instr& i = emit(PUSH_CONST, slot, pos, pos + 1);
    i.v = cells[pos];
    body->held.push_back(i.v);
    pos++;
    if (k == 1) word_after(pos, slot);
    construct = outside;
    if (failed) return ANY;
  }
  Cell condition = cells[pos - 2];
  Cell loop_body = cells[pos - 1];
  int32_t condition_index = add_block(&condition);
  if (failed) return ANY;
  int32_t body_index = add_block(&loop_body);
  if (failed) return ANY;
  emit(OPEN_LOOP, dst, start, pos, prefix);
  while_loop(int16_t(dst + 3), condition_index, body_index, pos, w, prefix);
  Instr& close = emit(CLOSE_LOOP, dst, start, pos, prefix);
  close.v = callable;
  close.y = w;
  frames--;
  return exactly(T_UNSET);
}

bool Compiler::is_case(const Cell& callable) {
  return callable.is(T_NATIVE) &&
         native::entry_index(&callable) + 1 == uint32_t(natives::case_index());
}

// case (stop_on -1), any (1) or all (0) with a literal block as jumps; where the
// block holds a shape the compiler does not follow, the native's call, which runs
// the block on the general path while the code around it stays compiled.
Made Compiler::walk_or_call(int32_t& pos, int32_t start, int16_t dst, bool prefix,
                            const Callee& callee, int stop_on) {
  Mark before = mark();
  int32_t at = pos;
  Made made = stop_on < 0 ? case_call(pos, start, dst, prefix, callee)
                          : truth_call(pos, start, dst, prefix, callee, stop_on == 1);
  if (!failed) return made;
  failed = false;
  back_to(before);
  pos = at;
  return plain_call(pos, start, dst, prefix, callee);
}

// The call of a native of one argument, a literal block it walks (case, any,
// all): its frame opened as for its call, the block pushed as its argument (a
// word after it that is an op! makes it an operand, which the general path
// takes), and inlined; answers its index in Body::blocks, and the word's in w.
int32_t Compiler::open_block_call(int32_t& pos, int32_t start, int16_t dst, bool prefix,
                                  const Callee& callee, int16_t* w) {
  const Cell& callable = callee.callable;
  const Cell& cache_cell = args::cache_of(callable);
  if (!(cache_cell.header & args::PLAIN_SPEC) || args::plain_count(cache_cell) != 1) {
    fail();
    return -1;
  }
  *w = word_index(callee.word);
  body->held.push_back(callable);
  open_call(dst, start, prefix, callee, *w, stack::H_INTERP_NATIVE);
  frames++;
  int16_t first = int16_t(dst + 1);
  Cell walked = cells[pos];
  int32_t outside = enter(C_ARGUMENT, dst, prefix, *w, 0);
  Instr& i = emit(PUSH_CONST, first, pos, pos + 1);
  i.v = walked;
  body->held.push_back(i.v);
  pos++;
  word_after(pos, first);
  construct = outside;
  if (failed) return -1;
  return add_block(&walked);
}

// 1 for any, 0 for all, -1 for any other callable.
int Compiler::truth_walk_of(const Cell& callable) {
  if (!callable.is(T_NATIVE)) return -1;
  uint32_t entry = native::entry_index(&callable) + 1;
  if (entry == uint32_t(natives::any_index())) return 1;
  if (entry == uint32_t(natives::all_index())) return 0;
  return -1;
}

// any (stop_on) or all with a literal block: their frame opened as for their call,
// then each value compiled in the block at the frame's first cell, where the
// native evaluates it, and tested (BRANCH_TRUTH): the first whose truth is
// stop_on ends the walk (any answers it, all none); at the end any answers none
// and all its last value; an empty block none. The call then closes.
Made Compiler::truth_call(int32_t& pos, int32_t start, int16_t dst, bool prefix,
                          const Callee& callee, bool stop_on) {
  int16_t w = 0;
  int32_t index = open_block_call(pos, start, dst, prefix, callee, &w);
  if (failed) return ANY;
  int16_t first = int16_t(dst + 1);
  Construct c = construct_here(C_TRUTH_ITEM, dst, prefix, w);
  c.block = index;
  c.end = pos;
  c.k = stop_on;
  int32_t item = push_construct(c);
  body->walkers[size_t(index)] = item;
  std::vector<int32_t> tests;
  BlockState outer = enter_block(index, item);
  for (int32_t at = start_of(body->blocks[size_t(index)]); at < length;) {
    expression = at;
    expression_at(at, first, false);
    if (failed) {
      leave_block(outer);
      return ANY;
    }
    tests.push_back(here());
    Instr& test = emit(BRANCH_TRUTH, first, at, at, true);
    test.operation = stop_on;
  }
  leave_block(outer);
  // all's last value is its answer: past the none that the others jump to.
  int32_t jump = -1;
  if (!stop_on && !tests.empty()) {
    jump = here();
    emit(JUMP, first, start, pos);
  }
  int32_t none_at = here();
  Instr& none = emit(PUSH_CONST, first, start, pos);
  none.v = values::none;
  int32_t close = here();
  emit(CLOSE, dst, start, pos, prefix);
  for (int32_t test : tests) body->code[size_t(test)].target = (stop_on ? close : none_at) - test;
  if (jump >= 0) body->code[size_t(jump)].target = close - jump;
  frames--;
  return ANY;
}

// case with a literal block of cases whose every arm is a literal block: its
// frame opened as for its call, then each condition compiled in the block of cases
// at the frame's first cell, where the native evaluates it, and tested
// (BRANCH_CASE); the arm of the first that holds inlined as a branch; none when
// none holds. The case then closes. A word after the block of cases that is an
// op! makes the block an operand, which the general path takes.
Made Compiler::case_call(int32_t& pos, int32_t start, int16_t dst, bool prefix,
                         const Callee& callee) {
  int16_t w = 0;
  int32_t cases_index = open_block_call(pos, start, dst, prefix, callee, &w);
  if (failed) return ANY;
  int16_t first = int16_t(dst + 1);
  Cell cases = body->blocks[size_t(cases_index)];
  Construct c = construct_here(C_CASE_COND, dst, prefix, w);
  c.block = cases_index;
  c.end = pos;
  int32_t condition = push_construct(c);
  body->walkers[size_t(cases_index)] = condition;
  std::vector<int32_t> to_close;
  BlockState outer = enter_block(cases_index, condition);
  for (int32_t at = start_of(cases); at < length;) {
    expression = at;
    expression_at(at, first, false);
    // An arm missing or not a literal block: the native's (its error, or an arm
    // that is an expression).
    if (!failed && (at >= length || !cells[at].is(T_BLOCK))) fail();
    if (failed) {
      leave_block(outer);
      return ANY;
    }
    int32_t test = here();
    emit(BRANCH_CASE, first, at, at, true);
    Cell arm = cells[at++];
    BlockState inside = {block, length, expression, construct, cells};
    leave_block(outer);
    Construct b{C_BRANCH};
    b.prefix = prefix;
    b.slot = dst;
    b.end = pos;
    b.word = w;
    inline_block(&arm, b, first);
    if (failed) return ANY;
    to_close.push_back(here());
    emit(JUMP, first, pos, pos);
    body->code[size_t(test)].target = here() - test;
    outer = {block, length, expression, construct, cells};
    leave_block(inside);
  }
  leave_block(outer);
  Instr& none = emit(PUSH_CONST, first, start, pos);
  none.v = values::none;
  int32_t close = here();
  emit(CLOSE, dst, start, pos, prefix);
  for (int32_t jump : to_close) body->code[size_t(jump)].target = close - jump;
  frames--;
  return ANY;
}

}  // namespace zol::interpreter::flat
