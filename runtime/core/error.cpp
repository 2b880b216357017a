// fire(), error! values and the error report (see error.h).
//
// The catalogue is the library's: `system/catalog/errors` holds one object per
// category, in category order, whose words are `code`, `type` (the category's
// title) and then one word per id holding its message template. The runtime keeps
// the nodes of the errors object, the error prototype (`system/standard/error`)
// and the state object (`system/state`) and reads them by index. Before the
// bootstrap text has run there is no catalogue: errors then carry their code alone
// and their context is made from the field names.
#include "runtime/core/error.h"

#include <cstring>
#include <string>

#include "runtime/base/system.h"
#include "runtime/collector/collector.h"
#include "runtime/core/action_types.h"
#include "runtime/core/actions.h"
#include "runtime/core/callback.h"
#include "runtime/core/context.h"
#include "runtime/core/datatype.h"
#include "runtime/core/source_lines.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/strbuf/strbuf.h"
#include "runtime/datatypes/word.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"
#include "runtime/memory/memory.h"
#include "runtime/text/mold.h"

namespace zol {
namespace error {

Cell in_flight[IN_FLIGHT_CELLS] = {};
Cell* const last_args = in_flight;

namespace {

const char* const FIELD_NAMES[FIELD_COUNT] = {"code", "type", "id",    "arg1",  "arg2",
                                              "arg3", "near", "where", "stack", "files"};
// A report stays a few lines whatever it carries: an argument is cut at one line
// of an 80-column console, the near and files fields at half of one.
constexpr int ARGUMENT_LIMIT = 80;
constexpr int NEAR_LIMIT = 40;
// The cells a stack trace block starts with: a few frames' names and positions.
constexpr int STACK_CAPACITY = 20;

// The system's objects, as context nodes (0 until bind_system).
NodeRef errors = 0;
NodeRef prototype = 0;
NodeRef state = 0;
// The one no-memory error, made with the catalogue: raising and settling it must
// allocate nothing, since the memory it would take is what ran out. Each raise
// that settles it writes its fields anew.
NodeRef no_memory_error = 0;
constexpr int NO_MEMORY_CODE = err::Id(err::internal::NO_MEMORY).code();

// Numbers the errors on their way, so that settling an older one does not take the
// fields of a newer one.
uint32_t in_flight_number = 0;

void mark_system() {
  for (NodeRef ctx : {errors, prototype, state, no_memory_error})
    if (ctx) collector::mark_context(ctx);
}

collector::Cells in_flight_cells() { return {in_flight, in_flight + IN_FLIGHT_CELLS}; }

uint32_t sym(uint32_t known) { return symbol::resolve(known); }
uint32_t resolved(const Cell* word) { return symbol::resolve(word_cell::symbol(word)); }

int32_t count_of(NodeRef ctx) { return int32_t(context::get_words(ctx)->length()); }

// The object a word of the system holds, or 0.
NodeRef object_in(NodeRef ctx, uint32_t known) {
  int32_t i = ctx ? context::find_word(ctx, known, true) : -1;
  if (i < 0) return 0;
  Cell v = *context::value_at(ctx, word_cell::index(context::get_word(ctx, i)));
  return v.is(T_OBJECT) ? v.w1 : 0;
}

NodeRef category_object(int category) {
  if (!errors || category < 0 || category >= count_of(errors)) return 0;
  Cell v = *context::value_at(errors, category);
  return v.is(T_OBJECT) ? v.w1 : 0;
}

Cell word_of(NodeRef ctx, int32_t index) {
  if (!ctx || index < 0 || index >= count_of(ctx)) return values::none;
  Cell w = *context::get_word(ctx, index);
  w.header = T_WORD;
  return w;
}

// The prototype made from the field names alone, for errors raised before the
// system object exists.
NodeRef bare_prototype() {
  Cell obj = object::make_empty(FIELD_COUNT);
  for (const char* name : FIELD_NAMES) {
    Cell w = word::make_global(symbol::make(name));
    context::put(obj.w1, &w, &values::none);
  }
  return obj.w1;
}

// A new error: the prototype's values in a context of its own that shares the
// prototype's words (errors never gain words).
Cell new_error() {
  if (!prototype) prototype = bare_prototype();
  Cell obj{T_ERROR, context::create_sharing_words(prototype), ERROR_CLASS, 0};
  object::refresh(&obj);
  return obj;
}

void set_field(const Cell* error, int index, const Cell* value) {
  *context::value_at(error->w1, index) = *value;
}

// The index of a word among an object's words (ignoring case), -1 when absent.
int32_t index_in(NodeRef ctx, const Cell* word) {
  if (!ctx || !word::any_word(word->type())) return -1;
  int32_t i = context::find_word(ctx, word_cell::symbol(word), true);
  return i < 0 ? -1 : word_cell::index(context::get_word(ctx, i));
}

// The error's fields, in the order of Field.
Cell* fields_of(const Cell* error) { return context::value_at(error->w1, 0); }

void set_code(const Cell* error, int category, int id) {
  Cell* fields = fields_of(error);
  fields[F_CODE] = values::integer(category * 100 + id - 2);
  fields[F_TYPE] = word_of(errors, category);
  fields[F_ID] = word_of(category_object(category), id);
}

// A catalogue entry named by a category word and an id word: the category's index
// in the catalogue and the id's in the category object (index_in's answers), -1 for
// one that is not there.
struct Entry {
  int32_t category = -1;
  int32_t id = -1;
};

// Where each pair of words was last found, by their symbols: cause-error makes an
// error of an entry so named at every raise. A place holds while the catalogue is
// the same object and the words at its two places (the category object found there
// now) still have those symbols: words only ever join an object after its last.
struct EntryPlace {
  NodeRef catalogue = 0;
  uint32_t type = 0, id = 0;
  int32_t type_at = 0, id_at = 0;   // the words' places in their objects
};
constexpr int ENTRY_PLACE_BITS = 6;
EntryPlace entry_places[1 << ENTRY_PLACE_BITS];

// The place of the word with this exact symbol among an object's words, or -1.
int32_t place_of(NodeRef ctx, uint32_t symbol, int32_t at) {
  const SeriesBuffer& words = *context::get_words(ctx);
  return at < int32_t(words.length()) && word_cell::symbol(words.cells() + at) == symbol ? at : -1;
}

Entry entry_of(const Cell* type, const Cell* id) {
  Entry found;
  if (!errors || !word::any_word(type->type()) || !word::any_word(id->type())) {
    found.category = index_in(errors, type);
    if (found.category >= 0) found.id = index_in(category_object(found.category), id);
    return found;
  }
  uint32_t t = word_cell::symbol(type), i = word_cell::symbol(id);
  EntryPlace& place = entry_places[((t * 0x9E3779B1u) ^ i) * 0x9E3779B1u >> (32 - ENTRY_PLACE_BITS)];
  if (place.catalogue == errors && place.type == t && place.id == i &&
      place_of(errors, t, place.type_at) >= 0) {
    int32_t category = word_cell::index(context::get_word(errors, place.type_at));
    NodeRef object = category_object(category);
    if (object && place_of(object, i, place.id_at) >= 0)
      return Entry{category, word_cell::index(context::get_word(object, place.id_at))};
  }
  found.category = index_in(errors, type);
  NodeRef object = found.category < 0 ? 0 : category_object(found.category);
  found.id = index_in(object, id);
  if (found.id < 0) return found;
  int32_t type_at = context::find_word(errors, t, true);
  int32_t id_at = context::find_word(object, i, true);
  // Found through a case variant: the exact symbols are not at those places.
  if (place_of(errors, t, type_at) >= 0 && place_of(object, i, id_at) >= 0)
    place = EntryPlace{errors, t, i, type_at, id_at};
  return found;
}

// --- make -------------------------------------------------------------------------------

Cell spec_field_error(uint32_t known) { return word::make_global(known); }

[[noreturn]] void invalid_spec_field(uint32_t known) {
  Cell w = spec_field_error(known);
  fire(err::script::INVALID_SPEC_FIELD, &w);
}

// Settles code from the type and id words now in the error.
void code_from_words(const Cell* error) {
  int32_t category = index_in(errors, field(error, F_TYPE));
  if (category < 0) invalid_spec_field(words::type);
  int32_t id = index_in(category_object(category), field(error, F_ID));
  if (id < 2) invalid_spec_field(words::id);
  set_code(error, category, id);
}

void make_from_code(const Cell* error, const Cell* spec) {
  int32_t code = cell::get_int(spec);
  int32_t category = code / 100;
  if (code < 0 || category >= (errors ? count_of(errors) : 10))
    fire(err::script::OUT_OF_RANGE, spec);
  int32_t id = code % 100 + 2;
  if (id >= count_of(category_object(category))) fire(err::script::OUT_OF_RANGE, spec);
  set_code(error, category, id);
}

void make_from_block(const Cell* error, const Cell* spec_in) {
  Cell spec = *spec_in;
  int32_t length = block::length(&spec);
  Cell first = length > 0 ? *block::cell_at(&spec, series_cell::head(&spec)) : values::none;
  if (first.is(T_SET_WORD)) {
    context::bind(&spec, error->w1, false);
    interpreter::do_block_hook(&spec);
    return code_from_words(error);
  }
  if (!first.is(T_WORD)) fire(err::internal::INVALID_ERROR, &first);
  if (index_in(errors, &first) < 0) invalid_spec_field(words::type);
  Cell second = length > 1 ? *block::cell_at(&spec, series_cell::head(&spec) + 1) : values::none;
  if (!second.is(T_WORD)) fire(err::script::INVALID_ARG, &second);
  Entry entry = entry_of(&first, &second);
  if (entry.id < 2) invalid_spec_field(words::id);
  set_code(error, entry.category, entry.id);
}

Cell* make(Cell* proto, Cell* spec, int) {
  if (spec->is(T_STRING)) {
    Cell e = create(err::user::MESSAGE, spec, nullptr, nullptr);
    *proto = e;
    return proto;
  }
  Cell* slot = stack::push(&values::none);
  *slot = new_error();
  Cell error = *slot;
  if (spec->is(T_INTEGER)) make_from_code(&error, spec);
  else if (spec->is(T_BLOCK)) make_from_block(&error, spec);
  else {
    Cell type = values::of_datatype(T_ERROR);
    fire(err::script::BAD_MAKE_ARG, &type, spec);
  }
  *proto = error;
  stack::top = slot;
  return proto;
}

// --- the report -------------------------------------------------------------------------

void append(Cell* buffer, const char* text) { string::concatenate_literal(buffer, text); }

// Appends at most `limit` characters of a value's mold (or form).
void append_limited(Cell* buffer, const Cell* value, bool formed, bool only_flat, int limit) {
  Cell text;
  string::make_at(&text, 16);
  Cell part = values::integer(limit);
  if (formed) actions::form_typed(value, &text, &part, limit);
  else
    actions::mold_typed(value, &text, {.only = only_flat, .flat = only_flat, .part = &part}, limit);
  string::truncate(memory::buffer_of(series_cell::node(&text)), uint32_t(limit));
  string::concatenate(buffer, &text, -1, 0, true, string::CONCAT_APPEND);
}

struct Message {
  NodeRef category;   // the category object
  Cell template_;     // a string or a block
};

// The category and template the error names, or the internal invalid-error entry
// (with the bad value moved into arg1) when it names none.
Message message_of(const Cell* error) {
  Cell type = *field(error, F_TYPE), id = *field(error, F_ID);
  int32_t c = index_in(errors, &type);
  NodeRef category = c < 0 ? 0 : category_object(c);
  int32_t t = index_in(category, &id);
  Cell tmpl = t < 0 ? values::none : *context::value_at(category, t);
  if (tmpl.is(T_WORD)) {
    int32_t f = index_in(error->w1, &tmpl);
    tmpl = f < 0 ? values::none : *field(error, f);
  }
  if (category && (tmpl.is(T_STRING) || tmpl.is(T_BLOCK))) return {category, tmpl};
  Cell bad = category ? id : type;
  set_field(error, F_ARG1, &bad);
  constexpr err::Id invalid = err::internal::INVALID_ERROR;
  NodeRef internal = category_object(invalid.category);
  set_code(error, invalid.category, invalid.id);
  Cell fallback = internal ? *context::value_at(internal, invalid.id) : values::none;
  return {internal, fallback};
}

// The value of the error's field a template's word names (none for another word).
Cell argument_of(const Cell* error, const Cell* word) {
  int32_t f = index_in(error->w1, word);
  return f < 0 ? values::none : *field(error, f);
}

// Whether every argument a part of a template names has a value: an optional part
// (a block inside the template) is shown only then.
bool arguments_given(const Cell* error, const Cell* part) {
  Cell words = *part;
  int32_t head = series_cell::head(&words);
  for (int32_t i = 0; i < block::length(&words); i++) {
    Cell w = *block::cell_at(&words, head + i);
    if ((w.is(T_WORD) || w.is(T_GET_WORD)) && argument_of(error, &w).is(T_NONE)) return false;
  }
  return true;
}

// The parts of a block template, one space between two; `any` tells whether
// something was written before them. Optional parts hold no optional parts of
// their own (a catalogue edited into a block that holds itself stays a report).
bool append_parts(Cell* buffer, const Cell* error, const Cell* tmpl, bool formed, bool any,
                  bool optional = false) {
  int32_t head = series_cell::head(tmpl);
  for (int32_t i = 0; i < block::length(tmpl); i++) {
    Cell part = *block::cell_at(tmpl, head + i);
    if (part.is(T_BLOCK)) {
      if (!optional && arguments_given(error, &part))
        any = append_parts(buffer, error, &part, formed, any, true);
      continue;
    }
    if (any) append(buffer, " ");
    any = true;
    if (part.is(T_STRING)) {
      string::concatenate(buffer, &part, -1, 0, true, string::CONCAT_APPEND);
    } else if (part.is(T_WORD) || part.is(T_GET_WORD)) {
      Cell v = argument_of(error, &part);
      // A plain word in a template stands for text to show as it is (a name, a
      // phrase); a get-word shows the value as the user would write it.
      append_limited(buffer, &v, formed || part.is(T_WORD), false, ARGUMENT_LIMIT);
    }
  }
  return any;
}

void append_message(Cell* buffer, const Cell* error, const Message& m) {
  if (m.template_.is(T_STRING)) {
    string::concatenate(buffer, &m.template_, -1, 0, true, string::CONCAT_APPEND);
    return;
  }
  if (!m.template_.is(T_BLOCK)) return;
  append_parts(buffer, error, &m.template_, category_of(error) == err::SYNTAX, false);
}

// A field of system/state, or nullptr.
Cell* state_field(uint32_t known) {
  return state ? object::value_of(&context::record_of(state)[1], known) : nullptr;
}

int32_t stack_trace_depth() {
  Cell* v = state_field(words::stack_trace);
  return v && v->is(T_INTEGER) ? cell::get_int(v) : 0;
}

// A copy of the files being run (system/state/source-files), none when it names
// none.
Cell files_being_run() {
  Cell* v = state_field(words::source_files);
  if (!v || !v->is(T_BLOCK) || block::length(v) <= 0) return values::none;
  Cell files = *v;
  Cell copy = *block::clone(&files, false, false);
  stack::pop(1);
  return copy;
}

// Where the code near the error was loaded from, when a script's block holds it:
// " (line N of %file)".
void append_place(Cell* buffer, const Cell* near) {
  source_lines::Place place;
  if (!source_lines::place_of(near, &place)) return;
  append(buffer, " (line ");
  append(buffer, std::to_string(place.line).c_str());
  append(buffer, " of ");
  SeriesBuffer* b = memory::buffer_of(series_cell::node(buffer));
  for (char32_t c : place.file) b = string::append_char(b, uint32_t(c));
  append(buffer, ")");
}

// Where the global word of a call's name was last found among the global words, by
// the name's symbol. A list of calls is made at every error raised under a try/keep
// (a script runs under one), and its names repeat from error to error: the frames of
// the script's own functions and of the console that runs it. The global words keep
// their places (words are only added after the last), so a place found once holds
// while the word there still has the symbol, and the lookup in the global words is
// spared.
struct NamePlace {
  uint32_t symbol = 0;
  uint32_t position = 0;
};
constexpr int NAME_PLACE_BITS = 8;
NamePlace name_places[1 << NAME_PLACE_BITS];

// The global word of a call's name (word::make_global's word); globals are the
// global words as the caller found them.
Cell call_name(uint32_t symbol, const SeriesBuffer* globals) {
  NamePlace& place = name_places[(symbol * 0x9E3779B1u) >> (32 - NAME_PLACE_BITS)];
  if (place.symbol == symbol && place.position < globals->length() &&
      word_cell::symbol(globals->cells() + place.position) == symbol && !word::startup)
    return globals->cells()[place.position];
  Cell w = word::make_global(symbol);
  int32_t found = context::find_word(context::global, symbol, false);
  if (found >= 0) place = NamePlace{symbol, uint32_t(found)};
  return w;
}

// The calls above a frame position, innermost first.
void calls_from(int32_t position, int32_t depth, Cell* out) {
  block::make_at(out, STACK_CAPACITY);
  int32_t used = 0;
  for (int32_t i = position; i > 0 && used < depth * STACK_CAPACITY; i--) {
    const stack::Frame* f = stack::frame_base + (i - 1);
    uint32_t s = stack::frame_symbol(f);
    if (!s || s == stack::body_symbol || s == stack::anon_symbol) continue;
    // Read again after each word made: adding one may move the global words.
    Cell w = call_name(s, context::get_words(context::global));
    block::append(out, &w);
    used++;
  }
}

int form(const Cell* error_in, Cell* buffer, const Cell*, int limit) {
  Cell settled = *error_in;
  settle(&settled);
  const Cell* error = &settled;
  Message m = message_of(error);
  append(buffer, "*** ");
  Cell title = m.category ? *context::value_at(m.category, 1) : values::none;
  if (title.is(T_STRING)) string::concatenate(buffer, &title, -1, 0, true, string::CONCAT_APPEND);
  append(buffer, ": ");
  append_message(buffer, error, m);
  append(buffer, "\n*** Where: ");
  Cell where = *field(error, F_WHERE);
  if (where.is(T_WORD)) actions::form_typed(&where, buffer, nullptr, limit);
  // A block holds the code that raised it (the preprocessor's directive), shown as
  // written.
  else if (where.is(T_BLOCK)) actions::mold_typed(&where, buffer, {.only = true, .flat = true}, limit);
  else if (where.is(T_STRING)) string::concatenate(buffer, &where, -1, 0, true, string::CONCAT_APPEND);
  else append(buffer, "???");
  append(buffer, "\n*** Near : ");
  Cell near = *field(error, F_NEAR);
  append_limited(buffer, &near, false, true, NEAR_LIMIT);
  if (int32_t depth = stack_trace_depth(); depth > 0) {
    Cell calls = *field(error, F_STACK);
    if (calls.is(T_INTEGER)) calls_from(cell::get_int(&calls), depth, &calls);
    if (calls.is(T_BLOCK)) {
      append(buffer, "\n*** Stack: ");
      actions::form_typed(&calls, buffer, nullptr, limit);
    }
  }
  Cell files = *field(error, F_FILES);
  if (files.is(T_BLOCK)) {
    append(buffer, "\n*** Files: ");
    append_limited(buffer, &files, false, true, NEAR_LIMIT);
    append_place(buffer, &near);
  }
  return limit - string::length(buffer);
}

int mold(const Cell* error_in, Cell* buffer, const MoldOptions& how, int limit) {
  Cell settled = *error_in;
  settle(&settled);
  const Cell* error = &settled;
  if (!how.only) {
    append(buffer, "make error! [");
    limit -= 13;
  }
  limit = object::serialize(error, buffer, how.deeper(), limit, true);
  if (!how.flat && how.indent > 0) limit = mold::indent(buffer, how.indent, limit);
  if (!how.only) {
    append(buffer, "]");
    limit--;
  }
  return limit;
}

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path) {
  settle(parent);
  // The call list is the error's own record: paths neither read nor replace it.
  if (word::any_word(element->type()) && resolved(element) == sym(words::stack_)) {
    Cell p = path ? *path : values::none;
    fire(err::script::INVALID_PATH_SET, &p);
  }
  return object::eval_path(parent, element, value, path);
}

int compare(const Cell* a, const Cell* b, int op) {
  if (!b->is(T_ERROR)) return COMPARE_NOT_COMPARABLE;
  Cell x = *a, y = *b;
  settle(&x);
  settle(&y);
  x.header = T_OBJECT;
  y.header = T_OBJECT;
  return object::compare(&x, &y, op);
}

}  // namespace

void init() {
  errors = prototype = state = no_memory_error = 0;
  for (NamePlace& place : name_places) place = NamePlace{};
  for (EntryPlace& place : entry_places) place = EntryPlace{};
  datatype::register_type(T_ERROR, T_OBJECT, "error!",
                          datatype::make_row(INHERIT, {slot_entry<A_MAKE>(make),
                                                       slot_entry<A_FORM>(form),
                                                       slot_entry<A_MOLD>(mold),
                                                       slot_entry<A_EVAL_PATH>(eval_path),
                                                       slot_entry<A_COMPARE>(compare),
                                                       {A_PUT, nullptr},
                                                       {A_MODIFY, nullptr}}));
  collector::keep(mark_system);
  collector::keep(in_flight_cells);
}

void bind_system() {
  Cell* system = context::global_value(words::system_);
  NodeRef sys = system && system->is(T_OBJECT) ? system->w1 : 0;
  errors = object_in(object_in(sys, words::catalog), words::errors);
  if (NodeRef standard = object_in(object_in(sys, words::standard), words::error_)) prototype = standard;
  state = object_in(sys, words::state);
  no_memory_error = 0;
  Cell reserved = new_error();
  set_code(&reserved, NO_MEMORY_CODE / 100, NO_MEMORY_CODE % 100 + 2);
  no_memory_error = reserved.w1;
}

Cell create(err::Id id, const Cell* arg1, const Cell* arg2, const Cell* arg3) {
  Cell pending = raised(id, arg1, arg2, arg3);
  settle(&pending);
  return pending;
}

namespace {

// A pending error of a code, its arguments, where it was raised and the frames
// around it waiting in `in_flight`.
Cell raised_code(uint32_t code, const Cell* arg1, const Cell* arg2, const Cell* arg3) {
  const Cell* args[3] = {arg1, arg2, arg3};
  for (int i = 0; i < 3; i++) in_flight[i] = args[i] ? *args[i] : values::none;
  in_flight[IN_FLIGHT_WHERE] = values::none;
  in_flight[IN_FLIGHT_NEAR] =
      stack::ready() && interpreter::near_position_hook ? interpreter::near_position_hook()
                                                       : values::none;
  in_flight[IN_FLIGHT_STACK] =
      stack::ready() ? values::integer(int32_t(stack::frame_top - stack::frame_base)) : values::none;
  in_flight[IN_FLIGHT_FILES] = values::none;
  in_flight_number = (in_flight_number + 1) & 0xFFFF;
  return Cell{T_ERROR | PENDING, 0, code | in_flight_number << 16, 0};
}

// The raised error, its error event delivered to a tracer.
Cell delivered(Cell e) {
  if (interpreter::error_raised_hook) interpreter::error_raised_hook(&e);
  return e;
}

[[noreturn]] void throw_raised(Cell e) {
  stack::signal_error(delivered(e));
  exits::throw_pending();
}

}  // namespace

Cell raised(err::Id id, const Cell* arg1, const Cell* arg2, const Cell* arg3) {
  return raised_code(uint32_t(id.code()), arg1, arg2, arg3);
}

void settle(Cell* error) {
  if (!is_pending(error)) return;
  int code = int(error->w2 & 0xFFFF);
  bool current = (error->w2 >> 16) == in_flight_number;
  Cell made;
  if (code == NO_MEMORY_CODE && no_memory_error) {
    made = Cell{T_ERROR, no_memory_error, ERROR_CLASS, 0};
    for (int i = F_ARG1; i <= F_FILES; i++) set_field(&made, i, &values::none);
  } else {
    made = new_error();
    set_code(&made, code / 100, code % 100 + 2);
  }
  if (current) {
    for (int i = 0; i < 3; i++) set_field(&made, F_ARG1 + i, &in_flight[i]);
    set_field(&made, F_NEAR, &in_flight[IN_FLIGHT_NEAR]);
    set_field(&made, F_WHERE, &in_flight[IN_FLIGHT_WHERE]);
    // A no-memory error kept no list of calls, only the frame position.
    set_field(&made, F_STACK, code == NO_MEMORY_CODE ? &values::none : &in_flight[IN_FLIGHT_STACK]);
    set_field(&made, F_FILES, &in_flight[IN_FLIGHT_FILES]);
  }
  *error = made;
}

Cell* field(const Cell* error, int index) {
  settle(const_cast<Cell*>(error));
  return context::value_at(error->w1, index);
}

int code_of(const Cell* error) {
  if (is_pending(error)) return int(error->w2 & 0xFFFF);
  Cell* code = field(error, F_CODE);
  return code->is(T_INTEGER) ? cell::get_int(code) : err::Id(err::internal::INVALID_ERROR).code();
}
int category_of(const Cell* error) { return code_of(error) / 100; }
int id_of(const Cell* error) { return code_of(error) % 100 + 2; }

// The where and stack of an error on its way are kept with it until it is settled.
Cell* slot_of(const Cell* error, int index, int in_flight_index) {
  return is_pending(error) ? &in_flight[in_flight_index] : field(error, index);
}

void set_where(const Cell* error, const Cell* value) {
  // No frame named a function: the report shows "???".
  bool nowhere = value->is(T_WORD) && word_cell::symbol(value) == stack::not_found_symbol;
  Cell* where = slot_of(error, F_WHERE, IN_FLIGHT_WHERE);
  if (where->is(T_NONE) && !nowhere) *where = *value;
}

namespace {

// The calls asked for the method whose copied code is near an error: the code
// near an error lies in the body of one of the innermost calls, and a capture
// deep in a recursion must not walk all of it.
constexpr int PLACED_CALLS = 32;

// Code near an error in a method that an object made from a prototype copied
// has no lines (the copy was made at run time): the same place in the body it
// was copied from stands for it, found through the methods running. The frames
// are still open: the error is on its way.
void place_in_origin(Cell* near) {
  if (!near->is(T_BLOCK) && !near->is(T_PAREN)) return;
  int calls = 0;
  for (const stack::Frame* f = stack::frame_top; f-- > stack::frame_base && calls < PLACED_CALLS;) {
    if (stack::frame_type(f) != stack::FT_FUNCTION || !f->function_context) continue;
    calls++;
    Cell fn = context::record_of(f->function_context)[1];
    if (!fn.is(T_FUNCTION)) continue;
    Cell spec = function::spec_of(&fn), original;
    if (!source_lines::original_body(&spec, &original)) continue;
    Cell body = *function::read_more(&fn, function::MORE_BODY);
    if (body.is(T_BLOCK) && series_cell::node(&body) != series_cell::node(&original) &&
        source_lines::to_original(&body, &original, near))
      return;
  }
}

}  // namespace

void set_stack(const Cell* error) {
  if (!error->is(T_ERROR)) return;
  Cell* stack = slot_of(error, F_STACK, IN_FLIGHT_STACK);
  if (!stack->is(T_INTEGER)) return;
  place_in_origin(slot_of(error, F_NEAR, IN_FLIGHT_NEAR));
  int32_t depth = stack_trace_depth();
  Cell calls;
  calls_from(cell::get_int(stack), depth > 0 ? depth : 1, &calls);
  *slot_of(error, F_STACK, IN_FLIGHT_STACK) = calls;
  set_files(error);
}

void set_files(const Cell* error) {
  // A raiser that placed the error in a file it was loading named the files.
  if (!slot_of(error, F_FILES, IN_FLIGHT_FILES)->is(T_NONE)) return;
  Cell files = files_being_run();
  if (files.is(T_BLOCK)) *slot_of(error, F_FILES, IN_FLIGHT_FILES) = files;
}

bool keeping = false;

// A no-memory error keeps no list of calls: the list is a new block.
void capture_stack(const Cell* error) {
  if (code_of(error) == NO_MEMORY_CODE) return;
  if (keeping || stack_trace_depth() > 0) set_stack(error);
  else set_files(error);
}

namespace {

// The spec of the function being called (the word of the nearest named frame);
// false when that word names no callable.
bool called_spec(Cell* spec) {
  Cell name = stack::find_function_frame();
  if (!name.is(T_WORD)) return false;
  NodeRef ctx = word_cell::context(&name) ? word_cell::context(&name) : context::global;
  int32_t i = context::find_word(ctx, word_cell::symbol(&name), true);
  if (i < 0) return false;
  // The name may be a function's argument (an op passed in): its value is then
  // on the stack, or gone once the function has returned.
  const Cell* values = context::values_base(ctx);
  if (!values) return false;
  Cell fn = values[word_cell::index(context::get_word(ctx, i))];
  // An operator keeps the spec of the function it was made from.
  if (!function::is_callable(&fn)) return false;
  *spec = function::spec_of(&fn);
  return true;
}

// The argument words of a spec: words, lit-words, get-words and refinements, each
// answered as a word!; `visit` stops the walk by answering true.
template <class Visit>
Cell find_spec_word(Visit visit) {
  Cell spec;
  if (!called_spec(&spec)) return values::none;
  for (int32_t at = 0; at < block::length(&spec); at++) {
    Cell c = *block::cell_at(&spec, at);
    uint8_t ct = c.type();
    if (ct != T_WORD && ct != T_LIT_WORD && ct != T_GET_WORD && ct != T_REFINEMENT) continue;
    bool refinement = ct == T_REFINEMENT;
    c.header = T_WORD;
    if (visit(c, refinement)) return c;
  }
  return values::none;
}

}  // namespace

Cell arg_word(int n) {
  return find_spec_word([&](const Cell&, bool) { return n-- == 0; });
}

Cell refinement_arg_word(const char* refinement) {
  uint32_t wanted = symbol::resolve(symbol::make(refinement));
  bool after = false;
  return find_spec_word([&](const Cell& word, bool is_refinement) {
    if (after) return true;
    after = is_refinement && symbol::resolve(word_cell::symbol(&word)) == wanted;
    return false;
  });
}

Cell report(const Cell* error_in) {
  Cell error = *error_in;
  settle(&error);
  Cell text;
  string::make_at(&text, 64);
  form(&error, &text, nullptr, 1 << 30);
  return text;
}

void signal_named(const Cell* type, const Cell* id, const Cell* arg1, const Cell* arg2,
                  const Cell* arg3) {
  Entry entry = entry_of(type, id);
  if (entry.category < 0) invalid_spec_field(words::type);
  if (entry.id < 2) invalid_spec_field(words::id);
  uint32_t code = uint32_t(entry.category * 100 + entry.id - 2);
  stack::signal_error(delivered(raised_code(code, arg1, arg2, arg3)));
}

void fire_in_script(err::Id id, const Cell* arg1, const Cell* arg2, const Cell* arg3,
                    const Cell* near, const Cell* script) {
  Cell files = files_being_run();
  if (!files.is(T_BLOCK)) block::make_at(&files, 1);
  block::append(&files, script);
  Cell e = raised(id, arg1, arg2, arg3);
  in_flight[IN_FLIGHT_NEAR] = *near;
  in_flight[IN_FLIGHT_WHERE] = word::make_global(words::transcode);
  in_flight[IN_FLIGHT_FILES] = files;
  throw_raised(e);
}

void fire_with_reason(err::Id id, const Cell* target, const char* reason) {
  Cell* why = stack::push_unset();
  string::load(reinterpret_cast<const uint8_t*>(reason), uint32_t(std::strlen(reason)), why,
               string::ENCODING_UTF8);
  fire(id, target, why);
}

}  // namespace error

namespace {

// The error raised by fire and signal_error, its error event delivered.
Cell raised_error(err::Id id, const Cell* arg1, const Cell* arg2, const Cell* arg3) {
  if (id == err::internal::NO_MEMORY) {
    if (system::starting()) system::cannot_start();
    // What the error's receivers do next (print it, go on) needs some memory.
    memory::release_room();
  }
  return error::delivered(error::raised(id, arg1, arg2, arg3));
}

}  // namespace

void fire(err::Id id, const Cell* arg1, const Cell* arg2, const Cell* arg3) {
  stack::signal_error(raised_error(id, arg1, arg2, arg3));
  exits::throw_pending();
}

void signal_error(err::Id id, const Cell* arg1, const Cell* arg2, const Cell* arg3) {
  stack::signal_error(raised_error(id, arg1, arg2, arg3));
}

}  // namespace zol
