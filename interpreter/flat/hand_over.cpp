// The expressions the compiler does not follow (compiler.h), handed to the general path
// one at a time: EVAL_ONE for an expression whose end can be told from what its
// words name now, GENERAL for the rest of a block where it cannot.
#include "interpreter/arguments.h"
#include "interpreter/flat/compiler.h"
#include "runtime/core/context.h"
#include "runtime/core/symbol.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/object.h"

namespace zol::interpreter::flat {

// An expression at pos the compiler does not follow, at a block's top level: where
// its end can be told, one EVAL_ONE (the general path's steps for that expression,
// its operators included, and for any such expressions right before it) and the
// block's code goes on after it, pos moved past it; else one GENERAL for the rest
// of the block, and the answer is false.
bool Compiler::handed_over_alone(int32_t& pos, int16_t first) {
  int32_t end = extent(pos, false, 0);
  if (end <= pos) {
    emit(GENERAL, first, pos, length);
    return false;
  }
  // Hard spots in a row make one EVAL_ONE over all of them: the general path steps
  // from one to the next as cheaply as it runs the rest of a block.
  if (here() > 0 && body->code.back().op == EVAL_ONE) {
    Site& before = body->sites[body->code.back().site];
    if (before.block == block && before.end == pos && before.slot == first) {
      before.end = end;
      pos = end;
      return true;
    }
  }
  emit(EVAL_ONE, first, pos, end, true);
  pos = end;
  return true;
}

// Where the expression at pos ends as the general path would read it now: its
// value (a call's arguments by the arity of the callable its word or path names
// now, a path's refinements counted) and, unless prefix, the operators after it;
// -1 where that cannot be told (a missing value, an operator with no left
// operand, a callable in the code itself). Words are read as they stand, with no
// guard: EVAL_ONE checks that the general path stopped at this end, so a callee
// of another arity since costs a hand-over, never a wrong reading. A word whose
// value is not known here (another function's local) is taken as a value.
int32_t Compiler::extent(int32_t pos, bool prefix, int depth) {
  if (pos >= length || depth > MAX_EXTENT_DEPTH) return -1;
  const Cell* at = cells + pos;
  int32_t end = pos + 1;
  switch (at->type()) {
    case T_WORD: {
      const Cell* v = value_now(at);
      if (v && v->is(T_OP)) return -1;
      if (v && function::is_callable(v)) end = call_extent(*v, pos + 1, nullptr, 0, depth);
      break;
    }
    case T_SET_WORD: case T_SET_PATH: end = extent(pos + 1, false, depth + 1); break;
    case T_PATH: end = path_extent(pos, depth); break;
    case T_OP: case T_NATIVE: case T_ACTION: case T_FUNCTION: case T_ROUTINE: return -1;
    case T_ISSUE:   // before a block, maybe the system word's error
      if (pos + 1 < length && cells[pos + 1].is(T_BLOCK)) return -1;
      break;
    default: break;
  }
  if (end < 0 || prefix) return end;
  return operators_extent(end, depth);
}

// The value of a word as it stands: a local of a running function in its frame
// (a loop block's words of the function it runs in), a word of a context whose
// values live in a block in its slot; null for any other (a function not running).
const Cell* Compiler::value_now(const Cell* word) {
  NodeRef ctx = word_cell::context(word);
  if (!ctx || word_cell::index(word) < 0) return nullptr;
  if (context::values_on_stack(ctx)) return context::slot_to_read(ctx, word_cell::index(word));
  return block_slot(word);
}

// The operators from pos on, each with its right operand (a prefix value).
int32_t Compiler::operators_extent(int32_t pos, int depth) {
  while (pos < length && cells[pos].is(T_WORD)) {
    const Cell* v = value_now(cells + pos);
    if (!v || !v->is(T_OP)) break;
    Cell source = native::op_source(v);
    const Cell& cache = args::cache_of(source);
    if (!(cache.header & args::PLAIN_SPEC) || args::plain_count(cache) != 2) return -1;
    pos = extent(pos + 1, true, depth + 1);
    if (pos < 0) return -1;
  }
  return pos;
}

// The arguments of a call from pos on, as its spec takes them from the code: the
// fixed ones, then those of each refinement the path names from its element
// `next` on (path null: none).
int32_t Compiler::call_extent(const Cell& callable, int32_t pos, const Cell* path, int32_t next,
                              int depth) {
  const SeriesBuffer* cache = block::buffer(&args::cache_of(callable));
  const Cell* entries = cache->cells();
  int32_t n = int32_t(cache->cell_count());
  for (int32_t k = 0; k < n && !entries[k].is(T_REFINEMENT) && pos >= 0; k++)
    if (takes_argument(entries[k])) pos = argument_extent(entries[k], pos, depth);
  if (!path || pos < 0) return pos;
  const SeriesBuffer* elements = block::buffer(path);
  for (int32_t i = next; i < int32_t(elements->cell_count()) && pos >= 0; i++) {
    const Cell& element = elements->cells()[i];
    if (!element.is(T_WORD) && !element.is(T_GET_WORD)) return -1;
    int32_t r = refinement_in(entries, n, element);
    if (r < 0) return -1;
    for (int32_t k = r + 1; k < n && takes_argument(entries[k]) && pos >= 0; k++)
      pos = argument_extent(entries[k], pos, depth);
  }
  return pos;
}

bool Compiler::takes_argument(const Cell& entry) {
  return entry.is(T_TYPESET) && !args::is_return_entry(entry);
}

// A cache's refinement entry named by a path element; -1 when it has none.
int32_t Compiler::refinement_in(const Cell* entries, int32_t n, const Cell& element) {
  uint32_t s = symbol::resolve(word_cell::symbol(&element));
  for (int32_t k = 0; k < n; k++)
    if (entries[k].is(T_REFINEMENT) && symbol::resolve(word_cell::symbol(&entries[k])) == s)
      return k;
  return -1;
}

// One argument: a get-word's or lit-word's in the spec is the next cell as it
// stands (a lit-word's none at the block's end when it allows unset), any other
// the next whole expression.
int32_t Compiler::argument_extent(const Cell& entry, int32_t pos, int depth) {
  uint32_t flags = entry.header & args::ARG_RETURN;
  if (pos >= length)
    return flags == args::ARG_LITERAL && args::allows(entry, T_UNSET) ? pos : -1;
  return flags ? pos + 1 : extent(pos, false, depth + 1);
}

// A path's value, walked through the objects it names as they stand: a callable
// reached takes its arguments and the refinements after it; anything else is
// one value (what a series or a value not known here gives is taken as plain).
int32_t Compiler::path_extent(int32_t pos, int depth) {
  Cell path = cells[pos];
  const SeriesBuffer* elements = memory::buffer_of(series_cell::node(&path));
  int32_t n = int32_t(elements->cell_count());
  int32_t head = start_of(path);
  if (head >= n || !elements->cells()[head].is(T_WORD)) return pos + 1;   // its error
  const Cell* v = value_now(&elements->cells()[head]);
  for (int32_t i = head; v; i++) {
    if (v->is(T_OP)) return -1;
    if (function::is_callable(v)) return call_extent(*v, pos + 1, &path, i + 1, depth);
    if (i + 1 >= n || !v->is(T_OBJECT) || !elements->cells()[i + 1].is(T_WORD)) break;
    v = field_now(*v, elements->cells()[i + 1]);
  }
  return pos + 1;
}

// An object's field named by a word, as it stands; null when it has none.
const Cell* Compiler::field_now(const Cell& object, const Cell& name) {
  NodeRef ctx = object::context_of(&object);
  int32_t found = context::find_word(ctx, word_cell::symbol(&name), true);
  if (found < 0) return nullptr;
  Cell field = *context::get_word(ctx, found);
  cell::set_type(&field, T_WORD);
  field.w1 = ctx;
  return block_slot(&field);
}

}  // namespace zol::interpreter::flat
