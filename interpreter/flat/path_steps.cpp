// The steps of the paths flat code reads and sets itself (path_steps.h).
//
// A step picks inline what the parent's path action would give, where that is a
// read of the parent's own storage: a block's (paren's, hash's) cell, a string's
// character or a binary's byte by an index from 1 up to the tail, an object's field
// by its index, a map's value by its key. Everything else (an index of 0 or below,
// or past the tail, which the action answers none or counts back from the head; a
// field that is unset; an element of another type; any other parent) goes to the
// path action, which gives the same results and raises the same errors as on the
// general path. Reads go through const access: they keep a block's link (its
// code) and an armed values block's (the binding version stays).
//
// A set-path's last step writes in place where the path action would write and
// nothing else would happen: a block's or paren's cell where no owner is to hear
// of it (an owner's handler may refuse the poke), an object's field where no change
// handler is to hear of it (set_field_quietly). The write goes through the mutable
// access, which drops the block's link (an edit of code makes its codes stale) or,
// for a field, by the version's rule of a write over a callee.
//
// Two tiers. The quick one runs no code: each element a constant or a local, each
// parent a block by an integer, an object whose field the step kept (PathStep: the
// layout last met) or, for a read, a map by its select's lookup, its one call.
// Where it meets anything else it gives up having done nothing, and the whole walk
// takes the path from its start, through every kind of step, filling the steps'
// kept fields as it goes.
#include "interpreter/flat/path_steps.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "interpreter/eval.h"
#include "interpreter/prepared.h"
#include "interpreter/short_cut.h"
#include "runtime/core/context.h"
#include "runtime/core/stack.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/series/series.h"
#include "runtime/strbuf/strbuf.h"

namespace zol::interpreter::flat {

using namespace step;

namespace {

// The parents whose path action finds an element without running code, which
// PATH_GET steps into; any other is the general path's.
constexpr uint64_t PATH_PARENTS = bit(T_BLOCK) | bit(T_PAREN) | bit(T_HASH) | bit(T_OBJECT) |
                                  bit(T_MAP) | bit(T_STRING) | bit(T_BINARY) | bit(T_PAIR) |
                                  bit(T_TUPLE) | bit(T_DATE) | bit(T_TIME);

// The parents whose path action SET_PATH's last step gives the value to: they
// change what they refer to, never their own cell, so nothing is written back.
constexpr uint64_t SET_PARENTS = bit(T_BLOCK) | bit(T_PAREN) | bit(T_HASH) | bit(T_OBJECT) |
                                 bit(T_MAP) | bit(T_STRING) | bit(T_BINARY);

// --- objects' fields ------------------------------------------------------------------------

[[noreturn, gnu::cold]] void stale_field(const Cell& name) {
  std::fprintf(stderr, "zol: verify: a path step's field index differs from the lookup for %s\n",
               symbol::get_c_string(word_cell::symbol(&name)));
  std::abort();
}

// The values of an object's context, null for one that keeps them elsewhere than in a
// block (a function's context seen as an object).
[[gnu::always_inline]] inline const SeriesBuffer* values_of(const Cell* record) {
  if ((record->header & context::STACK_VALUES) || !context::values_in(record)) return nullptr;
  return memory::buffer_of(context::values_in(record));
}

// Whether the step kept the field a word names in an object of this object's layout
// (record: its context's), where that layout is found without a call (a small
// context's): then the field is at the index kept. Verify mode never answers yes,
// so that field_index looks it up again.
[[gnu::always_inline]] inline bool kept(const PathStep& step, const Cell* record,
                                        const Cell* name) {
  return step.layout && name->is(T_WORD) && word_cell::symbol(name) == step.symbol &&
         context::small_layout(record) == step.layout && !prepared::verify;
}

// The index of an object's field named by a word (ctx the object's context): the
// one the step kept, when the object has the layout the step last met; else found
// by name as the object's path action finds it, and kept. -1 where the object has
// no such field, or keeps no values block (the path action then answers). Verify
// mode looks every kept index up again and stops at a difference.
int32_t field_index(PathStep& step, NodeRef ctx, const Cell& name) {
  if (!values_of(context::read_record(ctx))) return -1;
  uint32_t layout = context::layout_of(ctx);
  uint32_t symbol = word_cell::symbol(&name);
  bool same = layout && layout == step.layout && symbol == step.symbol;
  if (same && !prepared::verify) return step.field;
  int32_t found = context::find_word(ctx, symbol, true);
  if (found < 0) return -1;
  const Cell* word = context::get_word(ctx, found);
  int32_t index = word_cell::index(word);
  if (same && index != step.field) stale_field(name);
  step.layout = layout;
  step.symbol = symbol;
  step.field = index;
  step.exact = word_cell::symbol(word) == symbol && index == found;
  return index;
}

// --- picking ----------------------------------------------------------------------------------

// A string's character or a binary's byte (parent) an integer element names, made
// at d; null where the path action answers (another element, an index it takes
// otherwise).
[[gnu::always_inline]] inline const Cell* unit_at(const Cell* parent, const Cell* element, Cell* d) {
  if (!element->is(T_INTEGER)) return nullptr;
  const SeriesBuffer* b = memory::buffer_of(series_cell::node(parent));
  // A text's units are 1, 2 or 4 bytes and a binary's 1: the count is a shift
  // (unit / 2), where length() divides.
  uint32_t unit = b->unit();
  int64_t pos = position(parent, element, b->used_bytes() >> (unit >> 1));
  if (pos < 0) return nullptr;
  const uint8_t* at = b->head() + size_t(pos) * unit;
  *d = parent->is(T_BINARY) ? values::integer(*at) : Cell{T_CHAR, 0, string::get_char(at, unit), 0};
  return d;
}

// A map's value by any key, as the whole walk's pick and the path action find it
// (select's lookup, which raises nothing and runs no code); null for an unset
// value, the action's error.
[[gnu::always_inline]] inline const Cell* map_value(const Cell* map, const Cell* key) {
  const Cell* value = map::select_value(map, key);
  return value->is(T_UNSET) ? nullptr : value;
}

// A step picked from a parent other than a block: an object's field, a map's value
// (the cells of the parent's storage), a string's character or a binary's byte
// (made at d); null where the path action takes it.
[[gnu::noinline]] const Cell* pick_other(PathStep& step, const Cell* parent, const Cell* element,
                                         Cell* d) {
  switch (parent->type()) {
    case T_OBJECT: {
      if (!element->is(T_WORD)) return nullptr;
      NodeRef ctx = object::context_of(parent);
      int32_t index = field_index(step, ctx, *element);
      if (index < 0) return nullptr;
      const Cell* value = context::read_value_at(ctx, index);
      return value->is(T_UNSET) ? nullptr : value;   // unset: the action's error
    }
    case T_MAP:
      return map_value(parent, element);
    case T_STRING:
    case T_BINARY:
      return unit_at(parent, element, d);
    default:
      return nullptr;
  }
}

// One step picked inline: the element's value, a cell of the parent's storage or
// one made at d; null where the parent's path action takes it.
[[gnu::always_inline]] inline const Cell* pick(PathStep& step, const Cell* parent,
                                               const Cell* element, Cell* d) {
  if (!allowed(BLOCKS, parent)) return pick_other(step, parent, element, d);
  return cell_at(parent, element);
}

// Which parents a quick walk reads: a read's walk also a map's value (a search's
// `seen/:node`, whose lookup the whole walk would make the same way after giving
// up here); a set's walk to its last parent leaves maps to the whole walk, so that
// the sets through blocks and objects keep a walk with no call in it.
enum class QuickWalk { READ, SET };

// The quick tier's step: a block's cell by an integer, or an object's field the
// step kept (not unset), or for a read a map's value, or a string's character or a
// binary's byte made at d (a scanner's `text/:i`: no step after it goes further
// quickly); null for any other.
template <QuickWalk WALK>
[[gnu::always_inline]] inline const Cell* pick_quickly(const PathStep& step, const Cell* parent,
                                                       const Cell* element, Cell* d) {
  if (allowed(BLOCKS, parent)) return cell_at(parent, element);
  if (!parent->is(T_OBJECT)) {
    if (WALK == QuickWalk::READ && parent->is(T_MAP)) return map_value(parent, element);
    return parent->is(T_STRING) || parent->is(T_BINARY) ? unit_at(parent, element, d) : nullptr;
  }
  const Cell* record = context::read_record(object::context_of(parent));
  const SeriesBuffer* values = values_of(record);
  if (!values || !kept(step, record, element)) return nullptr;
  const Cell* value = values->cells() + step.field;
  return value->is(T_UNSET) ? nullptr : value;
}

// --- setting ----------------------------------------------------------------------------------

// The cell of a block or paren (parent) a set writes by an integer element, where
// no owner is to hear of it (its handler may refuse the poke), reached through const
// access; null where the path action sets it (a hash keeps its table in step there).
[[gnu::always_inline]] inline const Cell* cell_to_set(const Cell* parent, const Cell* element) {
  if (!(parent->is(T_BLOCK) || parent->is(T_PAREN)) || series::owned(parent)) return nullptr;
  return cell_at(parent, element);
}

// The quick tier's set, where the write is all there is to do: a block's or paren's
// cell by an integer, with no owner to tell and no link to drop (a block run as
// code); an object's field the step kept, spelt as the element, with no change
// handler to tell, marked as set already (the `changed` reflection), in a values
// block with no link, or one armed for the binding version whose slot holds no
// callee (a write there moves no version: a field that holds an object, a block or
// none is written here, as a linked list's `n/next: m` is). False, having set
// nothing, for any other.
[[gnu::always_inline]] inline bool set_quickly(const PathStep& step, const Cell* parent,
                                               const Cell* element, const Cell* value) {
  Cell* slot;
  const SeriesBuffer* b;
  if (parent->is(T_BLOCK) || parent->is(T_PAREN)) {
    slot = const_cast<Cell*>(cell_to_set(parent, element));
    if (!slot || memory::buffer_of(series_cell::node(parent))->link) return false;
  } else {
    if (!parent->is(T_OBJECT)) return false;
    const Cell* record = context::read_record(object::context_of(parent));
    b = values_of(record);
    if (!b || !step.exact || context::handlers_in(record) || !kept(step, record, element)) return false;
    const Cell* word = std::as_const(*memory::buffer_of(record->w1)).cells() + step.field;
    slot = const_cast<Cell*>(b->cells()) + step.field;
    if (!(word->header & context::OWNED_SLOT) ||
        (b->link && (b->link != LINK_CONTEXT_VALUES || binding::caches_callee(slot))))
      return false;
  }
  *slot = *value;
  return true;
}

// An object's field set where no code runs: by the index the step keeps, when the
// field's word is spelt as the element and no change handler is to hear of it, in a
// values block written without the mutable access (block_slot_for: the version moves
// over a callee); else as set_field_quietly sets it. False where the path action
// sets it.
bool set_field(PathStep& step, const Cell* object, const Cell* element, const Cell* value) {
  if (!element->is(T_WORD)) return false;
  NodeRef ctx = object::context_of(object);
  int32_t index = field_index(step, ctx, *element);
  if (index < 0) return false;
  const SeriesBuffer* values = values_of(context::read_record(ctx));
  if (step.exact && !context::has_change_handlers(ctx)) {
    if (Cell* slot = context::block_slot_for(values, index, value)) {
      context::mark_set(ctx, index);
      *slot = *value;
      return true;
    }
  }
  return set_field_quietly(ctx, index, *element, value);
}

// A set-path's last step set inline: a block's or paren's cell (a hash's keeps its
// table in step through the action), an object's field; false where the path
// action sets it (an owner or a change handler to tell, an index it does not take).
bool set_inline(PathStep& step, const Cell* parent, const Cell* element, const Cell* value) {
  if (parent->is(T_OBJECT)) return set_field(step, parent, element, value);
  const Cell* cell = cell_to_set(parent, element);
  if (!cell) return false;
  memory::drop_link(memory::buffer_of(series_cell::node(parent)));   // as a writer must
  *const_cast<Cell*>(cell) = *value;
  return true;
}

// --- elements ---------------------------------------------------------------------------------

// The value of one element of a path (PathStep) as PATH_GET reads it, at out, the
// steps it took skipped; false when it is not one the code takes (the general
// path's step then reads the whole path).
bool step_value(const Body* b, PathStep*& s, const Cell* frame, Cell* out) {
  const PathStep& step = *s++;
  switch (step.kind) {
    case P_CONSTANT: *out = step.value; return true;
    case P_LOCAL: *out = frame[step.local]; return !out->is(T_UNSET);
    case P_GLOBAL: *out = *b->guards[size_t(step.guard)].slot; return !out->is(T_UNSET);
    case P_PAREN: break;
  }
  // A paren: each operand a plain value, each operator the numbers' short cut.
  if (!step_value(b, s, frame, out) || !plain(out)) return false;
  for (int32_t k = 0; k < step.ops; k++) {
    uint8_t operation = s->operation;
    Cell right;
    if (!step_value(b, s, frame, &right) || !plain(&right) ||
        !numeric_short_cut(operation, out, &right))
      return false;
  }
  return true;
}

// A paren the quick tier computes: one sum or difference of two integers, constants
// or locals, that does not overflow (`i + 1`, `n - k`), its value made at scratch;
// null for any other (an overflow gives the numbers' short cut's float).
[[gnu::noinline]] const Cell* paren_element(const PathStep* s, const Cell* frame, Cell* scratch) {
  if (s->ops != 1) return nullptr;
  const Cell* left = operand(s[1], frame);
  const Cell* right = operand(s[2], frame);
  if (!left || !right || !left->is(T_INTEGER) || !right->is(T_INTEGER)) return nullptr;
  int32_t a = cell::get_int(left), b = cell::get_int(right), v;
  uint8_t operation = s[2].operation;
  bool done = operation == OP_ADD        ? !__builtin_add_overflow(a, b, &v)
              : operation == OP_SUBTRACT ? !__builtin_sub_overflow(a, b, &v)
                                         : false;
  if (!done) return nullptr;
  *scratch = values::integer(v);
  return scratch;
}

// The quick tier's element, s past its steps: a local or a constant, the cell
// itself; a paren paren_element computes. Null, s as it was, for any other (an
// unset local is the general path's error).
[[gnu::always_inline]] inline const Cell* quick_element(const PathStep*& s, const Cell* frame,
                                                        Cell* scratch) {
  const PathStep& step = *s;
  const Cell* element;
  if (step.kind == P_LOCAL) {
    element = frame + step.local;
    if (element->is(T_UNSET)) return nullptr;
  } else if (step.kind == P_CONSTANT) {
    element = &step.value;
  } else {
    if (step.kind != P_PAREN || !(element = paren_element(s, frame, scratch))) return nullptr;
    s += 2;
  }
  s++;
  return element;
}

// An element's value as step_value finds it: the quick tier's, else made at scratch
// by step_value; null where the code does not take it.
[[gnu::always_inline]] inline const Cell* element_of(const Body* b, PathStep*& s,
                                                     const Cell* frame, Cell* scratch) {
  const PathStep* quick = s;
  if (const Cell* element = quick_element(quick, frame, scratch)) {
    s += quick - s;
    return element;
  }
  return step_value(b, s, frame, scratch) ? scratch : nullptr;
}

// --- walks ------------------------------------------------------------------------------------

// The quick tier's walk of the first word and the first `steps` elements, s past
// their steps: the last value met, a cell of the parents' storage or made at d, or
// null where a step is of another kind (nothing was done meanwhile). scratch holds
// an element made by a paren.
template <QuickWalk WALK>
[[gnu::always_inline]] inline const Cell* walk_quickly(const Instr* ip, const Cell* frame,
                                                       int32_t steps, const PathStep*& s,
                                                       Cell* scratch, Cell* d) {
  const Cell* at = first_value(ip, frame);
  for (int32_t k = 0; k < steps && at; k++) {
    const PathStep& step = *s;
    const Cell* element = quick_element(s, frame, scratch);
    at = element ? pick_quickly<WALK>(step, at, element, d) : nullptr;
  }
  return at;
}

// The whole walk of the first word and the first `steps` elements, each picked
// inline or through the parent's path action at d (which raises the general path's
// errors), s past their steps: the last value met (a cell of the parents' storage,
// or d), good until code runs; null where it meets what the code does not take.
[[gnu::noinline]] const Cell* walk(Body* b, const Instr* ip, const Cell& path, const Cell* frame,
                                   Cell* d, int32_t steps, PathStep*& s) {
  const Cell* at = first_value(ip, frame);
  if (!plain(at)) return nullptr;
  for (int32_t k = 1; k <= steps; k++) {
    PathStep& step = *s;
    Cell scratch;
    const Cell* element = element_of(b, s, frame, &scratch);
    if (!element) return nullptr;
    const Cell* next = pick(step, at, element, d);
    if (!next) {
      if (!allowed(PATH_PARENTS, at)) return nullptr;
      *d = *at;
      stack::top = d + 1;
      Cell e = *element;
      next = path_step(d, &e, nullptr, path, k);
    }
    at = next;
  }
  return at;
}

// The quick tier's read into d: false where it does not read the path.
[[gnu::always_inline]] inline bool read_quickly(const Body* b, const Instr* ip, const Cell* frame,
                                                Cell* d) {
  const PathStep* s = b->path_steps.data() + ip->target;
  Cell scratch;
  const Cell* value = walk_quickly<QuickWalk::READ>(ip, frame, ip->y, s, &scratch, d);
  if (!value || (!(ip->operation & 2) && !plain(value))) return false;
  *d = *value;
  return true;
}

// One step into a text or binary by a constant or a local integer (a scanner's
// `text/:i`), its unit made at d without the walk's loop; false where the walk is
// to take it.
[[gnu::always_inline]] inline bool read_unit_step(const Body* b, const Instr* ip,
                                                  const Cell* frame, Cell* d) {
  if (ip->y != 1) return false;
  const Cell* at = first_value(ip, frame);
  if (!at->is(T_STRING) && !at->is(T_BINARY)) return false;
  const Cell* element = operand(b->path_steps[size_t(ip->target)], frame);
  return element && unit_at(at, element, d);
}

}  // namespace

// A text's unit first, then the walk.
[[gnu::noinline]] bool read_walking(const Body* b, const Instr* ip, const Cell* frame, Cell* d) {
  return read_unit_step(b, ip, frame, d) || read_quickly(b, ip, frame, d);
}

bool read_path_quickly(const Body* b, const Instr* ip, const Cell* frame, Cell* d) {
  return read_one_step(b, ip, frame, d) || read_walking(b, ip, frame, d);
}

bool read_path(Body* b, const Instr* ip, const Cell& path, const Cell* frame, Cell* d) {
  PathStep* s = b->path_steps.data() + ip->target;
  const Cell* value = walk(b, ip, path, frame, d, ip->y, s);
  if (!value || (!(ip->operation & 2) && !plain(value))) return false;
  *d = *value;
  stack::top = d + 1;
  return true;
}

namespace {

// The op of an OP_PATH on d and the path's value read at d + 1, where the op's
// argument types (ip + 1, ip + 3) take both and a short cut answers.
[[gnu::always_inline]] inline bool operate_on_read(const Instr* ip, Cell* d) {
  return allowed(ip[1].types, d) && allowed(ip[3].types, d + 1) &&
         (numeric_short_cut(ip->operation, d, d + 1) || text_short_cut(ip->operation, d, d + 1));
}

}  // namespace

bool operate_on_path(const Body* b, Instr* ip, const Cell* frame, Cell* d) {
  if (ip->target >= OP_PATH_MISSES) return false;
  if (read_quickly(b, ip + 2, frame, d + 1) && operate_on_read(ip, d)) return true;
  ip->target++;
  return false;
}

bool operate_on_step(const Body* b, Instr* ip, const Cell* frame, Cell* d) {
  if (ip->target < OP_PATH_MISSES && read_one_step(b, ip + 2, frame, d + 1) &&
      operate_on_read(ip, d))
    return true;
  return operate_on_path(b, ip, frame, d);
}

bool set_path_quickly(const Body* b, const Instr* ip, const Cell* frame, Cell* value) {
  if (!ip->y || value->is(T_UNSET)) return false;
  const PathStep* s = b->path_steps.data() + ip->target;
  Cell scratch, unit;
  const Cell* parent = walk_quickly<QuickWalk::SET>(ip, frame, ip->y - 1, s, &scratch, &unit);
  const PathStep& last = *s;
  const Cell* element = parent ? quick_element(s, frame, &scratch) : nullptr;
  if (!element || !set_quickly(last, parent, element, value)) return false;
  stack::top = value + 1;
  return true;
}

bool set_path(Body* b, const Instr* ip, const Cell& path, const Cell* frame, Cell* value) {
  if (!ip->y || value->is(T_UNSET)) return false;
  Cell* d = value + 1;
  PathStep* s = b->path_steps.data() + ip->target;
  const Cell* parent = walk(b, ip, path, frame, d, ip->y - 1, s);
  if (!parent || !allowed(SET_PARENTS, parent)) return false;
  PathStep& step = *s;
  Cell scratch;
  const Cell* element = element_of(b, s, frame, &scratch);
  if (!element) return false;
  if (!set_inline(step, parent, element, value)) {
    *d = *parent;
    stack::top = d + 1;
    Cell e = *element;
    path_step(d, &e, value, path, ip->y);
  }
  stack::top = value + 1;
  return true;
}

// --- keyed actions ---------------------------------------------------------------------------

// select answers a map's lookup as the action does for a plain call (map::select_value,
// the cell of the map's own pair or none's); pick answers a block's cell, a string's
// character or a binary's byte within it as a path step reads them, leaving every
// other index (0, below the head, past the tail, not an integer) to the action,
// which answers none or raises as it does.
const Cell* keyed_select(const Cell* series, const Cell* key) {
  return series->is(T_MAP) ? map::select_value(series, key) : nullptr;
}
const Cell* keyed_pick(const Cell* series, const Cell* key, Cell* d) {
  if (series->is(T_BLOCK)) return cell_at(series, key);
  return series->is(T_STRING) || series->is(T_BINARY) ? unit_at(series, key, d) : nullptr;
}

}  // namespace zol::interpreter::flat
