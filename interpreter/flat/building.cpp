// The compiler's block builders (compiler.h): `reduce` and `compose` of a literal
// block, whose values are computed in the code that holds them.
//
// The call is compiled as the native's call, then its CALL_NATIVE is taken back and
// the native's work stands in its place, on the stack as the native has it: the new
// block in the cell after its argument (BLOCK_OPEN), each value made in the cell
// after that and appended (BLOCK_ADD), the block then the call's result
// (BLOCK_CLOSE). reduce's block is run as a block is, an expression at a time,
// named near errors itself; compose runs each paren in a frame of its own, as a
// block run of the paren (PAREN_ADD splices its value). A hand-over inside a value
// finishes it and goes on with the native's own walk from there
// (natives::reduce_from, compose_from), and so does one after a block grew (a
// collection may have run meanwhile), from the value after it.
#include <algorithm>

#include "interpreter/eval.h"
#include "interpreter/flat/compiler.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/block/block.h"

namespace zol::interpreter::flat {

// What reduce and compose begin with: the native's call compiled and taken back
// to its literal block, that block inlined, the walk's construct (kind) over it,
// its frame counted, then BLOCK_OPEN; the compiler stands in the block at its
// first value (outer: where it stood). Answers the call's word in Body::words.
int16_t Compiler::open_built(int32_t& pos, int32_t start, int16_t dst, bool prefix,
                             const Callee& callee, ConstructKind kind, BlockState* outer) {
  plain_call(pos, start, dst, prefix, callee);
  if (failed) return 0;
  Instr call = call_taken_back(int16_t(dst + 1), pos);
  if (failed) return 0;
  Cell source = cells[pos - 1];
  int32_t index = add_block(&source);
  if (failed) return 0;
  frames++;
  use(dst + 4);
  Construct c = construct_here(kind, dst, prefix, call.y);
  c.block = index;
  c.end = pos;
  *outer = enter_block(index, push_construct(c));
  expression = start_of(source);
  emit(BLOCK_OPEN, dst, expression, expression);
  return call.y;
}

// The new block is made for the values the code adds, not for the cells of the
// source block: an expression of several cells adds one value, and a block sized
// by its source (`reduce [pick names random-int 8 f x]`: 6 cells, 2 values) holds
// the difference for as long as it lives. A hand-over that adds more grows it.
void Compiler::size_built(size_t opened, int32_t values) {
  body->code[opened].y = int16_t(std::min(values, 0x7FFF));
}

// reduce of a literal block (no refinement): each expression compiled at the cell
// after the new block, or, one the compiler does not follow, the general path's
// step for it alone (EVAL_ONE), and its value appended.
Made Compiler::reduce_call(int32_t& pos, int32_t start, int16_t dst, bool prefix,
                           const Callee& callee) {
  BlockState outer;
  int16_t w = open_built(pos, start, dst, prefix, callee, C_REDUCE_ITEM, &outer);
  if (failed) return ANY;
  size_t opened = body->code.size() - 1;
  int32_t values = 0;
  int16_t value = int16_t(dst + 3);
  for (int32_t at = expression; at < length;) {
    expression = at;
    Mark before = mark();
    int32_t from = at;
    expression_at(at, value, false);
    if (failed) {
      failed = false;
      back_to(before);
      at = extent(from, false, 0);
      if (at <= from) {
        leave_block(outer);
        return fail();
      }
      emit(EVAL_ONE, value, from, at, true);
    }
    emit(BLOCK_ADD, dst, at, at);
    values++;
  }
  size_built(opened, values);
  leave_block(outer);
  emit(BLOCK_CLOSE, dst, start, pos, prefix).y = w;
  frames--;
  return exactly(T_BLOCK);
}

// compose of a literal block (no refinement): each value of the block appended as
// it stands, but a paren with values, whose run (in a frame of its own, named as
// compose names it: a block) gives the value to splice in. The walk is a construct
// of its own (C_COMPOSE), which the natives' walk finishes from a value of the block
// (its sites stand there); a paren's (C_COMPOSE_PAREN) finishes the paren first.
Made Compiler::compose_call(int32_t& pos, int32_t start, int16_t dst, bool prefix,
                            const Callee& callee) {
  BlockState outer;
  int16_t w = open_built(pos, start, dst, prefix, callee, C_COMPOSE, &outer);
  if (failed) return ANY;
  body->walkers[size_t(block)] = construct;
  size_t opened = body->code.size() - 1;
  int32_t values = 0;   // a paren's value counted as one
  int16_t value = int16_t(dst + 3);
  for (int32_t at = expression; at < length; at++, values++) {
    Cell element = cells[at];
    if (!element.is(T_PAREN)) {
      Instr& add = emit(BLOCK_ADD, dst, at, at + 1);
      add.operation = 1;
      add.v = element;
      body->held.push_back(element);
      continue;
    }
    if (block::length(&element) <= 0) continue;   // compose drops an empty paren
    Instr& open = emit(OPEN_PAREN, dst, at, at);
    frame_of(open, stack::H_EVAL, body_word());
    Construct p{C_COMPOSE_PAREN};
    p.slot = dst;
    p.end = at + 1;
    p.word = w;
    Cell run = element;
    cell::set_type(&run, T_BLOCK);
    inline_block(&run, p, value);
    if (failed) {
      leave_block(outer);
      return ANY;
    }
    emit(PAREN_ADD, dst, at, at + 1);
  }
  size_built(opened, values);
  leave_block(outer);
  emit(BLOCK_CLOSE, dst, start, pos, prefix).y = w;
  frames--;
  return exactly(T_BLOCK);
}

}  // namespace zol::interpreter::flat
