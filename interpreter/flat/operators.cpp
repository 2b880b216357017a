// The compiler's operators (compiler.h): the operators after a value, fused with a
// local or constant operand where the short cut takes them.
#include "interpreter/arguments.h"
#include "interpreter/flat/compiler.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/native.h"

namespace zol::interpreter::flat {
namespace {

// Whether a PATH_GET reads one element, a constant or a local, after its first
// word: an OP_PATH over it is an OP_STEP.
bool one_step(const Body& body, const Instr& read) {
  if (read.y != 1) return false;
  PathStepKind kind = body.path_steps[size_t(read.target)].kind;
  return kind == P_CONSTANT || kind == P_LOCAL;
}

}  // namespace

// The operators after a value at slot, from pos on, as the expression step
// applies them.
Made Compiler::operators(int32_t& pos, int16_t slot, Made made) {
  while (pos < length && cells[pos].is(T_WORD)) {
    const Cell* op_word = cells + pos;
    if (is_local(op_word) || inert(op_word)) break;
    const Cell* s = block_slot(op_word);
    if (!s) return fail();
    if (!s->is(T_OP)) break;
    made = operator_at(pos, slot, s, made);
    if (failed) return made;
  }
  return made;
}

// Whether the operand at `right` takes the short cut without running code: a
// literal, a local, or a word of a block context holding a plain value.
bool Compiler::simple_operand(const Cell* right) {
  if (!right->is(T_WORD)) return literal(right);
  if (is_local(right)) return true;
  if (inert(right)) return false;
  const Cell* s = block_slot(right);
  return s && plain(s);
}

Made Compiler::operator_at(int32_t& pos, int16_t slot, const Cell* s, Made left) {
  const Cell* op_word = cells + pos;
  Cell op = *s;
  Cell word = *op_word;
  Cell source = native::op_source(&op);
  const Cell& cache_cell = args::cache_of(source);
  if (!(cache_cell.header & args::PLAIN_SPEC) || args::plain_count(cache_cell) != 2 ||
      (!source.is(T_NATIVE) && !source.is(T_ACTION) && !source.is(T_FUNCTION)))
    return fail();
  guard(G_CALLEE, op_word, s);
  int32_t op_pos = pos;
  uint8_t operation = uint8_t(native::op_operation(&op));
  pos++;
  if (pos >= length) return fail();   // the missing operand's error
  const Cell* right = cells + pos;
  int16_t w = word_index(word, here_at(op_pos));
  int16_t op_index = word_index(op);
  Made made = source.is(T_FUNCTION) ? ANY : OPERATED;
  if (simple_operand(right)) {
    // Fused with the local pushed just before, when it is the left operand.
    Instr* fused = left.local_push == here() - 1 ? &body->code.back() : nullptr;
    Instr* i;
    if (right->is(T_WORD) && is_local(right)) {
      i = fused ? fused : &emit(OP_VL, slot, op_pos, pos + 1);
      if (fused) i->op = OP_LL;
      i->y = local_offset(right);
    } else if (right->is(T_WORD)) {
      if (fused) fused->op = PUSH_LOCAL;   // stays a push: the global is read apart
      if (is_own(right)) {
        own_slot(right, slot, op_pos, pos + 1, false);
        i = &emit(OP_VG, slot, op_pos, pos + 1);
      } else {
        int32_t g = guard(G_SLOT, right, block_slot(right));
        i = &emit(OP_VG, slot, op_pos, pos + 1);
        uses_slot(g);
      }
    } else {
      i = fused ? fused : &emit(OP_VC, slot, op_pos, pos + 1);
      if (fused) i->op = OP_LC;
      i->v = *right;
      body->held.push_back(*right);
    }
    i->operation = operation;
    i->y = i->op == OP_VG ? w : i->y;
    Site& site = body->sites[i->site];
    site.end = pos + 1;
    site.op = op_pos;
    pos++;
    return made;
  }
  // The right operand runs code: the op's frame first, as the general path opens it.
  // The short cut applies when the op's source is a native or action without
  // refinements (what apply_plain_operands tests).
  bool short_cut = !source.is(T_FUNCTION) && args::closing_count(block::buffer(&cache_cell)) == 0;
  Operator the_op{op, word, w, op_index, op_pos, operation, short_cut};
  // A path read by the code as the right operand: first OP_PATH, the value at once
  // where the path's quick tier reads it and the short cut takes it (no error can
  // be raised there, so the frame is of no matter); else on to the frame.
  if (short_cut && right->is(T_PATH)) {
    Mark before = mark();
    int32_t at = pos;
    int32_t quick = here();
    emit(OP_PATH, slot, op_pos, op_pos + 1).operation = operation;
    framed_operand(pos, slot, the_op);
    if (failed) return ANY;
    const Instr& read = body->code[size_t(quick + 2)];
    if (here() == quick + 4 && read.op == PATH_GET && !(read.operation & 2)) {
      if (one_step(*body, read)) body->code[size_t(quick)].op = OP_STEP;
      return made;
    }
    back_to(before);
    pos = at;
  }
  framed_operand(pos, slot, the_op);
  return failed ? ANY : made;
}

// An operator's right operand that runs code, in the op's frame: OPEN_OP, the
// operand's value at slot + 1, APPLY_OP.
void Compiler::framed_operand(int32_t& pos, int16_t slot, const Operator& op) {
  const Cell& cache_cell = args::cache_of(native::op_source(&op.op));
  {
    Instr& open = emit(OPEN_OP, slot, op.pos, op.pos + 1);
    open.v = op.op;
    open.y = op.word_index;
    open.x = op.short_cut;
    open.operation = op.operation;
    open.types = type_bits(block::buffer(&cache_cell)->cells()[0]);
    frame_of(open, stack::H_INTERP_NATIVE, op.word);
    body->sites[open.site].op = op.pos;
  }
  frames++;
  int32_t outside = enter(C_OPERAND, slot, false, op.word_index, op.source_index);
  value(pos, int16_t(slot + 1), true);
  if (failed) return;
  construct = outside;
  frames--;
  Instr& apply = emit(APPLY_OP, slot, op.pos, pos);
  apply.v = op.op;
  apply.y = op.word_index;
  apply.x = op.short_cut;
  apply.operation = op.operation;
  apply.types = type_bits(block::buffer(&cache_cell)->cells()[1]);
  body->sites[apply.site].op = op.pos;
}

// A cell the general path takes as the right operand's value as it stands.
bool Compiler::literal(const Cell* at) {
  switch (at->type()) {
    case T_SET_WORD: case T_PAREN: case T_SET_PATH: case T_GET_WORD: case T_LIT_WORD:
    case T_PATH: case T_GET_PATH: case T_LIT_PATH: case T_OP: case T_NATIVE:
    case T_ACTION: case T_FUNCTION: case T_ROUTINE: case T_ISSUE: case T_WORD:
      return false;
    default:
      return true;
  }
}

}  // namespace zol::interpreter::flat
