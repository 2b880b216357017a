// The compiler's calls (compiler.h): a callee named by a word, plain calls of natives,
// actions, routines and functions, `return`, the arguments a loop native takes as
// they stand, and a call a path makes with refinements (a live site).
#include <algorithm>
#include <vector>

#include "interpreter/arguments.h"
#include "interpreter/flat/compiler.h"
#include "interpreter/natives/natives.h"
#include "runtime/core/stack.h"
#include "runtime/core/symbol.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/native.h"

namespace zol::interpreter::flat {

Conditional Compiler::conditional_of(const Cell& callable) {
  if (!callable.is(T_NATIVE)) return Conditional::NONE;
  uint32_t entry = native::entry_index(&callable) + 1;
  if (entry == uint32_t(natives::either_index())) return Conditional::EITHER;
  if (entry == uint32_t(natives::if_index())) return Conditional::IF;
  if (entry == uint32_t(natives::unless_index())) return Conditional::UNLESS;
  return Conditional::NONE;
}

bool Compiler::is_while(const Cell& callable) {
  return callable.is(T_NATIVE) &&
         native::entry_index(&callable) + 1 == uint32_t(natives::while_index());
}

bool Compiler::is_return(const Cell& callable) {
  return callable.is(T_NATIVE) &&
         native::entry_index(&callable) + 1 == uint32_t(natives::return_index());
}

// A call named by the word at pos, whose value (a callable) is in slot s.
Made Compiler::call(int32_t& pos, int16_t dst, bool prefix, const Cell* s) {
  const Cell* at = cells + pos;
  Cell callable = *s;
  Cell word = *at;
  Callee callee{callable, word, guard(G_CALLEE, at, s)};
  int32_t start = pos;
  pos++;
  if (is_return(callable)) return return_call(pos, start, dst, prefix, callee);
  Conditional kind = conditional_of(callable);
  if (kind != Conditional::NONE) return conditional(pos, start, dst, prefix, callee, kind);
  if (is_while(callable) && pos + 2 <= length && cells[pos].is(T_BLOCK) &&
      cells[pos + 1].is(T_BLOCK))
    return while_call(pos, start, dst, prefix, callee);
  if (Jumps jumps = jumps_of(callable); jumps != Jumps::NONE)
    return native_jumps(pos, start, dst, prefix, callee, jumps);
  return plain_call(pos, start, dst, prefix, callee);
}

// A call of a native, action or function of plain spec whose arguments follow at
// pos, named by word.
Made Compiler::plain_call(int32_t& pos, int32_t start, int16_t dst, bool prefix,
                          const Callee& callee) {
  const Cell& callable = callee.callable;
  const Cell& word = callee.word;
  const Cell& cache_cell = args::cache_of(callable);
  args::Leading leading;
  if (!args::leading_literals(callable, cache_cell, &leading)) return fail();
  const SeriesBuffer* cache = block::buffer(&cache_cell);
  int32_t count = leading.arguments;
  bool function = callable.is(T_FUNCTION);
  int16_t w = word_index(word);
  body->held.push_back(callable);
  open_call(dst, start, prefix, callee, w,
            function ? stack::H_INTERP_FUNCTION : stack::H_INTERP_NATIVE);
  frames++;
  for (int32_t k = 0; k < leading.literals; k++) {
    literal_argument(pos, int16_t(dst + 1 + k), cache->cells()[k]);
    if (failed) return ANY;
  }
  for (int32_t k = leading.literals; k < count; k++) {
    int32_t outside = enter(C_ARGUMENT, dst, prefix, w, k);
    int16_t slot = int16_t(dst + 1 + k);
    Made made = expression_at(pos, slot, false);
    if (failed) return made;
    uint64_t allowed = type_bits(cache->cells()[k]);
    if ((made.types & ~allowed) != 0) {
      Instr& check = emit(CHECK_ARG, slot, pos, pos);
      check.x = dst;
      check.y = int16_t(k);
      check.types = allowed;
      check.v = callable;
      check.target = w;
    }
    construct = outside;
  }
  frames--;
  Op op = function ? CALL_FUNCTION : callable.is(T_ROUTINE) ? CALL_ROUTINE : CALL_NATIVE;
  // A routine's locals would be made in its frame first: none has any.
  if (op == CALL_ROUTINE && args::closing_count(cache) > 0) return fail();
  Instr& call = emit(op, dst, start, pos, prefix);
  call.v = callable;
  call.target = count;
  call.y = w;
  if (function) {
    int32_t locals = args::closing_count(cache);
    if (locals > 0x7FFF) return fail();
    call.x = int16_t(locals);
    use(dst + 1 + count + locals);
  } else {
    call.x = int16_t(args::closing_count(cache));   // the native's refinement count
    use(dst + 1 + count);
  }
  return ANY;
}

// `return` and its argument. Where the function's own frame is current and the
// argument is a plain value whose operators take their operands as they stand,
// the code opens no frame of return's own: nothing can see it before the return
// is signalled, except an operator that needs more than the numbers' short cut,
// for which the code hands over (return_framed opens it first, as the general
// path has it). Elsewhere return's frame is open while the argument is evaluated.
Made Compiler::return_call(int32_t& pos, int32_t start, int16_t dst, bool prefix,
                           const Callee& callee) {
  const Cell& callable = callee.callable;
  const Cell& word = callee.word;
  if (pos >= length) return fail();   // the missing argument's error
  int16_t w = word_index(word);
  body->words.push_back(callable);
  body->held.push_back(callable);
  int16_t source = int16_t(body->words.size() - 1);
  if (frames == 0 && frameless_return(pos)) {
    int32_t outside = enter(C_RETURN_HERE, dst, false, w, source);
    Made made = value(pos, dst, true);
    if (failed) return made;
    operators(pos, dst, made);
    if (failed) return made;
    word_after(pos, dst);
    if (failed) return made;
    construct = outside;
    emit(RETURN_HERE, dst, start, pos, prefix);
    return ANY;
  }
  open_call(dst, start, prefix, callee, w, stack::H_INTERP_NATIVE);
  frames++;
  int32_t outside = enter(C_RETURN, dst, false, w, source);
  expression_at(pos, int16_t(dst + 1), false);
  if (failed) return ANY;
  construct = outside;
  frames--;
  emit(RETURN_SIGNAL, dst, start, pos, prefix);
  return ANY;
}

bool Compiler::frameless_return(int32_t pos) {
  if (!starts_plain(cells + pos)) return false;
  for (pos++; pos + 1 < length && cells[pos].is(T_WORD); pos += 2) {
    const Cell* op_word = cells + pos;
    if (is_local(op_word) || inert(op_word)) break;
    const Cell* s = block_slot(op_word);
    if (!s || !s->is(T_OP)) break;
    if (!simple_operand(cells + pos + 1)) return false;
  }
  return true;
}

// A cell whose step only pushes a value (plain_value's answer in eval.cpp): a
// literal, a local or a plain global, a get-word.
bool Compiler::starts_plain(const Cell* at) {
  uint8_t type = at->type();
  if (type == T_WORD) {
    if (is_local(at)) return true;
    const Cell* s = block_slot(at);
    return s && plain(s);
  }
  if (type == T_GET_WORD) return true;
  switch (type) {
    case T_SET_WORD: case T_PAREN: case T_SET_PATH: case T_LIT_WORD: case T_PATH:
    case T_GET_PATH: case T_LIT_PATH: case T_OP: case T_NATIVE: case T_ACTION:
    case T_FUNCTION: case T_ROUTINE: case T_ISSUE:
      return false;
    default:
      return true;
  }
}

// A call a path makes, its refinements the path's words from `first` on
// (`copy/part s 2`, `o/f/ref x`): a live site (EVAL_VALUE), the general path's
// call each time, whose extent is the arguments the callee takes now with those
// refinements; a callee that then takes another extent hands the rest of the
// body over. The rest of the block stays compiled.
Made Compiler::refinement_call(int32_t& pos, int16_t dst, bool prefix, const Cell& callee,
                               int32_t first) {
  Cell path_cell = cells[pos];
  const SeriesBuffer* pb = memory::buffer_of(series_cell::node(&path_cell));
  const SeriesBuffer* cache = block::buffer(&args::cache_of(callee));
  int32_t entries = int32_t(cache->cell_count());
  // The arguments from cache entry k up to the next refinement; -1 for one the
  // code does not give as an expression (a literal or get-word argument).
  auto arguments_from = [&](int32_t k) {
    int32_t n = 0;
    for (; k < entries && !cache->cells()[k].is(T_REFINEMENT); k++) {
      const Cell& e = cache->cells()[k];
      if (!e.is(T_TYPESET) || args::is_return_entry(e)) continue;
      if (e.header & (args::ARG_GET | args::ARG_LITERAL)) return -1;
      n++;
    }
    return n;
  };
  int32_t count = arguments_from(0);
  std::vector<int32_t> seen;
  for (int32_t i = first; i < int32_t(pb->cell_count()) && count >= 0; i++) {
    const Cell& element = pb->cells()[i];
    if (!element.is(T_WORD)) return fail();
    uint32_t symbol = symbol::resolve(word_cell::symbol(&element));
    int32_t k = 0;
    while (k < entries && !(cache->cells()[k].is(T_REFINEMENT) &&
                            symbol::resolve(word_cell::symbol(cache->cells() + k)) == symbol))
      k++;
    if (k >= entries || std::find(seen.begin(), seen.end(), k) != seen.end()) return fail();
    seen.push_back(k);
    int32_t more = arguments_from(k + 1);
    count = more < 0 ? -1 : count + more;
  }
  if (count < 0) return fail();
  return live_value(pos, dst, prefix, [&] {
    pos++;
    for (int32_t k = 0; k < count && !failed; k++)
      expression_at(pos, int16_t(dst + 1 + k), false);
  });
}

// An argument a native takes as it stands (the word of `repeat`, `foreach` or
// `forall`): the cell itself, pushed. One the general path would evaluate (a paren,
// a get-word or get-path for a lit-word entry), or whose type the entry refuses
// (the general path's error), is not followed; nor is one missing at the block's
// end, which a lit-word entry allowing unset! takes as unset.
void Compiler::literal_argument(int32_t& pos, int16_t slot, const Cell& entry) {
  if (pos >= length) {
    fail();
    return;
  }
  const Cell* at = cells + pos;
  bool evaluated = (entry.header & args::ARG_RETURN) == args::ARG_LITERAL &&
                   (at->is(T_PAREN) || at->is(T_GET_WORD) || at->is(T_GET_PATH));
  if (evaluated || !args::allows(entry, at->type())) {
    fail();
    return;
  }
  Instr& i = emit(PUSH_CONST, slot, pos, pos + 1, true);
  i.v = *at;
  body->held.push_back(i.v);
  pos++;
}

}  // namespace zol::interpreter::flat
