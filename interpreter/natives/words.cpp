// The natives that read and write words (get, set, value?, unset, bind, in,
// context?, construct), look at types (type?, as), build blocks by evaluation
// (reduce, compose, new-line, new-line?) and print (print, prin).
#include <string>

#include "runtime/text/printers.h"
#include "runtime/core/actions.h"
#include "interpreter/interpreter.h"
#include "interpreter/natives/natives_internal.h"
#include "runtime/core/stack.h"
#include "runtime/core/context.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/simple_io.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/datatypes/word.h"
#include "runtime/core/error.h"
#include "runtime/core/exits.h"
#include "runtime/core/ownership.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"

namespace zol::natives {
namespace {

// Counts every type code from T_PATH to T_GET_PATH inclusive as a path, so it depends on those
// codes being contiguous.
bool is_any_path(uint8_t t) { return t >= T_PATH && t <= T_GET_PATH; }
bool is_any_string(uint8_t t) {
  return t == T_STRING || t == T_FILE || t == T_URL || t == T_TAG || t == T_EMAIL || t == T_REF;
}
bool is_block_like(uint8_t t) { return t == T_BLOCK || t == T_PAREN || is_any_path(t); }
bool is_callable(uint8_t t) {
  return t == T_FUNCTION || t == T_NATIVE || t == T_ACTION || t == T_OP || t == T_ROUTINE;
}

// Indexes from the start of the buffer, not from the series head, and checks no bounds, so callers
// add the head themselves.
Cell* cell_at(const Cell& blk, int32_t i) { return block::buffer(&blk)->cells() + i; }
// A negative head is clamped to 0.
int32_t head_of(const Cell& blk) { return series_cell::head(&blk) < 0 ? 0 : series_cell::head(&blk); }
// The buffer length, with the head not subtracted: a series holds end_of minus head_of values.
int32_t end_of(const Cell& blk) { return int32_t(block::buffer(&blk)->length()); }

// Follows a path from its first word's value, step by step through each value's
// eval-path action, setting the last step to `value` when one is given.
Cell path_value(const Cell& path, Cell* value) {
  int32_t head = head_of(path), end = end_of(path);
  // A path with no values left after its head cannot be followed, so it fires EMPTY_PATH.
  if (head >= end) fire(err::script::EMPTY_PATH, &path);
  Cell first = *cell_at(path, head);
  if (!first.is(T_WORD)) fire(err::script::WORD_FIRST, &path);
  // A one-word path acts like the plain word: setting answers the value given, getting answers the
  // word's value.
  if (head + 1 == end) {
    if (value) context::set(&first, value);
    return value ? *value : *context::get(&first);
  }
  // The running value lives in one stack slot that each step overwrites; resetting stack::top to
  // that slot at the end pops it.
  Cell* parent = stack::push(context::get(&first));
  for (int32_t i = head + 1; i < end; i++) {
    Cell element = *cell_at(path, i);
    // A get-word step is replaced by its value, so a/:b selects with whatever b holds.
    if (element.is(T_GET_WORD)) element = *context::get(&element);
    bool last = i + 1 == end;
    Cell p = path;
    // Only the last step gets `value`, so the earlier steps only read. The last argument is the
    // step's place after the first word: for a/b/c, b is 1 and c is 2. A null answer means the
    // step is invalid, and the error names the copy `p` given to the action.
    Cell* r = actions::eval_path_typed(parent, &element, last ? value : nullptr, &p, i - head);
    if (!r) fire(err::script::INVALID_PATH, &p, &element);
    *parent = *r;
  }
  Cell result = *parent;
  stack::top = parent;
  return result;
}

// --- the multi-word assignment ----------------------------------------------------------

void set_words(const Cell& words, const Cell& value, bool any, bool only, bool some) {
  int32_t n = end_of(words) - head_of(words);
  // A block-like value gives each word its own element; with /only, every word gets the whole
  // value.
  bool spread = block::is_any_block(value.type()) && !only;
  // The first pass checks every word's type before any is set, so a bad word leaves all of them
  // unchanged.
  for (int32_t i = 0; i < n; i++) {
    Cell w = *cell_at(words, head_of(words) + i);
    uint8_t t = w.type();
    if (t != T_WORD && t != T_SET_WORD && t != T_LIT_WORD && t != T_GET_WORD)
      fire(err::script::INVALID_ARG, &w);
    // The unset check applies only when elements are spread and /any is not used.
    if (!spread || any) continue;
    int32_t at = head_of(value) + i;
    if (at < end_of(value) && cell_at(value, at)->is(T_UNSET))
      fire(err::script::NEED_VALUE, &w);
  }
  for (int32_t i = 0; i < n; i++) {
    Cell w = *cell_at(words, head_of(words) + i);
    int32_t at = head_of(value) + i;
    // With set [a b c] [1 2], a gets 1, b gets 2 and c gets none. With /some, c is skipped and
    // keeps its old value.
    Cell v = !spread ? value : at < end_of(value) ? *cell_at(value, at) : values::none;
    if (some && v.is(T_NONE)) continue;
    context::set(&w, &v);
  }
}

// --- reduce and compose -----------------------------------------------------------------

// Where the values of reduce and compose go: a new block (fresh: they are added
// directly), or the /into target, appended when it is block-like, else inserted at
// its position, through the series actions, so that a hash! indexes them and an
// owner hears of the edit.
struct Output {
  Cell* target;
  bool append;
  // fresh: the target is a block the caller has just made, so values go in with a direct append
  // rather than through the series actions.
  bool fresh;

  void add(const Cell* value, bool only) {
    Cell v = *value;
    // Each added value loses its new-line marker, so output does not keep the source's line
    // breaks.
    cell::set_new_line(&v, false);
    if (fresh) {
      block::append(target, &v);
    } else if (append) {
      Cell at = *target;   // append moves the head it is given; the result keeps its own
      actions::append_typed(&at, &v, -1, only, 1);
    } else {
      actions::insert_typed(target, &v, -1, only, 1);
    }
  }
};

// `into` is the /into argument, nullptr without it.
Output output_into(Cell* result, const Cell* into) {
  // Without /into, the values go into the block the caller made in `result`.
  if (!into) return {result, true, true};
  *result = *into;
  // With /into, `result` becomes a copy of the target cell. Block-like and hash! targets are
  // appended to; any other type gets the values inserted at its position.
  return {result, is_block_like(result->type()) || result->is(T_HASH), false};
}

void reduce_block(const Cell& source, Output& out, int32_t from = -1) {
  // Each step starts with stack::top reset to `scratch`, so step results do not pile up. eval_next
  // answers the position after the expression it evaluated.
  Cell* scratch = stack::top;
  for (int32_t pos = from < 0 ? head_of(source) : from; pos < end_of(source);) {
    stack::top = scratch;
    pos = interpreter::eval_next(&source, pos);
    // When an exit is pending, it stops at once, and the values already added stay in the output.
    if (exits::pending) return;
    Cell v = *stack::top_value();
    stack::top = scratch;
    // Added with only set, so a block result goes in as one value rather than spliced.
    out.add(&v, true);
  }
}

// A paren's value as compose puts it: unset is dropped, a block spliced (but with
// /only).
void add_composed(const Cell& r, Output& out, bool only) {
  if (r.is(T_UNSET)) return;
  if (only || !r.is(T_BLOCK)) {
    out.add(&r, true);
    return;
  }
  for (int32_t j = head_of(r); j < end_of(r); j++) {
    Cell e = *cell_at(r, j);
    out.add(&e, true);
  }
}

void compose_block(const Cell& source, Output& out, bool deep, bool only, int32_t from = -1) {
  for (int32_t i = from < 0 ? head_of(source) : from; i < end_of(source); i++) {
    Cell v = *cell_at(source, i);
    // With deep, a nested block is composed into a new block sized to its length and added as one
    // value. Without deep it falls to the last branch and is added unchanged.
    if (v.is(T_BLOCK) && deep) {
      Cell nested;
      block::make_at(&nested, end_of(v) - head_of(v));
      Output inner{&nested, true, true};
      compose_block(v, inner, true, only);
      out.add(&nested, true);
    } else if (v.is(T_PAREN)) {
      // An empty paren adds nothing.
      if (end_of(v) <= head_of(v)) continue;
      Cell body = v;
      // Replacing the header's low byte (the type) makes the paren a block, so do_block evaluates
      // it.
      body.header = (body.header & ~0xFFu) | T_BLOCK;
      add_composed(interpreter::do_block(&body), out, only);
    } else {
      out.add(&v, true);
    }
  }
}

// --- print --------------------------------------------------------------------------------

// Held by the root block, which pins it.
NodeRef print_buffer = 0;
constexpr int32_t PRINT_BUFFER_CELLS = 32;

// A block cell on the shared print buffer, with head 0.
Cell print_block() { return Cell{T_BLOCK, 0, print_buffer, 0}; }

// Forms the reduced values as print shows them: a space after each value but the
// last, except after text that ends a line.
Cell form_values(const Cell& values_block, int32_t from) {
  Cell text;
  string::make_at(&text, 64);
  for (int32_t i = from; i < end_of(values_block); i++) {
    Cell v = *cell_at(values_block, i);
    if (i > from) {
      // The last character is found by converting the whole text formed so far, once for each
      // value after the first.
      std::string so_far = string::to_utf8(&text);
      char last = so_far.empty() ? 0 : so_far.back();
      // The values "x" and 2 form "x 2". A value whose text ends in a tab, newline or return is
      // followed directly, with no space.
      if (last != '\t' && last != '\n' && last != '\r') string::concatenate_literal(&text, " ");
    }
    actions::form_typed(&v, &text, nullptr, 1 << 30);
  }
  return text;
}

void print_value(NativeCall call, bool new_line) {
  Cell value = *call.arg(0);
  Cell text;
  if (value.is(T_BLOCK)) {
    Cell buffer = print_block();
    // The buffer's current end. A print run while this block is reduced appends after these
    // values, and its Restore trims back only to its own start.
    int32_t from = end_of(buffer);
    Output out{&buffer, true, true};
    // Whatever ends the reduction, the buffer loses what it added.
    struct Restore {
      NodeRef node;
      int32_t from;
      ~Restore() {
        SeriesBuffer* b = memory::buffer_of(node);
        // Sets the tail back to `from` cells past the offset. This destructor also runs when the
        // scope is left by an exception.
        b->set_tail(b->offset + uint32_t(from) * sizeof(Cell));
      }
    } restore{print_buffer, from};
    reduce_block(value, out);
    // With an exit pending, nothing is printed and no result is set.
    if (exits::pending) return;
    text = form_values(buffer, from);
  } else if (value.is(T_STRING)) {
    // A string is printed as it is, not formed.
    text = value;
  } else {
    text = actions::form_to_string(&value);
  }
  printers::run(&text, new_line);
  // Text standard output refused (a full disk, the pipe's reader gone) is not
  // lost silently: the script can catch the error, or ends on it.
  simple_io::check_standard_output();
  call.result(values::unset);
}

// The value that owns a context: the object, or the function.
Cell owner_of_context(NodeRef ctx) { return context::record_of(ctx)[1]; }

// Functions and routines give their function context; objects, errors and ports their object
// context; any other value is read as a word and gives the context it is bound to.
NodeRef context_named(const Cell& c) {
  if (c.is(T_FUNCTION) || c.is(T_ROUTINE)) return function::context_of(&c);
  if (c.is(T_OBJECT) || c.is(T_ERROR) || c.is(T_PORT)) return object::context_of(&c);
  return word_cell::context(&c);
}

}  // namespace

NodeRef init() {
  print_buffer = memory::alloc_cells(PRINT_BUFFER_CELLS);
  return print_buffer;
}

void get(NativeCall call) {
  Cell target = *call.arg(0);
  if (is_any_path(target.type())) {
    call.result(path_value(target, nullptr));
  } else if (target.is(T_OBJECT)) {
    // An object answers its values_ reflection rather than one word's value.
    call.result(*object::reflect(&target, words::values_));
  } else {
    Cell v = *context::get(&target);
    // Only this word branch checks for unset without /any; the path and object branches answer
    // what they find.
    if (!call.used(GET_ANY) && v.is(T_UNSET)) fire(err::script::NO_VALUE, &target);
    call.result(v);
  }
}

void set(NativeCall call) {
  Cell target = *call.arg(0);
  Cell value = *call.arg(1);
  bool any = call.used(SET_ANY), only = call.used(SET_ONLY), some = call.used(SET_SOME);
  // This check comes before the dispatch, so an unset value fires without /any for every target
  // kind, blocks included.
  if (!any && value.is(T_UNSET)) fire(err::script::NEED_VALUE, &target);
  if (target.is(T_BLOCK)) {
    set_words(target, value, any, only, some);
  } else if (is_any_path(target.type())) {
    path_value(target, &value);
  } else if (target.is(T_OBJECT)) {
    object::set_many(&target, &value, any, only, some);
  } else {
    context::set(&target, &value);
  }
  // The answer is always the value given, whatever the target kind.
  call.result(value);
}

void value_q(NativeCall call) {
  Cell v = *call.arg(0);
  if (v.is(T_WORD) || v.is(T_SET_WORD) || v.is(T_LIT_WORD) || v.is(T_GET_WORD)) {
    NodeRef ctx = word_cell::context(&v);
    // Answers false when the word is unbound, or when its index is unresolved and its symbol is
    // not in the context.
    if (!ctx || (word_cell::index(&v) < 0 && context::find_word(ctx, word_cell::symbol(&v), true) < 0)) {
      call.result(values::logic(false));
      return;
    }
    // Resolving the index changes only the local copy `v`, not the argument cell.
    if (word_cell::index(&v) < 0) context::bind_word(ctx, &v);
    v = *context::get(&v);
  }
  call.result(values::logic(!v.is(T_UNSET)));
}

void unset(NativeCall call) {
  Cell target = *call.arg(0);
  if (target.is(T_WORD)) {
    context::set(&target, &values::unset);
  } else {
    // In a block, only plain words are unset; any other value is skipped without error.
    for (int32_t i = head_of(target); i < end_of(target); i++) {
      Cell w = *cell_at(target, i);
      if (w.is(T_WORD)) context::set(&w, &values::unset);
    }
  }
  call.result(values::unset);
}

void bind(NativeCall call) {
  Cell target = *call.arg(0);
  NodeRef ctx = context_named(*call.arg(1));
  // A non-block target is bound as one word, and the bound word is answered.
  if (!target.is(T_BLOCK)) {
    context::bind_word(ctx, &target);
    call.result(target);
    return;
  }
  // With /copy the binding goes to a clone, so the block given keeps its own binding.
  if (call.used(BIND_COPY)) target = *block::clone(&target, true, false);
  context::bind(&target, ctx, false);
  call.result(target);
}

void in(NativeCall call) {
  NodeRef ctx = context_named(*call.arg(0));
  Cell w = *call.arg(1);
  // A word whose symbol is not in the context answers none.
  if (context::find_word(ctx, word_cell::symbol(&w), true) < 0) {
    call.result(values::none);
    return;
  }
  // A refinement becomes a word, so /x is answered as x bound to the context.
  if (w.is(T_REFINEMENT)) w.header = (w.header & ~0xFFu) | T_WORD;
  context::bind_word(ctx, &w);
  call.result(w);
}

void context_q(NativeCall call) {
  Cell w = *call.arg(0);
  NodeRef ctx = word_cell::context(&w);
  // An unbound word answers none.
  call.result(ctx ? owner_of_context(ctx) : values::none);
}

void construct(NativeCall call) {
  Cell spec = *call.arg(0);
  call.result(object::construct(&spec, call.refinement_arg(CONSTRUCT_WITH),
                                call.used(CONSTRUCT_ONLY)));
}

void type_q(NativeCall call) {
  uint8_t t = call.arg(0)->type();
  // Without /word, the answer is the datatype value; with it, the type's name as a global word.
  if (!call.used(TYPE_Q_WORD)) return call.result(values::of_datatype(t));
  call.result(word::make_global(datatype::info(t).word_symbol));
}

void as(NativeCall call) {
  Cell type = *call.arg(0);
  Cell spec = *call.arg(1);
  // The type may be given as a datatype value, or by an example value of that type.
  uint8_t to = type.is(T_DATATYPE) ? uint8_t(type.w1) : type.type();
  uint8_t from = spec.type();
  bool related = (is_block_like(to) && is_block_like(from)) ||
                 (is_any_string(to) && is_any_string(from));
  if (!related) {
    Cell a = values::of_datatype(to), b = values::of_datatype(from);
    fire(err::script::NOT_RELATED, &a, &b);
  }
  // Only the type byte changes: the head and buffer stay, so the answer shares the series given.
  // For example, as paren! on a block gives a paren over the same cells.
  spec.header = (spec.header & ~0xFFu) | to;
  call.result(spec);
}

void reduce(NativeCall call) {
  Cell value = *call.arg(0);
  Cell* into = call.refinement_arg(REDUCE_INTO);
  // The result slot is pushed holding none, so it lives on the stack while the values are added.
  Cell* result = stack::push(&values::none);
  if (value.is(T_BLOCK)) {
    if (!into) block::make_at(result, end_of(value) - head_of(value));
    Output out = output_into(result, into);
    reduce_block(value, out);
    if (exits::pending) return;
  } else if (is_callable(value.type())) {
    *result = value;
  } else {
    // Any other value is evaluated by running it as the only value of a one-cell block.
    Cell code;
    block::make_at(&code, 1);
    block::append(&code, &value);
    Cell v = interpreter::do_block(&code);
    if (!into) {
      *result = v;
    } else {
      Output out = output_into(result, into);
      out.add(&v, true);
    }
  }
  call.result(*result);
}

void compose(NativeCall call) {
  Cell value = *call.arg(0);
  Cell* into = call.refinement_arg(COMPOSE_INTO);
  // Only blocks are composed; any other type fires EXPECT_VAL.
  if (!value.is(T_BLOCK)) {
    Cell got = values::of_datatype(value.type()), want = values::of_datatype(T_BLOCK);
    fire(err::script::EXPECT_VAL, &got, &want);
  }
  Cell* result = stack::push(&values::none);
  if (!into) block::make_at(result, end_of(value) - head_of(value));
  Output out = output_into(result, into);
  compose_block(value, out, call.used(COMPOSE_DEEP), call.used(COMPOSE_ONLY));
  call.result(*result);
}

// Continues a reduction from `pos` into a fresh `result`, adding `made` first when it is given.
void reduce_from(const Cell& block, int32_t pos, Cell* result, const Cell* made) {
  Output out{result, true, true};
  if (made) out.add(made, true);
  reduce_block(block, out, pos);
}

// Composes from `pos` into a fresh `result`, without deep or only.
void compose_from(const Cell& block, int32_t pos, Cell* result) {
  Output out{result, true, true};
  compose_block(block, out, false, false, pos);
}

// Adds one paren value as compose would: unset dropped, a block spliced.
void compose_value(const Cell& value, Cell* result) {
  Output out{result, true, true};
  add_composed(value, out, false);
}

void new_line(NativeCall call) {
  Cell position = *call.arg(0);
  bool on = logic::get(call.arg(1));
  Cell* skip = call.refinement_arg(NEW_LINE_SKIP);
  int32_t size = 1;
  // /skip must be a positive count, or it fires OUT_OF_RANGE.
  if (skip) {
    size = cell::get_int(skip);
    if (size <= 0) fire(err::script::OUT_OF_RANGE, skip);
  }
  int32_t from = head_of(position), end = end_of(position);
  // Without /all or /skip only the cell at the head is changed, and none at the tail; /skip alone
  // covers the whole rest of the series.
  if (!call.used(NEW_LINE_ALL) && !skip) end = from < end ? from + 1 : end;
  for (int32_t i = from; i < end; i++) {
    // With /skip 2 over five values, on marks the 1st, 3rd and 5th and clears the 2nd and 4th; off
    // inverts this.
    bool marker = skip ? ((i - from) % size == 0) == on : on;
    cell::set_new_line(cell_at(position, i), marker);
  }
  call.result(position);
}

void new_line_q(NativeCall call) {
  Cell position = *call.arg(0);
  bool at_tail = head_of(position) >= end_of(position);
  // At the tail there is no cell to read, so the answer is false.
  call.result(values::logic(!at_tail && cell::new_line(cell_at(position, head_of(position)))));
}

// print ends its output with a new line; prin does not.
void print(NativeCall call) { print_value(call, true); }
void prin(NativeCall call) { print_value(call, false); }

}  // namespace zol::natives
