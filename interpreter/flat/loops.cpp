// The compiler's loop natives (compiler.h): `loop`, `repeat`, `forever`, `foreach`,
// `forall` and `until` with a literal body, as jumps in the code that holds them.
//
// The call is compiled as the native's call (its arguments, its frame), then its
// CALL_NATIVE is taken back and the loop stands in its place, as the native runs
// it: LOOP_OPEN makes the native's checks and opens its loop frame, LOOP_STEP
// begins each run of the body (the attention word, the check, the native's step
// and the loop's word set), the body's code follows at the loop frame's first
// cell, a jump goes back to the step, and CLOSE_LOOP closes both frames with the
// loop's result. The loop's state lives in its call's argument cells (code.h), so
// that a hand-over anywhere inside finishes the run and goes on with the native's
// own steps from it (natives::resume_loop).
#include "interpreter/arguments.h"
#include "interpreter/flat/compiler.h"
#include "runtime/core/context.h"

namespace zol::interpreter::flat {

// Whether foreach's block of words names locals alone, then recorded in
// Body::loop_locals (the block inlined: an edit of it drops the code).
bool Compiler::local_loop_words(const Cell& words) {
  const SeriesBuffer* b = memory::buffer_of(series_cell::node(&words));
  int32_t n = int32_t(b->cell_count()) - start_of(words);
  if (n < 1 || n > 0xFFFF) return false;
  for (int32_t k = 0; k < n; k++) {
    const Cell* w = b->cells() + start_of(words) + k;
    if (!w->is(T_WORD) || !is_local(w)) return false;
  }
  Mark before = mark();
  add_block(&words);
  if (failed) {
    failed = false;
    back_to(before);
    return false;
  }
  for (int32_t k = 0; k < n; k++)
    body->loop_locals.push_back(local_offset(b->cells() + start_of(words) + k));
  return true;
}

// How LOOP_STEP (the last instruction emitted) sets the loop's word: a local in the
// frame, a guarded slot of a context that tracks no writes, foreach's block of
// locals in the frame, or context::set.
void Compiler::loop_word(const Cell* word, natives::LoopKind kind) {
  LoopWord how = LOOP_WORD_SET;
  const Cell* s = nullptr;
  int32_t locals = int32_t(body->loop_locals.size());
  if (word->is(T_WORD) && is_local(word)) {
    how = LOOP_WORD_LOCAL;
  } else if (word->is(T_WORD) && (s = block_slot(word)) &&
             context::kind_in(context::read_record(word_cell::context(word))) !=
                 context::OBJECT) {
    how = LOOP_WORD_GLOBAL;
  } else if (word->is(T_BLOCK) && local_loop_words(*word)) {
    how = LOOP_WORD_LOCALS;
  }
  Instr& step = body->code.back();
  step.operation = loop_operation(kind, how);
  step.y = word_index(*word);
  if (how == LOOP_WORD_LOCAL) step.x = local_offset(word);
  if (how == LOOP_WORD_GLOBAL) uses_slot(guard(G_SLOT, word, s));
  if (how == LOOP_WORD_LOCALS) {
    step.x = int16_t(locals);
    step.frame_header = uint32_t(body->loop_locals.size()) - uint32_t(locals);
  }
}

// A loop native called by the word at start, its body a literal block: the
// native's call with its loop in place of the call (above).
Made Compiler::loop_call(int32_t& pos, int32_t start, int16_t dst, bool prefix,
                         const Callee& callee, natives::LoopKind kind) {
  int32_t count = loop_arguments(kind);
  plain_call(pos, start, dst, prefix, callee);
  if (failed) return ANY;
  Instr call = call_taken_back(int16_t(dst + count), pos);
  if (failed || call.target != count) return fail();
  int16_t w = call.y;
  Cell loop_body = cells[pos - 1];
  int32_t body_index = add_block(&loop_body, true);
  if (failed) return ANY;
  frames++;
  int16_t first = int16_t(dst + 1 + count);
  use(first + 1);
  int32_t open = here();
  emit(LOOP_OPEN, dst, start, pos, prefix).operation = uint8_t(kind);
  Construct c = construct_here(C_LOOP_BODY, dst, prefix, w);
  c.k = int32_t(kind);
  c.block = body_index;
  c.end = pos;
  int32_t loop = push_construct(c);
  // forall's first run takes no step (its step advances the series after a run).
  int32_t to_body = -1;
  if (kind == natives::LoopKind::FORALL) {
    to_body = here();
    emit(JUMP, first, start, pos);
  }
  int32_t top = here();
  int32_t outside = construct;
  construct = loop;
  emit(LOOP_STEP, dst, start, pos, prefix);
  if (kind == natives::LoopKind::REPEAT || kind == natives::LoopKind::FOREACH) {
    Cell word = cells[start + 1];
    loop_word(&word, kind);
  } else {
    body->code.back().operation = loop_operation(kind, LOOP_WORD_SET);
  }
  construct = outside;
  if (failed) return ANY;
  if (to_body >= 0) body->code[size_t(to_body)].target = here() - to_body;
  BlockState saved = enter_block(body_index, loop);
  expressions(first);
  leave_block(saved);
  int32_t test = -1;
  if (kind == natives::LoopKind::UNTIL) {
    test = here();
    emit(UNTIL_TEST, first, start, pos, prefix);
  }
  int32_t back = here();
  emit(JUMP, first, start, pos).target = top - back;
  int32_t end = here();
  int32_t past_exit = -1;
  if (kind == natives::LoopKind::FORALL) {
    Instr& reset = emit(CLOSE_LOOP, dst, start, pos, prefix);
    reset.operation = 2;
    reset.y = w;
    past_exit = here();
    emit(JUMP, dst, start, pos, prefix);
  }
  int32_t exit = here();
  Instr& close = emit(CLOSE_LOOP, dst, start, pos, prefix);
  close.operation = 1;
  close.y = w;
  int32_t after = here();
  if (past_exit >= 0) body->code[size_t(past_exit)].target = after - past_exit;
  body->code[size_t(open)].target = (kind == natives::LoopKind::FORALL ? end : after) - open;
  body->code[size_t(top)].target = end - top;
  if (test >= 0) body->code[size_t(test)].target = end - test;
  body->constructs[size_t(loop)].top = top;
  body->constructs[size_t(loop)].exit = exit;
  frames--;
  return ANY;
}

}  // namespace zol::interpreter::flat
