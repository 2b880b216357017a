// The compiler's calls (compiler.h): a callee named by a word, plain calls of natives,
// actions, routines and functions, `return`, the arguments a loop native takes as
// they stand, calls with refinements laid out at compile time, and the live site a
// call with refinements is where the code does not lay it out.
#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "interpreter/arguments.h"
#include "interpreter/flat/compiler.h"
#include "interpreter/natives/natives.h"
#include "runtime/core/datatype.h"
#include "runtime/core/stack.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/function.h"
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
  // A function in a field of a relative code's own object is called as the running
  // copy's field holds it (open_call); anything else there is the general path's.
  bool own_field = is_own(at);
  if (own_field && !callable.is(T_FUNCTION)) return fail();
  Callee callee{callable, word, own_field ? -1 : guard(G_CALLEE, at, s), here_at(pos)};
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
  if (callable.is(T_ROUTINE) && type_test(pos, start, dst, prefix, routine::tested_type(&callable)))
    return exactly(T_LOGIC);
  return plain_call(pos, start, dst, prefix, callee);
}

// A datatype predicate's call on a local (`char? item`), whose value is the local's
// datatype tested in place: no frame, as nothing runs between its opening and its
// closing that could see it. The word after the local is tested as well, since an
// op! there would take the local as its left operand (the general path's call then).
// False, having emitted nothing, for any other argument or a word after it the code
// cannot test (another function's, an own field, an op! now).
bool Compiler::type_test(int32_t& pos, int32_t start, int16_t dst, bool prefix, int type) {
  if (type < 0 || pos >= length || !cells[pos].is(T_WORD) || !is_local(cells + pos)) return false;
  const Cell* after = pos + 1 < length && cells[pos + 1].is(T_WORD) ? cells + pos + 1 : nullptr;
  uint8_t operation = 0;
  const Cell* s = nullptr;
  if (after && is_local(after)) {
    operation = 1;
  } else if (after && !inert(after)) {
    s = block_slot(after);
    if (!s || s->is(T_OP) || is_own(after)) return false;
    operation = 2;
  }
  int32_t g = s ? guard(G_SLOT, after, s) : 0;
  if (failed) return false;
  Instr& i = emit(TYPE_TEST, dst, start, pos + 1, prefix);
  i.x = local_offset(cells + pos);
  i.y = int16_t(type);
  i.operation = operation;
  if (operation == 1) i.target = local_offset(after);
  if (operation == 2) uses_slot(g);
  pos++;
  return true;
}

// The keyed action a plain call of callable makes (code.h's ZOL_FLAT_KEYED), or none.
Keyed Compiler::keyed_kind(const Cell& callable) {
  if (!callable.is(T_ACTION)) return KEYED_NONE;
  uint32_t slot = native::entry_index(&callable) + 1;   // slots count from 1
#define ZOL_FLAT_KEYED_SLOT(name, action, types) \
  if (slot == uint32_t(action)) return name;
  ZOL_FLAT_KEYED(ZOL_FLAT_KEYED_SLOT)
#undef ZOL_FLAT_KEYED_SLOT
  return KEYED_NONE;
}

// A call of a native, action, routine or function whose arguments follow at pos,
// named by word: argument k in frame cell k for a plain spec (the leading ones a
// native takes as they stand pushed as they are), else laid out as a call with
// refinements is, none of them used (a function whose spec has refinements).
Made Compiler::plain_call(int32_t& pos, int32_t start, int16_t dst, bool prefix,
                          const Callee& callee) {
  args::Leading leading;
  if (!args::leading_literals(callee.callable, args::cache_of(callee.callable), &leading))
    return refined_call(pos, start, dst, prefix, callee, nullptr, 0);
  CallLayout layout;
  for (int32_t k = 0; k < leading.arguments; k++)
    layout.cells.push_back(FrameCell{k < leading.literals ? F_LITERAL : F_ARGUMENT, int16_t(k)});
  return make_call(pos, start, dst, prefix, callee, layout, -1);
}

// A call with the refinements a path names from its element `first` on (path null:
// none), laid out at compile time (lay_out) under the callee's guard, whose shape
// holds its refinements: its arguments gathered as a plain call's are.
Made Compiler::refined_call(int32_t& pos, int32_t start, int16_t dst, bool prefix,
                            const Callee& callee, const Cell* path, int32_t first) {
  CallLayout layout;
  if (!lay_out(callee.callable, path, first, &layout)) return fail();
  body->layouts.push_back(std::make_unique<CallLayout>(std::move(layout)));
  return make_call(pos, start, dst, prefix, callee, *body->layouts.back(),
                   int32_t(body->layouts.size() - 1));
}

// How a call fills its frame (CallLayout), from the callee's arguments cache and the
// refinements a path names from its element `first` on (path null: none), as the
// general path's gathering fills it. False for a call the code does not make: a
// refinement named twice, not in the spec or by a get-word (the general path's
// errors, or a truth read at run time), an argument taken as it stands after an
// evaluated one or a refinement's, a function's refinements named out of their spec
// order (their arguments are evaluated in the path's order into cells in the spec's:
// the general path moves each into place), a routine's.
bool Compiler::lay_out(const Cell& callable, const Cell* path, int32_t first, CallLayout* out) {
  const Cell& cache_cell = args::cache_of(callable);
  const SeriesBuffer* cache = block::buffer(&cache_cell);
  const Cell* entries = cache->cells();
  int32_t n = int32_t(cache->cell_count());
  std::vector<int32_t> named;   // the refinements' entries, in the path's order
  if (path) {
    const SeriesBuffer* elements = block::buffer(path);
    for (int32_t i = first; i < int32_t(elements->cell_count()); i++) {
      const Cell& element = elements->cells()[i];
      int32_t k = element.is(T_WORD) ? refinement_in(entries, n, element) : -1;
      if (k < 0 || std::find(named.begin(), named.end(), k) != named.end()) return false;
      named.push_back(k);
    }
  }
  auto used = [&](int32_t k) { return std::find(named.begin(), named.end(), k) != named.end(); };
  std::fill(std::begin(out->refinements), std::end(out->refinements), -1);
  if (callable.is(T_FUNCTION)) {
    if (!std::is_sorted(named.begin(), named.end())) return false;
    bool active = true;
    for (int32_t k = 0; k < n; k++) {
      const Cell& e = entries[k];
      if (e.is(T_REFINEMENT)) {
        active = used(k);
        out->cells.push_back(FrameCell{active ? F_TRUE : F_FALSE, int16_t(k)});
      } else if (takes_argument(e)) {
        if (e.header & args::ARG_RETURN) return false;
        out->cells.push_back(FrameCell{active ? F_ARGUMENT : F_NONE, int16_t(k)});
      }
    }
    return true;
  }
  args::Leading leading;
  if (callable.is(T_ROUTINE) || !args::leading_literals(callable, cache_cell, &leading))
    return false;
  for (int32_t k = 0; k < leading.arguments; k++)
    out->cells.push_back(FrameCell{k < leading.literals ? F_LITERAL : F_ARGUMENT, int16_t(k)});
  for (int32_t k : named) {
    ZOL_ASSERT(entries[k].w3 >= 1 && entries[k].w3 <= uint32_t(NativeCall::MAX_REFINEMENTS));
    out->refinements[entries[k].w3 - 1] = int32_t(out->cells.size());
    for (int32_t j = k + 1; j < n && takes_argument(entries[j]); j++) {
      if (entries[j].header & args::ARG_RETURN) return false;
      out->cells.push_back(FrameCell{F_ARGUMENT, int16_t(j)});
    }
  }
  return true;
}

// A call's frame opened, filled cell by cell as the layout says (index: its place in
// Body::layouts, -1 for a plain call's), and the call made: each evaluated argument
// a construct for a hand-over (the rest of the arguments and the call), checked
// against its types where its value may have another.
Made Compiler::make_call(int32_t& pos, int32_t start, int16_t dst, bool prefix,
                         const Callee& callee, const CallLayout& layout, int32_t index) {
  const Cell& callable = callee.callable;
  const SeriesBuffer* cache = block::buffer(&args::cache_of(callable));
  int32_t count = int32_t(layout.cells.size());
  // A function's locals, or a native's or action's refinements.
  int32_t closing = args::closing_count(cache);
  bool function = callable.is(T_FUNCTION);
  Op op = function ? CALL_FUNCTION : callable.is(T_ROUTINE) ? CALL_ROUTINE : CALL_NATIVE;
  Keyed keyed = index < 0 && count == 2 ? keyed_kind(callable) : KEYED_NONE;
  if (keyed != KEYED_NONE) op = CALL_KEYED;
  // A routine's locals would be made in its frame first: none has any.
  if ((op == CALL_ROUTINE && closing > 0) || closing > 0x7FFF) return fail();
  int16_t w = word_index(callee.word, callee.place);
  body->held.push_back(callable);
  int32_t opened = here();
  open_call(dst, start, prefix, callee, w,
            function ? stack::H_INTERP_FUNCTION : stack::H_INTERP_NATIVE);
  frames++;
  for (int32_t k = 0; k < count && !failed; k++) {
    const FrameCell& cell = layout.cells[size_t(k)];
    const Cell& entry = cache->cells()[cell.entry];
    int16_t slot = int16_t(dst + 1 + k);
    if (cell.fill == F_LITERAL) {
      literal_argument(pos, slot, entry);
      continue;
    }
    if (cell.fill != F_ARGUMENT) {
      Instr& i = emit(PUSH_CONST, slot, pos, pos, true);
      i.v = cell.fill == F_TRUE ? values::true_value
            : cell.fill == F_FALSE ? values::false_value
                                   : values::none;
      continue;
    }
    int32_t outside = enter(C_ARGUMENT, dst, prefix, w, k);
    body->constructs[size_t(construct)].layout = index;
    Made made = expression_at(pos, slot, false);
    if (failed) return made;
    uint64_t allowed = type_bits(entry);
    if ((made.types & ~allowed) != 0) {
      Instr& check = emit(CHECK_ARG, slot, pos, pos);
      check.x = dst;
      check.y = cell.entry;
      check.types = allowed;
      check.v = callable;
      check.target = w;
    }
    construct = outside;
  }
  if (failed) return ANY;
  frames--;
  Instr& call = emit(op, dst, start, pos, prefix);
  call.v = callable;
  call.target = count;
  call.y = w;
  call.x = int16_t(closing);
  if (op == CALL_NATIVE || op == CALL_KEYED)
    call.refinements = index < 0 ? NativeCall::none_used() : layout.refinements;
  if (op == CALL_KEYED) call.operation = keyed;
  if (op == CALL_ROUTINE) call.operation = uint8_t(routine::tested_type(&callable) + 1);
  if (op == CALL_KEYED) keyed_before_call(opened);
  if (op == CALL_ROUTINE && call.operation) tested_keyed_call(opened);
  use(dst + 1 + count + (function ? closing : 0));
  return ANY;
}

// A keyed call (its OPEN_CALL at `opened`, its CALL_KEYED the last instruction)
// whose two arguments are each a push of a local, a global or a constant: its
// OPEN_CALL made OPEN_KEYED, which answers before the frame where it can and jumps
// past the call (run.cpp), else opens it as before. The instructions between may
// also be checks that hold of any plain value the kind reads (a word after the
// series that is the key's own, tested for an op!, and the series' types, which
// take its kind) and the key's types, which OPEN_KEYED keeps and checks itself;
// anything else keeps the OPEN_CALL. The instructions stay as they are, so every
// other path through them is the call's.
void Compiler::keyed_before_call(int32_t opened) {
  const std::vector<Instr>& code = body->code;
  auto at = [&](int32_t k) -> const Instr& { return code[size_t(k)]; };
  auto is_push = [&](int32_t k) {
    return at(k).op == PUSH_CONST || at(k).op == PUSH_LOCAL || at(k).op == PUSH_GLOBAL;
  };
  int32_t call = here() - 1;
  uint8_t kind = at(call).operation;
  if (at(opened).op != OPEN_CALL || !is_push(opened + 1)) return;
  int32_t key = opened + 2;
  // The word after the series is the key's: tested for an op! by the key's push too.
  bool key_tested = key < call && (at(key).op == NOT_OP || at(key).op == NOT_OP_GLOBAL);
  if (key_tested) key++;
  if (key < call && at(key).op == CHECK_ARG) {
    uint64_t read = keyed_series_types(kind);
    if ((at(key).types & read) != read) return;
    key++;
  }
  if (key >= call || !is_push(key)) return;
  if (key_tested) {
    const Instr& test = at(opened + 2);
    bool same = test.op == NOT_OP ? at(key).op == PUSH_LOCAL && at(key).x == test.x
                                  : at(key).op == PUSH_GLOBAL && at(key).slot == test.slot;
    if (!same) return;
  }
  uint64_t key_types = ~uint64_t(0);
  int32_t end = key + 1;
  if (end < call && at(end).op == CHECK_ARG) key_types = at(end++).types;
  if (end != call) return;
  Instr& open = body->code[size_t(opened)];
  open.op = OPEN_KEYED;
  open.operation = kind;
  open.x = int16_t(key - opened);
  open.types = key_types;
  open.target = call + 1 - opened;
}

// A datatype predicate's call (its OPEN_CALL at `opened`, its CALL_ROUTINE the last
// instruction) whose one argument is a keyed call made OPEN_KEYED, nothing after
// that call but the predicate's check of its argument (`none? select m k`): its
// OPEN_CALL made OPEN_TESTED, which tests the keyed answer where OPEN_KEYED would
// make it (the check's types kept and checked) and jumps past the predicate, no
// frame of either opened. Where the keyed call cannot answer in place, or the check
// would refuse, the predicate's frame is opened and the instructions after it run
// as the calls they are, so an error inside shows the same Where, Near and stack.
void Compiler::tested_keyed_call(int32_t opened) {
  const std::vector<Instr>& code = body->code;
  int32_t call = here() - 1;
  const Instr& keyed = code[size_t(opened + 1)];
  if (code[size_t(opened)].op != OPEN_CALL || keyed.op != OPEN_KEYED) return;
  int32_t after = opened + 1 + keyed.target;
  uint64_t types = ~uint64_t(0);
  if (after < call && code[size_t(after)].op == CHECK_ARG) types = code[size_t(after++)].types;
  if (after != call) return;
  Instr& open = body->code[size_t(opened)];
  open.op = OPEN_TESTED;
  open.operation = code[size_t(call)].operation;
  open.types = types;
  open.target = call + 1 - opened;
}

// An if's or unless's call (its OPEN_CALL at `opened`, its BRANCH_WHEN at `branch`)
// whose condition is one predicate made OPEN_TESTED, nothing between its end and
// the branch (`if none? select seen node [...]`): its OPEN_CALL made
// OPEN_WHEN_TESTED, which makes the test before the conditional's frame opens. A
// branch not taken then needs no frame at all, as no code runs and nothing can fail
// before the conditional answers none; a branch taken opens the frame as OPEN_CALL
// does, so the branch runs in it as before. A test that cannot be made in place is
// the instructions as they are, from the OPEN_CALL on.
void Compiler::tested_condition(int32_t opened, int32_t branch) {
  const std::vector<Instr>& code = body->code;
  if (opened + 1 >= branch || code[size_t(opened)].op != OPEN_CALL) return;
  const Instr& tested = code[size_t(opened + 1)];
  if (tested.op != OPEN_TESTED || opened + 1 + tested.target != branch) return;
  body->code[size_t(opened)].op = OPEN_WHEN_TESTED;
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
  int16_t w = word_index(word, callee.place);
  int16_t source = word_index(callable);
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

// A call a path makes that the code does not lay out (refined_call), its refinements
// the path's words from `first` on (a function's out of its spec order, `f/b/a x y`;
// a callable reached through two objects, `a/b/f/ref x`): a live site (EVAL_VALUE),
// the general path's call each time, whose extent is the arguments the callee takes
// now with those refinements; a callee that then takes another extent hands the
// rest of the body over. The rest of the block stays compiled.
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
  push_constant(slot, pos, *at, true);
  pos++;
}

}  // namespace zol::interpreter::flat
