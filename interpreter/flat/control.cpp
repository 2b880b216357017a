// The compiler's control natives (compiler.h): `if`, `unless` and `either` with
// literal branches, `while` and its loop, `case` and `switch` as jumps, `any` and
// `all` walked inline; and which natives compile as jumps of their own (the loop
// natives: loops.cpp; reduce and compose: building.cpp).
#include <algorithm>
#include <vector>

#include "interpreter/arguments.h"
#include "interpreter/flat/compiler.h"
#include "interpreter/natives/natives.h"
#include "runtime/core/stack.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/block/block.h"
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
  int16_t w = word_index(word, callee.place);
  body->held.push_back(callable);
  open_call(dst, start, prefix, callee, w, stack::H_INTERP_NATIVE);
  int32_t opened = here() - 1;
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
  if (kind != Conditional::EITHER) tested_condition(opened, branch_at);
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
    inline_block(&branch_cell, here_at(pos + i), b, first);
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
  int16_t w = word_index(word, callee.place);
  body->held.push_back(callable);
  open_call(dst, start, prefix, callee, w, stack::H_INTERP_NATIVE);
  frames++;
  // The blocks as its arguments: a word after the body that is an op! now makes
  // the body an operand, which the general path takes.
  for (int32_t k = 0; k < 2; k++) {
    int32_t outside = enter(C_ARGUMENT, dst, prefix, w, k);
    int16_t slot = int16_t(dst + 1 + k);
    push_constant(slot, pos, cells[pos], false);
    pos++;
    if (k == 1) word_after(pos, slot);
    construct = outside;
    if (failed) return ANY;
  }
  Cell condition = cells[pos - 2];
  Cell loop_body = cells[pos - 1];
  int32_t condition_index = add_block(&condition, here_at(pos - 2), true);
  if (failed) return ANY;
  int32_t body_index = add_block(&loop_body, here_at(pos - 1), true);
  if (failed) return ANY;
  emit(OPEN_LOOP, dst, start, pos, prefix);
  while_loop(int16_t(dst + 3), condition_index, body_index, pos, w, prefix);
  Instr& close = emit(CLOSE_LOOP, dst, start, pos, prefix);
  close.v = callable;
  close.y = w;
  frames--;
  return exactly(T_UNSET);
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
  *w = word_index(callee.word, callee.place);
  body->held.push_back(callable);
  open_call(dst, start, prefix, callee, *w, stack::H_INTERP_NATIVE);
  frames++;
  int16_t first = int16_t(dst + 1);
  Cell walked = cells[pos];
  Place at = here_at(pos);
  int32_t outside = enter(C_ARGUMENT, dst, prefix, *w, 0);
  push_constant(first, pos, walked, false);
  pos++;
  word_after(pos, first);
  construct = outside;
  if (failed) return -1;
  return add_block(&walked, at);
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
    Place arm_at = here_at(at);
    Cell arm = cells[at++];
    BlockState inside = {block, length, expression, construct, cells};
    leave_block(outer);
    Construct b{C_BRANCH};
    b.prefix = prefix;
    b.slot = dst;
    b.end = pos;
    b.word = w;
    inline_block(&arm, arm_at, b, first);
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

// --- natives as jumps of their own ------------------------------------------------------

Compiler::Jumps Compiler::jumps_of(const Cell& callable) {
  if (!callable.is(T_NATIVE)) return Jumps::NONE;
  int32_t entry = int32_t(native::entry_index(&callable)) + 1;
  if (entry == natives::case_index()) return Jumps::CASE;
  if (entry == natives::any_index()) return Jumps::ANY;
  if (entry == natives::all_index()) return Jumps::ALL;
  if (entry == natives::switch_index()) return Jumps::SWITCH;
  if (entry == natives::reduce_index()) return Jumps::REDUCE;
  if (entry == natives::compose_index()) return Jumps::COMPOSE;
  return natives::kind_of_loop(entry) >= 0 ? Jumps::LOOP : Jumps::NONE;
}

// case, any, all, switch, a loop native, reduce or compose called by a word,
// compiled as jumps; where that takes what it holds back (a block that is no
// literal one, a shape the compiler does not follow in its blocks), the native's
// call, which runs them on the general path while the code around it stays
// compiled.
Made Compiler::native_jumps(int32_t& pos, int32_t start, int16_t dst, bool prefix,
                            const Callee& callee, Jumps jumps) {
  Mark before = mark();
  int32_t at = pos;
  Made made = ANY;
  bool walks = jumps == Jumps::CASE || jumps == Jumps::ANY || jumps == Jumps::ALL;
  if (walks && (pos >= length || !cells[pos].is(T_BLOCK)))
    return plain_call(pos, start, dst, prefix, callee);
  switch (jumps) {
    case Jumps::CASE: made = case_call(pos, start, dst, prefix, callee); break;
    case Jumps::ANY: made = truth_call(pos, start, dst, prefix, callee, true); break;
    case Jumps::ALL: made = truth_call(pos, start, dst, prefix, callee, false); break;
    case Jumps::SWITCH: {
      int16_t w = word_index(callee.word);
      made = switch_call(pos, start, dst, prefix, callee, w, false);
      break;
    }
    case Jumps::LOOP:
      made = loop_call(pos, start, dst, prefix, callee,
                       natives::LoopKind(natives::kind_of_loop(
                           int32_t(native::entry_index(&callee.callable)) + 1)));
      break;
    case Jumps::REDUCE: made = reduce_call(pos, start, dst, prefix, callee); break;
    case Jumps::COMPOSE: made = compose_call(pos, start, dst, prefix, callee); break;
    case Jumps::NONE: return fail();
  }
  if (!failed) return made;
  failed = false;
  back_to(before);
  pos = at;
  return plain_call(pos, start, dst, prefix, callee);
}

// The native's call just compiled by plain_call taken back to its arguments, when
// its last argument (at slot `last`, ending at pos) is a literal block alone (no
// operator after it): answers its CALL_NATIVE, else fails.
Instr Compiler::call_taken_back(int16_t last, int32_t pos) {
  Instr call = body->code.back();
  if (call.op != CALL_NATIVE || pos < 1 || !cells[pos - 1].is(T_BLOCK)) {
    fail();
    return call;
  }
  int32_t k = here() - 2;
  while (k >= 0 && (body->code[size_t(k)].op == NOT_OP || body->code[size_t(k)].op == NOT_OP_GLOBAL))
    k--;
  const Instr* pushed = k >= 0 ? &body->code[size_t(k)] : nullptr;
  if (!pushed || pushed->op != PUSH_CONST || pushed->dst != last ||
      body->sites[pushed->site].pos != pos - 1) {
    fail();
    return call;
  }
  body->code.pop_back();
  body->sites.pop_back();
  return call;
}

// --- switch --------------------------------------------------------------------------------

// A path to switch through its first word with one refinement, its /default: switch
// with its default, named by that word as the general path names the call, the
// path's cells inlined (an edit of them drops the code). Any other path to it, or a
// switch whose blocks are no literal ones, fails (the call with refinements).
Made Compiler::switch_path(int32_t& pos, int16_t dst, bool prefix, const Cell& callee,
                           int32_t refinement) {
  Cell path_cell = cells[pos];
  const SeriesBuffer* pb = memory::buffer_of(series_cell::node(&path_cell));
  int32_t head = start_of(path_cell);
  const SeriesBuffer* cache = block::buffer(&args::cache_of(callee));
  bool with_default = refinement == head + 1 && int32_t(pb->cell_count()) == head + 2 &&
                      pb->cells()[head + 1].is(T_WORD) &&
                      refinement_in(cache->cells(), int32_t(cache->cell_count()),
                                    pb->cells()[head + 1]) >= 0;
  if (!with_default) return fail();
  int32_t start = pos;
  Cell word = pb->cells()[head];
  Callee switch_callee{callee, word, guard(G_CALLEE, &word, block_slot(&word))};
  add_block(&path_cell);
  if (failed) return ANY;
  pos++;
  return switch_call(pos, start, dst, prefix, switch_callee, word_index(word), true);
}

// switch (with_default: switch/default) whose cases and default are literal blocks:
// its frame opened as for its call, named by Body::words[w]; its value compiled as
// its argument, the blocks pushed; then SWITCH matches the value against the cases
// (Body::switch_cases) and jumps to the arm of the first equal one, each arm a
// block inlined as a branch, one arm for the cases no block follows (none), and the
// default (or none) when no case is equal. The call then closes. A hand-over inside
// the value (or at an op! after the blocks) gathers the blocks and calls the
// native as the general path does (C_SWITCH).
Made Compiler::switch_call(int32_t& pos, int32_t start, int16_t dst, bool prefix,
                           const Callee& callee, int16_t w, bool with_default) {
  const Cell& callable = callee.callable;
  body->held.push_back(callable);
  open_call(dst, start, prefix, callee, w, stack::H_INTERP_NATIVE);
  frames++;
  int16_t value = int16_t(dst + 1);
  int32_t outside = enter(C_SWITCH, dst, prefix, w, with_default);
  expression_at(pos, value, false);
  if (failed) return ANY;
  int32_t count = with_default ? 2 : 1;
  if (pos + count > length) return fail();
  int32_t blocks_at = pos;
  for (int32_t k = 0; k < count; k++, pos++) {
    if (!cells[pos].is(T_BLOCK)) return fail();
    Instr& i = emit(PUSH_CONST, int16_t(value + 1 + k), pos, pos + 1);
    i.v = cells[pos];
    body->held.push_back(i.v);
  }
  // An op! after the last block makes it an operand: the general path gathers the
  // blocks from their place, after the value.
  size_t tests = body->code.size();
  word_after(pos, value);
  if (failed) return ANY;
  if (body->code.size() > tests) body->sites[body->code.back().site].end = blocks_at;
  construct = outside;
  Cell cases = cells[blocks_at];
  add_block(&cases);   // not run: an edit of it drops the code
  if (failed) return ANY;
  const SeriesBuffer* cb = memory::buffer_of(series_cell::node(&cases));
  int32_t n = int32_t(cb->cell_count());
  if (n > 0x7FFF) return fail();
  int32_t first_case = int32_t(body->switch_cases.size());
  // Per case, the position of the block that follows it (-1: none follows).
  std::vector<int32_t> arm_of;
  for (int32_t i = start_of(cases); i < n; i++) {
    const Cell& candidate = cb->cells()[i];
    if (candidate.is(T_BLOCK)) continue;   // an arm: no value of a case equals a block
    int32_t j = i + 1;
    while (j < n && !cb->cells()[j].is(T_BLOCK)) j++;
    SwitchCase c{candidate.type(), keyed(candidate.type())};
    c.value = candidate;
    if (c.by_key) c.key = key_of(&candidate);
    body->held.push_back(candidate);
    body->switch_cases.push_back(c);
    arm_of.push_back(j < n ? j : -1);
  }
  int32_t count_of_cases = int32_t(arm_of.size());
  if (count_of_cases > 0x7FFF) return fail();
  Instr& dispatch = emit(SWITCH, dst, start, pos, prefix);
  dispatch.target = first_case;
  dispatch.x = int16_t(count_of_cases);
  std::vector<int32_t> to_close;
  Construct b{C_BRANCH};
  b.prefix = prefix;
  b.slot = dst;
  b.end = pos;
  b.word = w;
  auto arm = [&](const Cell* block_cell) {
    if (block_cell) inline_block(block_cell, b, value);
    else emit(PUSH_CONST, value, start, pos).v = values::none;
    to_close.push_back(here());
    emit(JUMP, value, pos, pos);
  };
  Cell fallback = with_default ? cells[blocks_at + 1] : values::none;
  arm(with_default ? &fallback : nullptr);   // no case equal
  if (failed) return ANY;
  // Each arm once, where its first case stands; the cases after it share it. (A
  // case's record is found again by index: an arm may hold a switch of its own.)
  std::vector<int32_t> arm_start(arm_of.size());
  for (size_t k = 0; k < arm_of.size(); k++) {
    int32_t at = arm_of[k];
    auto same = std::find(arm_of.begin(), arm_of.begin() + int32_t(k), at);
    if (same != arm_of.begin() + int32_t(k)) {
      arm_start[k] = arm_start[size_t(same - arm_of.begin())];
      continue;
    }
    arm_start[k] = here();
    Cell arm_cell = at < 0 ? values::none : memory::buffer_of(series_cell::node(&cases))->cells()[at];
    arm(at < 0 ? nullptr : &arm_cell);
    if (failed) return ANY;
  }
  for (size_t k = 0; k < arm_of.size(); k++)
    body->switch_cases[size_t(first_case) + k].arm = arm_start[k];
  int32_t close = here();
  emit(CLOSE, dst, start, pos, prefix);
  for (int32_t jump : to_close) body->code[size_t(jump)].target = close - jump;
  frames--;
  return ANY;
}

}  // namespace zol::interpreter::flat
