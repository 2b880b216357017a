// function! and routine! (see function.h): making them from specs, the spec
// checks, the locals of `function`, and their actions.
#include "runtime/datatypes/function.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/collector/collector.h"
#include "runtime/core/action_types.h"
#include "runtime/core/context.h"
#include "runtime/core/datatype.h"
#include "runtime/core/error.h"
#include "runtime/core/stack.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/memory/memory.h"

namespace zol {
namespace {

// --- block walking -----------------------------------------------------------------------

int32_t head_of(const Cell* blk) { return std::max(series_cell::head(blk), 0); }
int32_t length_of(const Cell* blk) { return int32_t(block::buffer(blk)->length()); }
using block::cell_at;

// The cell at an absolute index of a block's buffer, read through const access,
// which keeps the buffer's link.
const Cell* read_at(const Cell* blk, int32_t index) {
  return std::as_const(*block::buffer(blk)).cells() + index;
}

bool is_symbol(const Cell* c, uint32_t known) {
  return symbol::resolve(word_cell::symbol(c)) == symbol::resolve(known);
}

bool is_local_refinement(const Cell* c) { return c->is(T_REFINEMENT) && is_symbol(c, words::local); }
bool is_argument_word(uint8_t t) { return t == T_WORD || t == T_LIT_WORD || t == T_GET_WORD; }

// A block from its head (a head past the tail clipped to the tail), copied when the
// head is not 0 so that the result starts at index 0.
[[gnu::noinline]] Cell from_later_head(const Cell* blk) {
  Cell b = *blk;
  int32_t head = std::min(head_of(&b), length_of(&b));
  if (head == 0) {
    series_cell::set_head(&b, 0);
    return b;
  }
  series_cell::set_head(&b, head);
  Cell copy = *block::clone(&b, false, false);
  stack::pop(1);
  copy.header = blk->type();
  return copy;
}

// Inline, for the common case (a head of 0: no length to read, no copy), which
// every `func` in a loop takes twice.
[[gnu::always_inline]] inline Cell from_head(const Cell* blk) {
  if (series_cell::head(blk) > 0) return from_later_head(blk);
  Cell b = *blk;
  series_cell::set_head(&b, 0);
  return b;
}

[[noreturn]] void bad_func_def(const Cell* what) {
  fire(err::script::BAD_FUNC_DEF, what);
}

NodeRef new_more_block() {
  NodeRef more = memory::alloc_unset_cells(function::MORE_CELLS);
  memory::buffer_of(more)->tail = function::MORE_CELLS * sizeof(Cell);
  return more;
}

// --- specs met before ------------------------------------------------------------------------

// A function made again and again from one spec block (a `func` in a loop, a
// method copied for every object made from a prototype) finds here what the first
// make found: the spec checked, its flags, its words, and the function last made,
// whose arguments cache (and so shape) the new one shares, since both come from the
// same cells. An entry holds while the spec's cells are those it checked, compared
// whole (any edit, through any writer, shows), the values of its type words are
// those they had, and for the nodes it names, no collection ran since (a cycle
// renumbers nodes). One slot per spec block's node: the last block met there keeps it.
struct KnownSpec {
  NodeRef node = 0;
  uint64_t cycle = ~uint64_t(0);
  std::vector<Cell> cells;   // the spec's cells as checked
  // For each block of the spec in order (its attributes, its type blocks): its
  // length as an integer!, its cells, and for a type block each word's value.
  std::vector<Cell> inner;
  std::vector<uint32_t> symbols;   // the context's words, once words_known
  uint64_t mask = 0;               // their symbols' mask (context::symbol_mask)
  bool words_known = false;        // false too for more than SMALL_WORDS
  uint32_t flags = 0;
  NodeRef last_context = 0;   // of the function made last from the spec
  NodeRef last_more = 0;
  // Whether the fields above are kept: a spec is learnt the second time it is met,
  // since most specs (the library's, at start-up) make one function each.
  bool learned = false;

  // A runtime started anew in the process (a test's) makes nodes of the same
  // numbers from the start.
  uint32_t generation = 0;
  // A type block: the arguments cache of the function made last is not shared,
  // since a cache made at a first call read the type words' values then.
  bool typed = false;

  bool holds() const {
    return cycle == collector::cycles() && generation == context::global_generation;
  }

  bool matches(const Cell* spec) const {
    if (!learned || !holds() || node != series_cell::node(spec)) return false;
    const SeriesBuffer& b = std::as_const(*block::buffer(spec));
    if (b.cell_count() != cells.size() || !same_cells(b.cells(), cells.data(), cells.size()))
      return false;
    size_t at = 0;
    for (size_t i = 0; i < cells.size(); i++) {
      if (!cells[i].is(T_BLOCK)) continue;
      Cell inside = cells[i];
      int32_t head = std::min(head_of(&inside), length_of(&inside)), n = length_of(&inside) - head;
      if (inner[at++].w2 != uint32_t(n)) return false;
      const Cell* first = std::as_const(*block::buffer(&inside)).cells() + head;
      if (!same_cells(first, &inner[at], size_t(n))) return false;
      at += size_t(n);
      if (i == 0) continue;   // the attributes
      for (int32_t k = 0; k < n; k++) {
        const Cell* now = context::slot_to_read(word_cell::context(first + k), word_cell::index(first + k));
        if (!now || !same_cells(now, &inner[at++], 1)) return false;
      }
    }
    return true;
  }

  // After the spec was checked: what the check read, and the flags.
  void learn(const Cell* spec) {
    learned = true;
    node = 0;
    last_context = last_more = 0;
    const SeriesBuffer& b = std::as_const(*block::buffer(spec));
    cells.assign(b.cells(), b.cells() + b.cell_count());
    typed = false;
    inner.clear();
    symbols.clear();
    words_known = false;
    flags = 0;
    for (size_t i = 0; i < cells.size(); i++) {
      if (!cells[i].is(T_BLOCK)) continue;
      Cell inside = cells[i];
      if (i == 0) flags = uint32_t(function::attributes(&inside));
      int32_t head = std::min(head_of(&inside), length_of(&inside)), n = length_of(&inside) - head;
      inner.push_back(values::integer(n));
      for (int32_t k = 0; k < n; k++) inner.push_back(*cell_at(&inside, head + k));
      if (i == 0) continue;
      typed = true;
      for (int32_t k = 0; k < n; k++) {   // checked: bound words of a datatype or typeset
        Cell word = *cell_at(&inside, head + k);
        inner.push_back(*context::get(&word));
      }
    }
  }

  // After a make: the context, for the next to be made with the same words.
  void remember(const Cell* spec, NodeRef ctx, NodeRef more_node) {
    node = series_cell::node(spec);
    cycle = collector::cycles();
    generation = context::global_generation;
    if (!learned) return;
    last_context = ctx;
    last_more = more_node;
    if (words_known) return;
    const SeriesBuffer& list = std::as_const(*context::get_words(ctx));
    if (list.cell_count() > uint32_t(context::SMALL_WORDS)) return;
    for (const Cell* w = list.cells(); w < list.cell_tail(); w++)
      symbols.push_back(word_cell::symbol(w));
    mask = context::symbol_mask(symbols.data(), int32_t(symbols.size()));
    words_known = true;
  }

  // Compared a cell at a time in place: a spec is a few cells, for which the
  // library's memcmp cost more than the compare itself.
  static bool same_cells(const Cell* a, const Cell* b, size_t n) {
    for (size_t i = 0; i < n; i++) {
      uint64_t x[2], y[2];
      std::memcpy(x, a + i, sizeof x);
      std::memcpy(y, b + i, sizeof y);
      if (((x[0] ^ y[0]) | (x[1] ^ y[1])) != 0) return false;
    }
    return true;
  }
};

constexpr uint32_t KNOWN_SPECS = 64;
KnownSpec known_specs[KNOWN_SPECS];

// The attribute flags of a checked spec.
uint32_t flags_of(const Cell* spec) {
  if (length_of(spec) == 0 || !cell_at(spec, 0)->is(T_BLOCK)) return 0;
  Cell attrs = *cell_at(spec, 0);
  return uint32_t(function::attributes(&attrs));
}

// The entry of a spec (at its head 0), checking the spec when it is not known.
KnownSpec& known_spec(const Cell* spec) {
  KnownSpec& known = known_specs[series_cell::node(spec) % KNOWN_SPECS];
  if (known.matches(spec)) return known;
  bool again = known.node == series_cell::node(spec) && known.holds();
  known.cycle = ~uint64_t(0);   // not an entry until this make is done
  known.learned = known.words_known = false;
  function::validate_spec(spec);
  if (again) known.learn(spec);
  return known;
}

// --- actions --------------------------------------------------------------------------------

Cell* make_action(Cell* proto, Cell* spec, int) {
  if (!spec->is(T_BLOCK) || block::length(spec) != 2) bad_func_def(spec);
  Cell pair = *spec;
  Cell fn_spec = *cell_at(&pair, head_of(&pair));
  Cell fn_body = *cell_at(&pair, head_of(&pair) + 1);
  if (!fn_spec.is(T_BLOCK) || !fn_body.is(T_BLOCK)) bad_func_def(spec);
  *proto = function::make(&fn_spec, &fn_body);
  return proto;
}

// The context's words, copied, each bound to the context.
Cell bound_words(NodeRef ctx) {
  NodeRef copy = memory::copy_series(context::get_words(ctx));
  SeriesBuffer* b = memory::buffer_of(copy);
  for (Cell* w = b->cells(); w < b->cell_tail(); w++) w->w1 = ctx;
  return Cell{T_BLOCK, 0, copy, 0};
}

int form_function(const Cell*, Cell* buffer, const Cell*, int limit) {
  return string::append_text(buffer, "?function?", limit);
}

// "<prefix> <spec> <body>", or "<prefix> <spec> none" without a body.
int mold_callable(const Cell* fn, const char* prefix, Cell* buffer, const MoldOptions& how,
                  int limit) {
  Cell spec = function::spec_of(fn);
  Cell body = *function::more(fn, function::MORE_BODY);
  limit = string::append_text(buffer, prefix, limit);
  limit = block::mold(&spec, buffer, how.element(), limit);
  if (!body.is(T_BLOCK)) return string::append_text(buffer, " none", limit);
  limit = string::append_text(buffer, " ", limit);
  return block::mold(&body, buffer, how.element(), limit);
}

int mold_function(const Cell* fn, Cell* buffer, const MoldOptions& how, int limit) {
  return mold_callable(fn, "func ", buffer, how, limit);
}

// --- collecting the locals of `function` ------------------------------------------------------

struct Collector {
  std::vector<uint32_t> ignore;      // resolved symbols never collected
  std::vector<uint32_t> collected;   // symbols collected, in order

  bool knows(uint32_t s) const {
    uint32_t r = symbol::resolve(s);
    return std::find(ignore.begin(), ignore.end(), r) != ignore.end();
  }
  void collect(const Cell* w) {
    uint32_t s = word_cell::symbol(w);
    if (knows(s)) return;
    ignore.push_back(symbol::resolve(s));
    collected.push_back(s);
  }

  // Collects the set-words of a block (nested blocks and parens too) and the words
  // that foreach, remove-each and repeat set. Nothing here allocates a series, so
  // the block's length holds for the walk. It only reads (read_at), so the body
  // keeps what the interpreter derived from it, for the function made next.
  void walk(const Cell* blk) {
    Cell b = *blk;
    const uint32_t foreach = symbol::resolve(words::foreach);
    const uint32_t remove_each = symbol::resolve(words::remove_each);
    const uint32_t repeat = symbol::resolve(words::repeat);
    int32_t length = length_of(&b);
    for (int32_t i = head_of(&b); i < length; i++) {
      Cell v = *read_at(&b, i);
      if (v.is(T_SET_WORD)) {
        collect(&v);
        continue;
      }
      if (v.is(T_BLOCK) || v.is(T_PAREN)) {
        walk(&v);
        continue;
      }
      if (!v.is(T_WORD)) continue;
      uint32_t named = symbol::resolve(word_cell::symbol(&v));
      if (named != foreach && named != remove_each && named != repeat) continue;
      Cell next = i + 1 < length ? *read_at(&b, i + 1) : values::none;
      if (named != repeat) {
        if (next.is(T_BLOCK)) {
          for (int32_t j = head_of(&next); j < length_of(&next); j++) {
            Cell w = *read_at(&next, j);
            if (is_argument_word(w.type())) collect(&w);
          }
        } else if (next.is(T_WORD) || next.is(T_SET_WORD)) {
          collect(&next);
        }
      } else if (next.is(T_WORD) || next.is(T_SET_WORD)) {
        collect(&next);
      }
    }
  }
};

bool extern_value_allowed(uint8_t t) {
  return t == T_WORD || t == T_BLOCK || t == T_STRING || t == T_SET_WORD || t == T_LIT_WORD ||
         t == T_GET_WORD || t == T_REFINEMENT;
}

int32_t find_refinement(const Cell* spec, uint32_t known) {
  for (int32_t i = head_of(spec); i < length_of(spec); i++) {
    Cell* c = cell_at(spec, i);
    if (c->is(T_REFINEMENT) && is_symbol(c, known)) return i;
  }
  return -1;
}

void append_word(Cell* spec, uint32_t symbol, uint8_t type) {
  Cell w{type, 0, symbol, 0xFFFFFFFFu};
  block::append(spec, &w);
}

}  // namespace

namespace function {

Cell* reflect(Cell* value, uint32_t field) {
  uint32_t f = symbol::resolve(field);
  uint8_t kind = value->is(T_OP) ? native::op_kind(value) : value->type();
  bool has_body = kind == T_FUNCTION || kind == T_ROUTINE;
  if (f == symbol::resolve(words::spec)) {
    *value = spec_of(value);
  } else if (f == symbol::resolve(words::body)) {
    if (has_body) *value = *more(value, MORE_BODY);
    else *value = values::integer(int32_t(native::entry_index(value)) + 1);
  } else if (f == symbol::resolve(words::words_) && has_body && !value->is(T_OP)) {
    *value = bound_words(context_of(value));
  } else {
    fire(err::internal::NOT_DONE);
  }
  return value;
}

void init() {
  using datatype::make_row;
  datatype::register_type(T_FUNCTION, T_CONTEXT, "function!",
                          make_row(nullptr, {slot_entry<A_MAKE>(make_action),
                                             slot_entry<A_REFLECT>(reflect),
                                             slot_entry<A_FORM>(form_function),
                                             slot_entry<A_MOLD>(mold_function),
                                             slot_entry<A_COMPARE>(compare_callables)}));
}

int compare_callables(const Cell* a, const Cell* b, int op) {
  if (a->type() != b->type()) return COMPARE_NOT_COMPARABLE;
  switch (op) {
    case C_EQUAL: case C_NOT_EQUAL: case C_STRICT_EQUAL: case C_SORT: case C_CASE_SORT:
    case C_SAME: case C_FIND:
      return a->w3 < b->w3 ? -1 : a->w3 > b->w3 ? 1 : 0;
    default:
      return COMPARE_NOT_COMPARABLE;
  }
}

bool (*rebind_keeping)(const Cell* body, NodeRef to, uint64_t mask) = nullptr;

namespace {

// Binds a body to a new function's context, from the context of the function made
// last from the same spec when that still holds (`last`: a move by nodes). A body
// the interpreter ran once stays marked so through the binding, which drops what
// was derived from its cells: a body made into a function again and again (`func`
// in a loop), each run once, is compiled at its second run all the same, and the
// functions made from it after keep that code (rebind_keeping).
void bind_body(const Cell* body, NodeRef ctx, NodeRef last, const KnownSpec& known) {
  SeriesBuffer* buffer = memory::buffer_of(series_cell::node(body));
  bool ran_once = std::as_const(*buffer).link == LINK_RAN_ONCE;
  if (!last) {
    context::bind(body, ctx, false);
  } else if (known.words_known && context::shares_words(last, ctx)) {
    context::move_words(body, last, ctx, known.mask);
  } else {
    context::Rebinding pass{last, ctx, false};
    context::bind_passes(body, &pass, 1);
  }
  if (ran_once) buffer->link = LINK_RAN_ONCE;   // binding allocates nothing: still its buffer
}

}  // namespace

Cell make(const Cell* spec_in, const Cell* body_in, const CopyOf* copy) {
  Cell spec = from_head(spec_in);
  Cell body = body_in ? from_head(body_in) : values::none;
  KnownSpec& known = known_spec(&spec);
  NodeRef more_node = new_more_block();
  NodeRef sibling = known.learned && known.holds() ? known.last_context : 0;
  NodeRef ctx = known.words_known ? context::make_with_words(known.symbols.data(),
                                                             int32_t(known.symbols.size()), sibling)
                                   : context::make_from_spec(&spec, true, false, 0, 0);
  uint32_t flags = known.learned ? known.flags : flags_of(&spec);
  Cell fn{T_FUNCTION | flags, ctx, series_cell::node(&spec), more_node};
  context::record_of(ctx)[1] = fn;
  *more(&fn, MORE_BODY) = body;
  // What the last make from this spec left holds only while no cycle ran since
  // (nodes are renumbered by a cycle), which this make's allocations may have run.
  bool last_holds = known.learned && known.holds();
  if (body.is(T_BLOCK)) {
    if (copy) {
      context::Rebinding passes[] = {{copy->source_object, copy->object, true, true},
                                     {copy->source_function, ctx, false}};
      context::bind_passes(&body, passes, 2);
    } else if (!rebind_keeping || !rebind_keeping(&body, ctx, known.words_known ? known.mask : 0)) {
      bind_body(&body, ctx, last_holds ? known.last_context : 0, known);
    }
  }
  if (last_holds && known.last_more && !known.typed) {
    const Cell* cache = std::as_const(*memory::buffer_of(known.last_more)).cells() + MORE_CACHE;
    if (cache->is(T_BLOCK)) {
      *more(&fn, MORE_CACHE) = *cache;
      *more(&fn, MORE_ENTRY) = cache[MORE_ENTRY - MORE_CACHE];
    }
  }
  known.remember(&spec, ctx, more_node);
  return fn;
}

int attributes(const Cell* blk) {
  int flags = 0;
  for (int32_t i = head_of(blk); i < length_of(blk); i++) {
    Cell* c = cell_at(blk, i);
    if (!c->is(T_WORD)) return -1;
    if (is_symbol(c, words::trace_)) flags |= FLAG_TRACE;
    else if (is_symbol(c, words::no_trace)) flags |= FLAG_NO_TRACE;
  }
  return flags;
}

void check_type_block(const Cell* types) {
  for (int32_t i = head_of(types); i < length_of(types); i++) {
    Cell c = *cell_at(types, i);
    bool ok = false;
    if (c.is(T_WORD) && word_cell::context(&c) && word_cell::index(&c) >= 0) {
      const Cell* v = context::get(&c);
      ok = v->is(T_DATATYPE) || v->is(T_TYPESET);
    }
    if (!ok) fire(err::script::INVALID_TYPE_SPEC, &c);
  }
}

void check_duplicates(const Cell* spec) {
  std::vector<uint32_t> seen;
  for (int32_t i = head_of(spec); i < length_of(spec); i++) {
    Cell c = *cell_at(spec, i);
    if (!is_argument_word(c.type()) && !c.is(T_REFINEMENT)) continue;
    uint32_t s = symbol::resolve(word_cell::symbol(&c));
    if (std::find(seen.begin(), seen.end(), s) != seen.end())
      fire(err::script::DUP_VARS, &c);
    seen.push_back(s);
  }
}

void validate_spec(const Cell* spec_in) {
  Cell spec = *spec_in;
  int32_t n = length_of(&spec);
  int32_t i = head_of(&spec);
  auto type_at = [&](int32_t k) -> uint8_t {
    return k < n ? cell_at(&spec, k)->type() : uint8_t(T_EMPTY);
  };
  if (type_at(i) == T_BLOCK) {
    Cell attrs = *cell_at(&spec, i);
    if (attributes(&attrs) < 0) bad_func_def(&spec);
    i++;
  }
  bool after_local = false;
  for (; i < n; i++) {
    Cell v = *cell_at(&spec, i);
    switch (v.type()) {
      case T_WORD: case T_LIT_WORD: case T_GET_WORD:
        if (after_local && !v.is(T_WORD)) bad_func_def(&spec);
        if (type_at(i + 1) == T_BLOCK) {
          Cell types = *cell_at(&spec, i + 1);
          check_type_block(&types);
          i++;
        } else if (type_at(i + 1) == T_STRING && type_at(i + 2) == T_BLOCK) {
          bad_func_def(&spec);
        }
        break;
      case T_REFINEMENT: {
        bool local = is_local_refinement(&v);
        if (after_local && !local) bad_func_def(&spec);
        after_local |= local;
        uint8_t next = type_at(i + 1);
        if (next != T_EMPTY && !is_argument_word(next) && next != T_REFINEMENT &&
            next != T_SET_WORD && next != T_STRING)
          bad_func_def(&spec);
        break;
      }
      case T_SET_WORD: {
        if (after_local || !is_symbol(&v, words::return_) || type_at(i + 1) != T_BLOCK)
          bad_func_def(&spec);
        uint8_t after = type_at(i + 2);
        if (after != T_EMPTY && after != T_REFINEMENT && after != T_STRING) bad_func_def(&spec);
        Cell types = *cell_at(&spec, i + 1);
        check_type_block(&types);
        i++;
        break;
      }
      case T_STRING:
        break;
      default:
        bad_func_def(&spec);
    }
  }
  check_duplicates(&spec);
}

void collect_words(Cell* spec, const Cell* body) {
  Collector c;
  for (int32_t i = head_of(spec); i < length_of(spec); i++) {
    Cell* v = cell_at(spec, i);
    if (is_argument_word(v->type()) || v->is(T_SET_WORD) || v->is(T_REFINEMENT))
      c.ignore.push_back(symbol::resolve(word_cell::symbol(v)));
  }
  int32_t ext = find_refinement(spec, words::extern_);
  if (ext >= 0) {
    for (int32_t i = head_of(spec); i < length_of(spec); i++) {
      Cell v = *cell_at(spec, i);
      if (!extern_value_allowed(v.type())) fire(err::script::BAD_FUNC_EXTERN, &v);
    }
    Cell rest = *spec;
    series_cell::set_head(&rest, ext + 1);
    int32_t local = find_refinement(&rest, words::local);
    if (local >= 0)
      for (int32_t i = local + 1; i < length_of(spec); i++) {
        Cell w = *cell_at(spec, i);
        if (w.is(T_WORD)) c.collected.push_back(word_cell::symbol(&w));
      }
    SeriesBuffer* b = block::buffer(spec);
    b->set_tail(b->offset + uint32_t(ext) * sizeof(Cell));
  }
  c.walk(body);
  auto named_local = [](uint32_t s) {
    return symbol::resolve(s) == symbol::resolve(words::local);
  };
  c.collected.erase(std::remove_if(c.collected.begin(), c.collected.end(), named_local),
                    c.collected.end());
  if (c.collected.empty()) return;
  if (find_refinement(spec, words::local) < 0) append_word(spec, words::local, T_REFINEMENT);
  for (uint32_t s : c.collected) append_word(spec, s, T_WORD);
}

Cell root_of(const Cell* fn) {
  if (!is_copied_method(fn)) return values::none;
  return *read_more(fn, MORE_SOURCE);
}

void note_copy(const Cell* made, const Cell* source, const Cell* own) {
  Cell root = is_copied_method(source) ? root_of(source) : *source;
  *more(made, MORE_SOURCE) = root;
  *more(made, MORE_METHOD) = *own;
}

void init_locals(int32_t n) {
  stack::push(&values::false_value);
  for (int32_t i = 1; i < n; i++) stack::push(&values::none);
}

}  // namespace function

// --- routine! ----------------------------------------------------------------------------------

namespace routine {
namespace {

struct Bound {
  std::string name;
  Entry fn;
  int arg_count;
  bool keeps_to_arguments;
  int tested_type = -1;   // a datatype predicate's datatype
};
std::vector<Bound> table;
// Each name's place in the table: start-up registers some 300 bodies and makes a
// routine of most, and searching the names in order for both was quadratic.
std::unordered_map<std::string, int32_t> places;

int32_t place_of(const std::string& name) {
  auto at = places.find(name);
  return at == places.end() ? -1 : at->second;
}

constexpr int ARG_COUNT_SHIFT = 25;

int form_routine(const Cell*, Cell* buffer, const Cell*, int limit) {
  return string::append_text(buffer, "?routine?", limit);
}

int mold_routine(const Cell* r, Cell* buffer, const MoldOptions& how, int limit) {
  return mold_callable(r, "routine ", buffer, how, limit);
}

}  // namespace

void init() {
  using datatype::make_row;
  datatype::register_type(T_ROUTINE, T_FUNCTION, "routine!",
                          make_row(INHERIT, {{A_MAKE, nullptr},
                                             slot_entry<A_FORM>(form_routine),
                                             slot_entry<A_MOLD>(mold_routine),
                                             slot_entry<A_COMPARE>(function::compare_callables)}));
}

bool library_building = false;

int32_t add_entry(const char* name, Entry fn, int arg_count, bool keeps_to_arguments) {
  int32_t known = place_of(name);
  if (known >= 0) return known;   // a runtime started again
  places.emplace(name, int32_t(table.size()));
  table.push_back({name, fn, arg_count, keeps_to_arguments});
  return int32_t(table.size()) - 1;
}

int32_t add_type_test(const char* name, Entry fn, uint8_t type) {
  int32_t at = add_entry(name, fn, 1, true);
  table[size_t(at)].tested_type = type;
  return at;
}

Cell make(const Cell* spec_in, const Cell* body_in, uint8_t return_type) {
  Cell body = from_head(body_in);
  const Cell* name = length_of(&body) > 0 ? cell_at(&body, 0) : nullptr;
  if (!name || !name->is(T_WORD)) fire(err::script::BAD_FUNC_DEF, &body);
  std::string spelling = symbol::get_c_string(word_cell::symbol(name));
  int32_t entry = place_of(spelling);
  Cell spec = from_head(spec_in);
  int count = 0;
  for (int32_t i = 0; i < length_of(&spec); i++) count += cell_at(&spec, i)->is(T_WORD);
  if (entry < 0 || table[size_t(entry)].arg_count != count) {
    Cell word = *name;
    fire(err::script::BAD_FUNC_DEF, &word);
  }
  NodeRef more_node = new_more_block();
  NodeRef ctx = context::make_from_spec(&spec, true, false, 0, 0);
  Cell r{T_ROUTINE | BUILT_IN | uint32_t(count & 31) << ARG_COUNT_SHIFT, ctx,
         series_cell::node(&spec), more_node};
  context::record_of(ctx)[1] = r;
  *function::more(&r, function::MORE_BODY) = body;
  *function::more(&r, function::MORE_ENTRY) = values::integer(entry);
  *function::more(&r, function::MORE_METHOD) = values::integer(return_type);
  return r;
}

int arg_count(const Cell* r) { return int(r->header >> ARG_COUNT_SHIFT) & 31; }

void exec(const Cell* r) {
  Entry fn = table[size_t(cell::get_int(function::more(r, function::MORE_ENTRY)))].fn;
  Cell* args[32];
  for (int i = 0; i < arg_count(r); i++) args[i] = stack::arguments + i;
  const Cell* result;
  // Below the routine, running out of C++ memory is the language's error.
  try {
    result = fn(args);
  } catch (const std::bad_alloc&) {
    fire(err::internal::NO_MEMORY);
  }
  Cell value = result ? *result : values::unset;
  stack::set_last(&value);
}

namespace {
// The table entry a routine names; null for none.
const Bound* bound_of(const Cell* r) {
  const Cell* entry = function::read_more(r, function::MORE_ENTRY);
  if (!entry->is(T_INTEGER)) return nullptr;
  int32_t at = cell::get_int(entry);
  return at >= 0 && size_t(at) < table.size() ? &table[size_t(at)] : nullptr;
}
}  // namespace

bool keeps_to_arguments(const Cell* r) {
  const Bound* b = bound_of(r);
  return b && b->keeps_to_arguments;
}

int tested_type(const Cell* r) {
  const Bound* b = bound_of(r);
  return b ? b->tested_type : -1;
}

}  // namespace routine
}  // namespace zol
