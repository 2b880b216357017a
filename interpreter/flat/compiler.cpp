// The core of the compiler of flat code (compiler.h): what every construct's
// compiling builds on. Emitting instructions and their sites, words and their guards,
// the blocks a code inlines and the marks that take back what was made, one
// expression's value and the set-words, and the entry points that compile a function's
// body, a block or a warm while's loop.
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "interpreter/arguments.h"
#include "interpreter/flat/compiler.h"
#include "interpreter/prepared.h"
#include "runtime/base/system.h"
#include "runtime/collector/collector.h"
#include "runtime/core/binding.h"
#include "runtime/core/context.h"
#include "runtime/core/stack.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/series/series.h"

namespace zol::interpreter::flat {

namespace {

// Whether a block code holds a block as one of its own blocks, run by a loop native:
// a block code's block, a loop code's condition or body. A block it inlined inside
// one of those (a branch, a paren, a while's blocks in a body) is not: that code
// runs it, and no other may take it while it is good.
bool holds_as_own(const Body* form, const Cell& block) {
  NodeRef node = series_cell::node(&block);
  return series_cell::node(&form->blocks[0]) == node ||
         (form->loop && series_cell::node(&form->blocks[1]) == node);
}

// Whether a cell a code holds may be a value a slot held when the code was made
// rather than a copy of a cell of its blocks: a callee (a callable in a guarded
// slot) or the object a method path was made for.
bool found_in_a_slot(const Cell& c) {
  return function::is_callable(&c) || c.is(T_OBJECT);
}

// The nodes named by the cells of the code's blocks that live while its first block
// (a loop code's two) does: those blocks and, one block after another, what the
// cells of each block among them name. Sorted. Checked builds prove with it that a
// code's named nodes are enough (name_what_may_die).
[[maybe_unused]] std::vector<NodeRef> named_by_blocks(const Body* body) {
  std::vector<NodeRef> alive;
  for (size_t k = 0; k < body->roots(); k++) alive.push_back(series_cell::node(&body->blocks[k]));
  std::sort(alive.begin(), alive.end());
  std::vector<bool> walked(body->blocks.size());
  for (bool more = true; more;) {
    more = false;
    for (size_t k = 0; k < body->blocks.size(); k++) {
      NodeRef node = series_cell::node(&body->blocks[k]);
      if (walked[k] || !std::binary_search(alive.begin(), alive.end(), node)) continue;
      walked[k] = more = true;
      const SeriesBuffer* b = memory::buffer_of(node);
      collector::nodes_named(b->cells(), b->cell_tail(), &alive);
      std::sort(alive.begin(), alive.end());
      alive.erase(std::unique(alive.begin(), alive.end()), alive.end());
    }
  }
  return alive;
}

// What the C++ heap holds for a table: its block as malloc gave it (a capacity
// counted at its type's size missed the chunks' headers and rounding, a fifth of
// a small code's bytes).
template <class T>
size_t bytes_of(const std::vector<T>& v) {
  return v.capacity() ? system::heap_bytes(v.data()) : 0;
}

// The bytes a code takes from the C++ heap: itself and every table it owns.
size_t bytes_held(const Body& b) {
  size_t bytes = system::heap_bytes(&b) + bytes_of(b.named) + bytes_of(b.code) + bytes_of(b.sites) +
                 bytes_of(b.constructs) + bytes_of(b.blocks) + bytes_of(b.walkers) +
                 bytes_of(b.words) + bytes_of(b.guards) + bytes_of(b.layout_tests) +
                 bytes_of(b.path_steps) + bytes_of(b.layouts) + bytes_of(b.switch_cases) +
                 bytes_of(b.loop_locals) + bytes_of(b.held) + bytes_of(b.places) +
                 bytes_of(b.word_places) + bytes_of(b.history.words);
  for (const Guard& g : b.guards) bytes += bytes_of(g.users);
  for (const auto& layout : b.layouts) bytes += system::heap_bytes(layout.get()) + bytes_of(layout->cells);
  return bytes;
}

}  // namespace

// The code made, its guards found and armed now that the compiler is done (what it
// did meanwhile, such as an arguments cache made, whose type words are read, may
// disarm a block), and its blocks' entries attached; null when a guard fails.
Body* Compiler::finish(std::unique_ptr<Body> made) {
  if (guards_hold(made.get()) >= 0) return nullptr;
  made->room = made->depth + GENERAL_SLACK;
  if (!made->block) made->room = std::max(made->room, int32_t(stack::CALL_RESERVE_CELLS));
  made->version = binding::version();
  made->bytes = bytes_held(*made);
  memory::took_outside(made->bytes);   // its growth counts in the collector's budget
  Body* code = made.release();
  for (SeriesBuffer* b : inlined) {
    prepared::hold(b, code);
    code->entries++;
  }
  return code;
}

// --- emitting -------------------------------------------------------------------------

// The instructions that read what they work on (a switch's cases, a loop's word, a
// constant appended to a block) from the model's cells, not the running copy's: a
// relative code has none of them (relative_safe), and a method that needs one is
// compiled for each copy apart.
namespace {
bool relative_safe(Op op) {
  switch (op) {
    case SWITCH: case LOOP_OPEN: case LOOP_STEP: case UNTIL_TEST: case BLOCK_OPEN:
    case BLOCK_ADD: case OPEN_PAREN: case PAREN_ADD: case BLOCK_CLOSE:
      return false;
    default:
      return true;
  }
}
}  // namespace

Instr& Compiler::emit(Op op, int16_t dst, int32_t pos, int32_t end, bool prefix) {
  if (own && !relative_safe(op)) fail();
  Site site;
  site.block = block;
  site.expression = expression;
  site.pos = pos;
  site.end = end;
  site.construct = construct;
  site.slot = dst;
  site.prefix = prefix;
  body->sites.push_back(site);
  Instr instr;
  instr.op = op;
  instr.dst = dst;
  instr.site = uint32_t(body->sites.size() - 1);
  body->code.push_back(instr);
  use(dst + 1);
  return body->code.back();
}

int32_t Compiler::push_construct(Construct c) {
  c.parent = construct;
  body->constructs.push_back(c);
  return int32_t(body->constructs.size() - 1);
}

// A construct whose value stands at slot in the current block's expression.
Construct Compiler::construct_here(ConstructKind kind, int16_t slot, bool prefix,
                                   int32_t word) const {
  Construct c{kind};
  c.prefix = prefix;
  c.slot = slot;
  c.block = block;
  c.outer = block;
  c.expression = expression;
  c.word = word;
  return c;
}

// Enters a construct of the current block (a call's argument, a condition, an
// operand, a set-word's value, a return's argument) around the instructions
// emitted next; answers the construct to go back to.
int32_t Compiler::enter(ConstructKind kind, int16_t slot, bool prefix, int32_t word, int32_t k) {
  Construct c = construct_here(kind, slot, prefix, word);
  c.k = k;
  int32_t outside = construct;
  construct = push_construct(c);
  return outside;
}

// A call's callable pushed at dst (a function read live from its guarded slot, as
// the guard allows one of its shape there) and its frame opened, named by the
// callee's word (at w in Body::words).
void Compiler::open_call(int16_t dst, int32_t start, bool prefix, const Callee& callee, int16_t w,
                         uint32_t header) {
  bool function = callee.callable.is(T_FUNCTION);
  // A function in a field of a relative code's own object: the running copy's
  // field, tested for a function of the shape compiled (no guard covers every copy).
  if (callee.guard < 0) own_slot(&callee.word, dst, start, start + 1, prefix, 1);
  Instr& open = emit(function ? OPEN_FUNCTION : OPEN_CALL, dst, start, start + 1, prefix);
  open.v = callee.callable;
  open.y = w;
  frame_of(open, header, callee.word);
  if (function) {
    if (callee.guard >= 0) uses_slot(callee.guard);
    open.target = int32_t(function::shape_of(&callee.callable));
  }
  // The frame's word is the running copy's where a copy has its own of it.
  NodeRef named = word_cell::context(&callee.word);
  if (own && named && (named == own || named == context))
    emit(FRAME_NAMED, dst, start, start + 1, prefix).operation = named == context;
}

// An OPEN_* instruction's frame: its header with the naming word's symbol, and the
// word's context, as stack::mark writes them.
void Compiler::frame_of(Instr& open, uint32_t header, const Cell& word) {
  open.frame_header = header | (word_cell::symbol(&word) & 0xFFFFu) << 8;
  open.frame_context = word_cell::context(&word);
}

int16_t Compiler::word_index(const Cell& word, Place at) {
  body->words.push_back(word);
  body->word_places.push_back(at);
  body->held.push_back(word);
  return int16_t(body->words.size() - 1);
}

// --- relative codes -------------------------------------------------------------------

// A word of the model's own object: a relative code reads it in the running copy's.
bool Compiler::is_own(const Cell* word) const {
  return own && word_cell::context(word) == own && word_cell::index(word) >= 0;
}

// Whether a copy of the method holds a cell of its own where the model holds this
// one: a series (the copy's body is a deep copy), or a word bound to the model's
// own object or to its function's context (the copy's are bound to its own).
bool Compiler::copied(const Cell& value) const {
  if (!own) return false;
  if (series::is_series(value.type())) return true;
  if (!word_cell::is_word(&value)) return false;
  NodeRef ctx = word_cell::context(&value);
  return ctx && (ctx == own || ctx == context);
}

// A constant from the block's cell at pos, pushed at slot: a relative code pushes
// the running copy's own cell where the copy has one (as: 1 a lit-word pushed as a
// word, 2 a lit-path as a path).
Instr& Compiler::push_constant(int16_t slot, int32_t pos, const Cell& value, bool prefix,
                               uint8_t as) {
  Instr& i = emit(copied(cells[pos]) ? PUSH_COPIED : PUSH_CONST, slot, pos, pos + 1, prefix);
  i.operation = as;
  i.v = value;
  body->held.push_back(i.v);
  return i;
}

// The next instruction's slot made the running copy's field of the own object that
// the word names (checks 1: a function of the shape the next instruction calls).
void Compiler::own_slot(const Cell* word, int16_t dst, int32_t pos, int32_t end, bool prefix,
                        uint8_t checks) {
  Instr& i = emit(OWN_SLOT, dst, pos, end, prefix);
  i.x = int16_t(word_cell::index(word));
  i.operation = checks;
}

// --- words ----------------------------------------------------------------------------

// A word of the function's context, read by its index in the frame. A block's
// code takes the first context it meets whose values are on the stack now (a
// running function's): its frame is found when the block runs.
bool Compiler::is_local(const Cell* word) {
  NodeRef ctx = word_cell::context(word);
  if (!ctx || word_cell::index(word) < 0) return false;
  if (ctx == context) return true;
  if (!body->block || context) return false;
  const Cell* record = context::read_record(ctx);
  if (!(record->header & context::STACK_VALUES) || !context::values_in(record)) return false;
  context = body->context = ctx;
  return true;
}

// A word of a context whose values live in a block: its slot; null for any other
// word. Read without arming the block: only the guards the code keeps arm theirs,
// once it is made (guards_hold).
const Cell* Compiler::block_slot(const Cell* word) {
  NodeRef ctx = word_cell::context(word);
  int32_t index = word_cell::index(word);
  if (!ctx || index < 0 || ctx == context) return nullptr;
  const Cell* record = context::read_record(ctx);
  uint32_t values = context::values_in(record);
  if ((record->header & context::STACK_VALUES) || !values) return nullptr;
  const SeriesBuffer* b = memory::buffer_of(values);
  if (uint32_t(index) >= b->cell_count()) return nullptr;
  return b->cells() + index;
}

// Whether a word's guards failed often enough in the block's earlier codes that
// its sites are made live ones (History).
bool Compiler::live(const Cell* word) const {
  if (measuring || body->history.misses < LIVE_AFTER_MISSES) return false;
  for (const Cell& w : body->history.words)
    if (word_cell::context(&w) == word_cell::context(word) &&
        word_cell::index(&w) == word_cell::index(word))
      return true;
  return false;
}

// A guard of a word; a callee of a word made live has none, and the rest of its
// block goes to the general path (a call or a method path is a live site
// instead: live_value).
int32_t Compiler::guard(GuardKind kind, const Cell* word, const Cell* slot) {
  // No guard holds for every copy: a relative code's own fields are read live where
  // it follows them, and any other use of one is the general path's.
  if (is_own(word) || (kind == G_CALLEE && live(word))) {
    fail();
    return 0;
  }
  Guard g;
  g.kind = kind;
  g.word = *word;
  g.slot = slot;
  if (kind == G_CALLEE) g.expected = *slot;
  body->held.push_back(g.word);
  if (kind == G_CALLEE) body->held.push_back(g.expected);
  body->guards.push_back(std::move(g));
  return int32_t(body->guards.size() - 1);
}

// The guarded slot of an instruction just emitted.
void Compiler::uses_slot(int32_t g) {
  if (failed) return;
  Instr& instr = body->code.back();
  instr.slot = body->guards[size_t(g)].slot;
  body->guards[size_t(g)].users.push_back(here() - 1);
}

// --- blocks ---------------------------------------------------------------------------

// A block to inline: its buffer joins the blocks whose edit makes the code stale.
// A block another good code already holds, or a context's values block, is not
// inlined, with one exception and what follows from it: a loop's own block
// (`loop_block`: a while's condition or body) that a loop native made a code of
// (a block code of the native's step, a while's loop code) is taken over, and so
// is then every block that code inlined (a case's block, a branch, a paren): once
// this code holds the loop's block the other is dropped, and it would otherwise
// keep those inner blocks from this code while it is dropped itself. (Not taking
// them was the matcher's fault: a function whose while held a case took the while
// over from its warm loop code and left the case, held by that code, to the
// native's walk for as long as the function's code lived.) `at` is where the block
// stands in the block that holds it, which a relative code finds a copy's by.
int32_t Compiler::add_block(const Cell* block_cell, Place at, bool loop_block) {
  SeriesBuffer* b = memory::buffer_of(series_cell::node(block_cell));
  uint32_t link = std::as_const(*b).link;
  bool taken = false;
  if (link >= LINK_FIRST_ID && link != LINK_CONTEXT_VALUES) {
    // A copy's block attached to a code it shares is held by that code, until the
    // copy is detached.
    auto* form = static_cast<Form*>(prepared::form_of(link));
    Body* code = static_cast<Body*>(form);
    if (form && form->attachment) {
      auto* a = static_cast<Attachment*>(form);
      code = a->detached ? nullptr : a->code;
    }
    if (code && code != body && code->valid &&
        std::find(superseded.begin(), superseded.end(), code) == superseded.end()) {
      bool takes_over = loop_block && code->block && !(making_loop && code->loop) &&
                        holds_as_own(code, *block_cell);
      if (takes_over) superseded.push_back(code);
      else taken = true;
    }
  }
  for (SeriesBuffer* seen : inlined) taken |= seen == b;   // one buffer inlined twice
  if (link == LINK_CONTEXT_VALUES || taken) {
    fail();
    return -1;
  }
  inlined.push_back(b);
  body->blocks.push_back(*block_cell);
  body->places.push_back(at);
  body->walkers.push_back(-1);
  body->held.push_back(*block_cell);
  return int32_t(body->blocks.size() - 1);
}

// A block whose place the caller does not give: no relative code inlines it.
int32_t Compiler::add_block(const Cell* block_cell, bool loop_block) {
  if (own) {
    fail();
    return -1;
  }
  return add_block(block_cell, Place{}, loop_block);
}

Compiler::BlockState Compiler::enter_block(int32_t index, int32_t construct_index) {
  BlockState saved{block, length, expression, construct, cells};
  const Cell& cell = body->blocks[size_t(index)];
  const SeriesBuffer* b = memory::buffer_of(series_cell::node(&cell));
  block = index;
  cells = b->cells();
  length = int32_t(b->cell_count());
  construct = construct_index;
  return saved;
}

void Compiler::leave_block(const BlockState& s) {
  block = s.block;
  length = s.length;
  expression = s.expression;
  construct = s.construct;
  cells = s.cells;
}

int32_t Compiler::start_of(const Cell& block_cell) {
  int32_t head = series_cell::head(&block_cell);
  return head < 0 ? 0 : head;
}

// The expressions of the current block, each at `first`. An expression the
// compiler does not follow is taken back and the rest of the block goes to the
// general path; an empty block gives unset.
void Compiler::expressions(int16_t first) {
  const Cell& cell = body->blocks[size_t(block)];
  int32_t pos = start_of(cell);
  if (pos >= length) {
    expression = pos;
    Instr& i = emit(PUSH_CONST, first, pos, pos);
    i.v = values::unset;
    return;
  }
  while (pos < length) {
    expression = pos;
    Mark before = mark();
    int32_t at = pos;
    expression_at(at, first, false);
    if (!failed) {
      pos = at;
    } else {
      failed = false;
      back_to(before);
      expression = pos;
      if (!handed_over_alone(pos, first)) return;
    }
  }
}

Compiler::Mark Compiler::mark() const {
  return Mark{body->code.size(),   body->sites.size(),  body->constructs.size(),
              body->guards.size(), body->words.size(),  body->blocks.size(),
              body->held.size(),   inlined.size(),      body->layout_tests.size(),
              body->path_steps.size(), superseded.size(), body->switch_cases.size(),
              body->loop_locals.size(), body->layouts.size(), frames, construct};
}

void Compiler::back_to(const Mark& m) {
  body->code.resize(m.code);
  body->sites.resize(m.sites);
  body->constructs.resize(m.constructs);
  body->guards.resize(m.guards);
  body->words.resize(m.words);
  body->word_places.resize(m.words);
  body->blocks.resize(m.blocks);
  body->places.resize(m.blocks);
  body->walkers.resize(m.blocks);
  body->held.resize(m.held);
  inlined.resize(m.buffers);
  body->layout_tests.resize(m.layout_tests);
  body->path_steps.resize(m.path_steps);
  superseded.resize(m.superseded);
  body->switch_cases.resize(m.switch_cases);
  body->loop_locals.resize(m.loop_locals);
  body->layouts.resize(m.layouts);
  frames = m.frames;
  construct = m.construct;
}

// A paren or a branch inlined: its expressions at `first` under a construct.
void Compiler::inline_block(const Cell* block_cell, Place at, Construct c, int16_t first) {
  int32_t index = add_block(block_cell, at);
  if (failed) return;
  c.block = index;
  c.outer = block;
  c.expression = expression;
  int32_t ci = push_construct(c);
  BlockState saved = enter_block(index, ci);
  expressions(first);
  leave_block(saved);
}

// The same for a block whose place the caller does not give: no relative code
// inlines it.
void Compiler::inline_block(const Cell* block_cell, Construct c, int16_t first) {
  if (own) {
    fail();
    return;
  }
  inline_block(block_cell, Place{}, c, first);
}

// --- expressions ----------------------------------------------------------------------

// One expression at pos, its value at slot: a value and, unless prefix, the
// operators after it. pos moves past it.
Made Compiler::expression_at(int32_t& pos, int16_t slot, bool prefix) {
  if (pos >= length) return fail();   // a missing value: the general path's error
  Made made = value(pos, slot, prefix);
  if (prefix || failed) return made;
  made = operators(pos, slot, made);
  if (failed) return made;
  word_after(pos, slot);
  return made;
}

// After a value that operators may follow, a word the general path will look at
// as a possible operator: a local is looked at by the code (NOT_OP), a word of a
// block context guarded to hold no op!.
void Compiler::word_after(int32_t pos, int16_t slot) {
  if (pos >= length || !cells[pos].is(T_WORD)) return;
  const Cell* word = cells + pos;
  if (is_local(word)) {
    Instr& i = emit(NOT_OP, slot, pos, pos);
    i.x = local_offset(word);
    return;
  }
  if (inert(word)) return;
  not_op_global(word, slot, pos);
}

// A word of a block context after a value, tested live for an op! (a write of an
// op! over a plain value moves no version).
void Compiler::not_op_global(const Cell* word, int16_t slot, int32_t pos) {
  const Cell* s = block_slot(word);
  // Another function's word (its value is the frame's), or an operator left
  // unapplied: the general path's.
  if (!s || s->is(T_OP)) {
    fail();
    return;
  }
  if (is_own(word)) {
    own_slot(word, slot, pos, pos, false);
    emit(NOT_OP_GLOBAL, slot, pos, pos);
    return;
  }
  int32_t g = guard(G_SLOT, word, s);
  emit(NOT_OP_GLOBAL, slot, pos, pos);
  uses_slot(g);
}

Made Compiler::value(int32_t& pos, int16_t slot, bool prefix) {
  const Cell* at = cells + pos;
  switch (at->type()) {
    case T_WORD: return word_value(pos, slot, prefix);
    case T_SET_WORD: return set_word(pos, slot, prefix);
    case T_PAREN: {
      Construct c{C_PAREN};
      c.prefix = prefix;
      c.slot = slot;
      c.end = pos + 1;
      Cell paren = *at;
      inline_block(&paren, here_at(pos), c, slot);
      pos++;
      return ANY;
    }
    case T_GET_WORD: {
      if (is_local(at)) {
        Instr& i = emit(PUSH_GET_LOCAL, slot, pos, pos + 1, prefix);
        i.x = local_offset(at);
      } else if (is_own(at)) {
        if (!block_slot(at)) return fail();
        own_slot(at, slot, pos, pos + 1, prefix);
        emit(PUSH_GET_GLOBAL, slot, pos, pos + 1, prefix);
      } else {
        const Cell* s = block_slot(at);
        if (!s) return fail();
        int32_t g = guard(G_SLOT, at, s);
        emit(PUSH_GET_GLOBAL, slot, pos, pos + 1, prefix);
        uses_slot(g);
      }
      pos++;
      return ANY;
    }
    case T_LIT_WORD: case T_LIT_PATH: {
      Cell v = *at;
      if (at->is(T_LIT_WORD)) {
        cell::set_type(&v, T_WORD);
      } else {
        cell::set_type(&v, T_PATH);
        v.w3 = 0;
      }
      push_constant(slot, pos, v, prefix, at->is(T_LIT_WORD) ? 1 : 2);
      pos++;
      return exactly(v.type());
    }
    case T_PATH: return path(pos, slot, prefix);
    case T_GET_PATH: return path_read(pos, slot, prefix, true);
    case T_SET_PATH: return set_path(pos, slot, prefix);
    case T_OP: case T_NATIVE: case T_ACTION:
    case T_FUNCTION: case T_ROUTINE: case T_ISSUE:
      return fail();
    default: {
      push_constant(slot, pos, *at, prefix);
      pos++;
      return exactly(at->type());
    }
  }
}

Made Compiler::word_value(int32_t& pos, int16_t slot, bool prefix) {
  const Cell* at = cells + pos;
  if (is_local(at)) {
    Instr& i = emit(PUSH_LOCAL, slot, pos, pos + 1, prefix);
    i.x = local_offset(at);
    pos++;
    Made made = PLAIN_VALUE;
    made.local_push = here() - 1;
    return made;
  }
  const Cell* s = block_slot(at);
  if (!s) return fail();
  if (is_own(at) && (plain(s) || s->is(T_UNSET) || s->is(T_OP))) {
    Instr& i = emit(OWN_FIELD, slot, pos, pos + 1, prefix);
    i.x = int16_t(word_cell::index(at));
    pos++;
    return PLAIN_VALUE;
  }
  if (plain(s) || s->is(T_UNSET) || s->is(T_OP)) {
    // Read live; anything but a plain value then is the general path's (a call, or
    // the error of an unset word or of an op! with no left operand).
    int32_t g = guard(G_SLOT, at, s);
    emit(PUSH_GLOBAL, slot, pos, pos + 1, prefix);
    uses_slot(g);
    pos++;
    return PLAIN_VALUE;
  }
  if (live(at)) return live_value(pos, slot, prefix, [&] { call(pos, slot, prefix, s); });
  return call(pos, slot, prefix, s);
}

// --- set-words ------------------------------------------------------------------------

// The value of the set-word or set-path at pos, under its construct (kind, named
// by Body::words[w]); pos moves past it.
Made Compiler::value_to_set(int32_t& pos, int16_t slot, bool prefix, ConstructKind kind,
                            int16_t w) {
  int32_t outside = enter(kind, slot, prefix, w);
  pos++;
  Made made = expression_at(pos, slot, false);
  if (!failed) construct = outside;
  return made;
}

Made Compiler::set_word(int32_t& pos, int16_t slot, bool prefix) {
  const Cell* at = cells + pos;
  Cell word = *at;
  int32_t start = pos;
  if (pos + 1 >= length) return fail();   // need-value: the general path's error
  Op op;
  const Cell* s = nullptr;
  if (is_local(at)) {
    op = SET_LOCAL;
  } else {
    s = block_slot(at);
    if (!s) return fail();
    const Cell* record = context::read_record(word_cell::context(at));
    op = context::kind_in(record) == context::OBJECT ? SET_FIELD : SET_GLOBAL;
  }
  if (is_own(at)) op = SET_OWN;
  int16_t w = word_index(word, here_at(start));
  Made made = value_to_set(pos, slot, prefix, C_SET, w);
  if (failed) return made;
  Instr& set = emit(op, slot, start, pos, prefix);
  set.y = w;
  if (op == SET_LOCAL) {
    set.x = local_offset(at);
  } else if (op == SET_OWN) {
    set.x = int16_t(word_cell::index(at));
  } else {
    int32_t g = guard(G_SLOT, at, s);
    if (op == SET_FIELD) set.guard = g;
    else uses_slot(g);
  }
  return made;
}

namespace {

// The cells of a function's frame: one per argument, refinement and refinement
// argument (the arguments cache's entries but the `return:` types), then its locals.
int32_t frame_cells(const Cell& function) {
  const SeriesBuffer* cache = block::buffer(&args::cache_of(function));
  int32_t cells = 0;
  int32_t n = int32_t(cache->cell_count());
  for (int32_t k = 0; k < n; k++) {
    const Cell& e = cache->cells()[k];
    if (e.is(T_REFINEMENT)) cells++;
    else if (e.is(T_TYPESET) && !args::is_return_entry(e)) cells++;
  }
  return cells + args::closing_count(cache);
}


// Whether a code calls anything or runs a block of the general path's.
bool runs_code(const Body* body) {
  for (const Instr& i : body->code)
    if (i.op == OPEN_CALL || i.op == OPEN_KEYED || i.op == OPEN_TESTED ||
        i.op == OPEN_WHEN_TESTED || i.op == OPEN_FUNCTION ||
        i.op == OPEN_OP || i.op == GENERAL ||
        i.op == EVAL_VALUE || i.op == EVAL_ONE || i.op == PATH_GET || i.op == SET_PATH ||
        i.op == SET_FIELD)
      return true;
  return false;
}

// Whether a code is worth its entry. A function body's is unless it is all one
// GENERAL: a call from flat code enters it without a call of the general path. A
// loop block's is where it does more than push values and hand its expressions to
// the general path (GENERAL, EVAL_ONE, live sites such as a refinement call), which
// pushes a value as cheaply as the code and has no entry to pay at each run.
bool worth_making(const Body* body) {
  if (!body->block) return !(body->code.size() == 1 && body->code[0].op == GENERAL);
  for (const Instr& i : body->code)
    switch (i.op) {
      case GENERAL: case EVAL_ONE: case EVAL_VALUE: case PUSH_CONST: case PUSH_LOCAL: case PUSH_GET_LOCAL:
      case PUSH_GLOBAL: case PUSH_GET_GLOBAL: case NOT_OP: case NOT_OP_GLOBAL:
        break;
      default:
        return true;
    }
  return false;
}

// The code of a function's body or of a block, the collector held off; with
// `calls_only`, none unless it runs code.
Body* compile_code(std::unique_ptr<Body> body, const Cell* block_cell, bool calls_only = false) {
  Compiler c(body.get(), body->context);
  // A block's code opens no frame of its own: the frame it runs in is no
  // function's, so a return in it is never received here.
  if (body->block) c.frames = 1;
  c.add_block(block_cell, Place{-1, series_cell::head(block_cell)});
  if (c.failed) return nullptr;
  body->constructs.push_back(Construct{C_BODY});
  c.enter_block(0, 0);
  c.expressions(0);
  if (!worth_making(body.get())) return nullptr;
  if (calls_only && !runs_code(body.get())) return nullptr;
  c.emit(END, 0, c.length, c.length);
  return c.finish(std::move(body));
}

}  // namespace

// A new code, knowing what the block's earlier codes met.
std::unique_ptr<Body> made_after(const History* history) {
  auto body = std::make_unique<Body>();
  if (history) body->history = *history;
  return body;
}

Body* compile(const Cell* function, const Cell* body_cell, const History* history, NodeRef own) {
  collector::Pause no_collection;
  NodeRef ctx = function::context_of(function);
  if (!ctx || !context::values_on_stack(ctx)) return nullptr;
  auto body = made_after(history);
  body->context = ctx;
  body->head = series_cell::head(body_cell);
  body->frame_size = frame_cells(*function);
  body->relative = own != 0;
  body->own = own;
  body->shape = function::shape_of(function);
  return compile_code(std::move(body), body_cell);
}

Body* compile_block(const Cell* block_cell, bool condition, const History* history) {
  collector::Pause no_collection;
  auto body = made_after(history);
  body->block = true;
  body->head = series_cell::head(block_cell);
  return compile_code(std::move(body), block_cell, condition);
}

Body* compile_loop(const Cell* condition, const Cell* loop_body, const History* history) {
  collector::Pause no_collection;
  auto body = made_after(history);
  body->block = true;
  body->loop = true;
  body->head = series_cell::head(condition);
  Compiler c(body.get(), 0);
  c.frames = 1;   // as a block's code: no return is received here
  c.making_loop = true;
  c.add_block(condition, Place{}, true);
  c.add_block(loop_body, Place{}, true);
  if (c.failed) return nullptr;
  body->constructs.push_back(Construct{C_BODY});
  c.enter_block(0, 0);
  c.while_loop(0, 0, 1, 0, -1, true);
  c.emit(END, 0, c.length, c.length);
  return c.finish(std::move(body));
}

int32_t guards_hold(Body* body, NodeRef only) {
  for (size_t k = 0; k < body->guards.size(); k++) {
    Guard& g = body->guards[k];
    if (only && word_cell::context(&g.word) != only) continue;
    binding::SlotCache cache;
    const Cell* slot = binding::fill(&cache, word_cell::context(&g.word), word_cell::index(&g.word));
    if (!slot || (g.kind == G_CALLEE && !same_callee(g.expected, *slot))) return int32_t(k);
    g.slot = slot;
    for (int32_t user : g.users) body->code[size_t(user)].slot = slot;
  }
  // A path that met another object of the same layout reads that object's slot
  // until the version moves: then the compiled object's again.
  for (int32_t test : body->layout_tests)
    body->code[size_t(test)].target = int32_t(body->code[size_t(test)].frame_context);
  return -1;
}

// What a collection asks to survive for the code to be kept (Body::named), listed at
// the first collection it meets: its first block (a loop code's two), its context, a
// relative code's model object (whose words a copy's are told from by their context:
// same_cell in run.cpp), and what the values found in slots name (found_in_a_slot). Every other cell it
// holds is a copy of a cell of its blocks (a constant, a word, an inlined block or
// path, each inlined block a cell of one inlined before it), or a word bound to the
// context of an object found: a good code's blocks keep the cells it was made from,
// and a block that survives marks what its cells name, so the rest need not be asked.
void name_what_may_die(Body* body) {
  // A body calls the same few callees again and again: each found value is taken once.
  std::vector<Cell> found;
  for (const Cell& c : body->held)
    if (found_in_a_slot(c) && std::find_if(found.begin(), found.end(), [&](const Cell& f) {
                                return f.header == c.header && f.w1 == c.w1 && f.w2 == c.w2 &&
                                       f.w3 == c.w3;
                              }) == found.end())
      found.push_back(c);
  std::vector<NodeRef> named;
  for (size_t k = 0; k < body->roots(); k++) named.push_back(series_cell::node(&body->blocks[k]));
  if (body->context) named.push_back(body->context);
  if (body->own) named.push_back(body->own);
  collector::nodes_named(found.data(), found.data() + found.size(), &named);
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
#ifdef ZOL_CHECKED
  std::vector<NodeRef> all;
  collector::nodes_named(body->held.data(), body->held.data() + body->held.size(), &all);
  std::vector<NodeRef> alive = named_by_blocks(body);
  for (NodeRef n : all)
    ZOL_ASSERT(std::binary_search(named.begin(), named.end(), n) ||
               std::binary_search(alive.begin(), alive.end(), n));
#endif
  body->named = std::move(named);
  // Held outside the frames as the rest of the code is (Compiler::finish).
  size_t bytes = bytes_of(body->named);
  body->bytes += bytes;
  memory::took_outside(bytes);
}

}  // namespace zol::interpreter::flat
