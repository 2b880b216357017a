// The C++ bodies of the library's routines, registered by the names that the
// routines' body blocks in library/*.zol give. Start-up registers them before it
// evaluates the library's source, which binds each spec to its body by that name.
//
// A body receives its arguments already type-checked against the routine's spec
// and answers a cell that the caller copies at once (null: unset), so a body may
// answer its own result cell or one of the shared constants.
#include "library/routines.h"

#include "library/csv.h"
#include "library/json.h"
#include "library/url_ports.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "interpreter/interpreter.h"
#include "interpreter/lexer/load.h"
#include "interpreter/natives/radians.h"
#include "interpreter/trace.h"
#include "parse/rule_reach.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/os_info.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "runtime/base/output.h"
#include "runtime/base/system.h"
#include "runtime/collector/collector.h"
#include "runtime/core/actions.h"
#include "runtime/core/context.h"
#include "runtime/core/error.h"
#include "runtime/core/source_lines.h"
#include "runtime/core/stack.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"
#include "runtime/datatypes/binary/binary.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/date/date.h"
#include "runtime/datatypes/float/float.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/image/image.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/simple_io.h"
#include "runtime/datatypes/series/series.h"
#include "runtime/datatypes/string/actions.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/datatypes/time/time.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/datatypes/url.h"
#include "runtime/datatypes/word.h"
#include "runtime/numeric/shift.h"
#include "runtime/text/mold.h"
#include "runtime/text/unicode.h"
#include "runtime/zolbin/zolbin.h"

namespace zol::library {

namespace {
// The result of the body that ran last; copied by the caller before anything else
// runs.
Cell result;
}  // namespace

const Cell* answer(const Cell& value) {
  result = value;
  return &result;
}

const Cell* logic(bool v) { return v ? &values::true_value : &values::false_value; }

namespace {

// expect-arg naming the running routine, the argument's datatype and its name.
[[noreturn]] void expect_arg(const Cell* argument, const char* name) {
  Cell routine = stack::find_function_frame();
  Cell type = values::of_datatype(argument->type());
  Cell word{T_WORD, 0, symbol::make(name), 0xFFFFFFFFu};
  fire(err::script::EXPECT_ARG, &routine, &type, &word);
}

// --- raising errors by name ----------------------------------------------------------------

// cause-error: a text is the first argument as it is; a block's values are the
// arguments (none past its third value, or where it is shorter). An exit out of
// the block's code goes on its way with no error raised.
const Cell* cause_error(Args a) {
  Cell given[3] = {values::none, values::none, values::none};
  if (a[2]->is(T_STRING)) {
    given[0] = *a[2];
  } else {
    Cell* first = stack::top;
    Cell* end = interpreter::reduce_onto_stack(a[2], first);
    if (!end) return nullptr;
    for (int i = 0; i < 3 && first + i < end; i++) given[i] = first[i];
    stack::top = first;
  }
  error::signal_named(a[0], a[1], &given[0], &given[1], &given[2]);
  return nullptr;
}

// --- exiting and storing quietly ---------------------------------------------------------

const Cell* quit_return(Args a) { system::quit(cell::get_int(a[0])); }

bool word_family(const Cell* c) {
  return c->is(T_WORD) || c->is(T_SET_WORD) || c->is(T_LIT_WORD) || c->is(T_GET_WORD);
}

const Cell* set_quiet(Args a) {
  if (!word_family(a[0])) expect_arg(a[0], "word");
  NodeRef ctx = word_cell::context(a[0]);
  if (!ctx) fire(err::script::NOT_DEFINED, a[0]);
  Cell word = *a[0];
  context::set_in(&word, a[1], ctx, false);
  return a[1];
}

bool slot_series(const Cell* c) {
  return c->is(T_BLOCK) || c->is(T_PAREN) || (c->type() >= T_PATH && c->type() <= T_GET_PATH);
}

const Cell* set_slot_quiet(Args a) {
  if (!slot_series(a[0])) expect_arg(a[0], "series");
  SeriesBuffer* b = memory::buffer_of(series_cell::node(a[0]));
  uint32_t at = uint32_t(series_cell::head(a[0]));
  if (at < b->length()) b->cells()[at] = *a[1];
  return a[1];
}

// --- shifts: the same arithmetic as the shift native -------------------------------------

template <numeric::ShiftMode Mode>
const Cell* shift(Args a) {
  return answer(values::integer(numeric::shift(cell::get_int(a[0]), cell::get_int(a[1]), Mode)));
}

// --- directories and files ---------------------------------------------------------------

const Cell* get_current_dir(Args) {
  Cell dir = *file::get_current_dir();
  stack::pop(1);
  return answer(dir);
}

// A file or folder that cannot be opened, entered or made, named with the
// system's reason.
[[noreturn]] void fire_for_errno(err::Id id, const Cell* target, int error) {
  error::fire_with_reason(id, target, std::strerror(error));
}

const Cell* set_current_dir(Args a) {
  if (!platform::set_current_directory(file::to_local_text(a[0])))
    fire_for_errno(err::access::CANNOT_OPEN, a[0], errno);
  return nullptr;
}

const Cell* create_dir(Args a) {
  if (!platform::files::make_directory(file::to_local_text(a[0])))
    fire_for_errno(err::access::NO_CREATE, a[0], errno);
  return nullptr;
}

// The console's own folders and its configuration file, which holds what was
// typed: folders it makes are its owner's alone (0700), and the file is written
// whole (never left cut by a full disk), its owner's alone (0600), and through a
// link to where the link leads.
const Cell* make_private_dir(Args a) {
  if (!platform::files::make_directories(file::to_local_text(a[0]), 0700))
    fire_for_errno(err::access::NO_CREATE, a[0], errno);
  return nullptr;
}

const Cell* write_private(Args a) {
  simple_io::replace_whole(a[0], a[1], {.through_links = true});
  return nullptr;
}

// The configuration's bytes as text that load reads whole: a byte that is not
// part of well-formed UTF-8 becomes the escape a string reads as U+DC00 + the
// byte (^(DCE9)), as the bytes of names and arguments are kept, and a NUL, which
// a string may not hold as it is, ^@. So a history left with such bytes (by
// another program, by hand) loads with every entry, and is saved with escapes.
const Cell* kept_bytes_text(Args a) {
  const uint8_t* at = binary::head_bytes(a[0]);
  const uint8_t* end = at + binary::length(a[0]);
  std::string text;
  text.reserve(size_t(end - at));
  while (at < end) {
    // Most of a history is ASCII: its runs go over whole, and only the rest is
    // decoded a character at a time (a console's start reads the whole file).
    const uint8_t* run = at;
    while (run < end && *run != 0 && *run < 0x80) ++run;
    if (run > at) {
      text.append(reinterpret_cast<const char*>(at), size_t(run - at));
      at = run;
      continue;
    }
    uint32_t cp = unicode::INVALID;
    const uint8_t* next = unicode::decode_utf8_char(at, end, &cp);
    if (cp == unicode::INVALID) {
      char escape[16];
      std::snprintf(escape, sizeof escape, "^(%X)", unsigned(unicode::NAME_BYTE_ESCAPE + *at));
      text += escape;
      next = at + 1;
    } else if (cp == 0) {
      text += "^@";
    } else {
      text.append(reinterpret_cast<const char*>(at), size_t(next - at));
    }
    at = next;
  }
  Cell out;
  string::load(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), &out,
               string::ENCODING_UTF8);
  return answer(out);
}

// Whether a person is at the console: input and output are both a terminal.
const Cell* terminal_q(Args) {
  return logic(platform::terminal::input_is_terminal() && output::console_mode());
}

const Cell* cache_folder(Args) {
  std::string path = platform::cache_directory();
  Cell out;
  string::load(reinterpret_cast<const uint8_t*>(path.data()), uint32_t(path.size()), &out,
               string::ENCODING_UTF8);
  cell::set_type(&out, T_FILE);
  return answer(out);
}

const Cell* exists_q(Args a) { return logic(platform::files::exists(file::to_local_text(a[0]))); }

// --- tuples ------------------------------------------------------------------------------

// The tuple of `count` integer components, each taken modulo 256; the first
// negative one raises invalid-arg.
const Cell* components_tuple(Args a, int count) {
  uint8_t bytes[4];
  for (int i = 0; i < count; i++) {
    int32_t v = cell::get_int(a[i]);
    if (v < 0) fire(err::script::INVALID_ARG, a[i]);
    bytes[i] = uint8_t(v & 0xFF);
  }
  Cell t;
  tuple::make_at(&t, bytes, count);
  return answer(t);
}

const Cell* as_color(Args a) { return components_tuple(a, 3); }
const Cell* as_ipv4(Args a) { return components_tuple(a, 4); }

// --- UTF-8 ---------------------------------------------------------------------------------

// The bytes a UTF-8 sequence takes, from its lead byte; a stray continuation or
// invalid byte counts as one character of one byte.
int sequence_length(uint8_t lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The characters from `start`'s position up to `pos`'s index, taken in `start`'s
// own bytes and clamped to their tail: a `pos` in another binary, or a sequence
// whose continuation bytes are missing, never leads past the tail.
const Cell* count_chars(Args a) {
  SeriesBuffer* b = memory::buffer_of(series_cell::node(a[0]));
  uint32_t from = uint32_t(series_cell::head(a[0]));
  uint32_t to = uint32_t(series_cell::head(a[1]));
  if (to > b->length()) to = b->length();
  const uint8_t* bytes = b->head();
  int32_t count = 0;
  for (uint32_t at = from; at < to; at += uint32_t(sequence_length(bytes[at]))) count++;
  return answer(values::integer(count));
}

// --- the value stack and the interpreter --------------------------------------------------

const Cell* stack_size_q(Args) {
  return answer(values::integer(int32_t(stack::top - stack::bottom)));
}

const Cell* pick_stack(Args a) {
  int32_t idx = cell::get_int(a[0]);
  if (idx <= 0 || idx >= int32_t(stack::top - stack::bottom)) return &values::none;
  return answer(stack::bottom[idx - 1]);
}

const Cell* frame_index_q(Args) {
  return answer(values::integer(int32_t(stack::arguments - stack::bottom)));
}

// The calls under way, most recent first, as word and stack position pairs.
const Cell* collect_calls(Args a) {
  stack::trace_frames(a[0]);
  return a[0];
}

const Cell* last_lf_q(Args) { return logic(output::last_was_line_feed()); }

const Cell* tracing_q(Args) { return logic(trace::events_on()); }

// Suspends or resumes the events of the traced run in progress; outside a traced
// run there is nothing to switch on.
const Cell* set_tracing(Args a) {
  if (!trace::saved_tracing) return &values::none;
  bool on = a[0]->w1 != 0;
  trace::tracing = trace::tracing_with(on);
  trace::requested = 1 + trace::tracing;
  return &values::none;
}

// --- replace/all over text ------------------------------------------------------------------

// Every match of the pattern from the series' head is replaced by the insertion
// (string::replace_all). Answers nothing.
const Cell* replace_all_text(Args a) {
  string::replace_all(a[0], a[1], a[2], logic::true_value(a[3]));
  return nullptr;
}

// --- replace/all over a list ----------------------------------------------------------------

// Gathers into `out` what replace/all makes of a list from its first match on
// (a[1], `found`): the cells before that match, then for each match the value and
// the cells up to the next one, each match found by the list's own find action
// (its equality, /case, a list pattern matched as a run, a datatype or typeset
// matched by type) and skipped by `size` cells, as the caller worked it out;
// then the cells after the last match. The value and the pieces go in by the
// append action, as append and append/part would put them. Answers nothing.
// `out` must be a list of its own: gathering into the list being searched would
// never end, and a size below 1 would find the same match forever.
const Cell* replace_all_list(Args a) {
  if (series_cell::node(a[0]) == series_cell::node(a[1])) fire(err::script::INVALID_ARG, a[0]);
  if (cell::get_int(a[4]) < 1) fire(err::script::INVALID_ARG, a[4]);
  const Cell* pattern = a[2];
  int64_t size = cell::get_int(a[4]);
  FindOptions how{.case_ = logic::true_value(a[5])};
  Cell list = *a[1];
  // Clamped to the list as it is now: an owner of `out` hearing the appends may
  // have cut it.
  auto piece = [&](int32_t from, int32_t to) {
    to = std::min(to, series::buffer_length(&list));
    if (to <= from) return;
    Cell out = *a[0], from_cell = list;
    series_cell::set_head(&from_cell, from);
    actions::append_typed(&out, &from_cell, to - from, false, 1);
  };
  int32_t pos = 0;
  int32_t match = series::head_index(&list);
  for (;;) {
    piece(pos, match);
    Cell out = *a[0], value = *a[3];
    actions::append_typed(&out, &value, -1, false, 1);
    pos = int32_t(std::min<int64_t>(match + size, series::buffer_length(&list)));
    Cell at = list;
    series_cell::set_head(&at, pos);
    const Cell* found = actions::find_typed(&at, pattern, how);
    if (found->is(T_NONE)) break;
    match = series_cell::head(found);
  }
  piece(pos, series::buffer_length(&list));
  return nullptr;
}

// Whether replace/all must change each match where it stands as it walks, rather
// than gather the result and put it in at the end (library/series.zol): true when
// what runs during the walk could see the series a[0] (parse/rule_reach.h): the
// value a[2], called at each match when it is callable, and a parse rule a[1] (none
// for a plain value's search), whose code may read the series and whose words may
// change or move it. a[3]: /deep, under which the walk goes into the lists a list
// holds.
const Cell* replace_in_place_q(Args a) {
  std::span<const Cell> runs;
  if (function::is_callable(a[2])) runs = {a[2], 1};
  bool lists_inside = logic::true_value(a[3]) && block::is_any_block(a[0]->type());
  return logic(parse::walk_may_be_seen(*a[0], *a[1], runs, lists_inside));
}

// The series' content becomes the built one's (series::adopt_content); false when
// the two cannot share buffers, or the series is a hash! or owned.
const Cell* adopt_content(Args a) { return logic(series::adopt_content(a[0], a[1])); }

// --- the text save writes -------------------------------------------------------------------

// The molded text of a value as save writes it (a block without its brackets,
// /all's construction forms): a value that holds itself raises no-cycle, since the
// placeholder mold writes for it would load back as other data.
const Cell* mold_to_save(Args a) {
  cycles::Refusal refusal;
  Cell text;
  string::make_at(&text, 64);
  actions::mold_typed(a[0], &text, {.only = a[0]->is(T_BLOCK), .all = logic::true_value(a[1])},
                      INT_MAX);
  return answer(text);
}

// --- a script's code ---------------------------------------------------------------------

// The line a text's position stands on, counted from its head.
uint32_t line_at(const Cell* text) {
  int32_t position = string::head_index(text);
  uint32_t line = 1;
  for (int32_t i = 0; i < position; i++)
    if (string::char_at(text, i) == '\n') line++;
  return line;
}

// The molded name of a script's file as the error report shows it.
std::u32string molded_name(const Cell* file) {
  Cell text;
  string::make_at(&text, 32);
  actions::mold_typed(file, &text, {}, INT_MAX);
  std::u32string name;
  for (int32_t i = 0; i < string::length(&text); i++) name += char32_t(string::char_at(&text, i));
  return name;
}

// The values of a script from its header on, loaded strictly as `load/all` loads
// text: its lines are counted from the head of the text (the file's first line),
// and, when it names its file, each block keeps the lines of its values for the
// reports of errors raised in it.
const Cell* transcode_lines(Args a) {
  bool from_file = !a[1]->is(T_NONE);
  // Named before the scan: nothing may allocate between the scan and the keeping
  // of its blocks' lines, which name them by node.
  std::u32string name = from_file ? molded_name(a[1]) : std::u32string();
  source_lines::Batch batch;
  lexer::ScriptFile script{a[1], &name};
  lexer::Request request;
  request.first_line = line_at(a[0]);
  request.lines = from_file ? &batch : nullptr;
  request.script = from_file ? &script : nullptr;
  Cell* code = stack::push_unset();
  lexer::scan_string(code, a[0], request);
  if (from_file) source_lines::keep(name, std::move(batch));
  Cell loaded = *code;
  stack::pop(1);
  return answer(loaded);
}

// --- the collector's state and the float printer's switches -------------------------------

const Cell* gc_active_q(Args) { return logic(collector::enabled == 1); }

const Cell* count(uint64_t n) {
  return answer(values::integer(int32_t(std::min<uint64_t>(n, INT32_MAX))));
}
const Cell* gc_series_cycles(Args) { return count(collector::cycles()); }
const Cell* gc_nodes_cycles(Args) { return count(collector::node_compactions()); }

// The switch named by the word (pretty? or full?) set to the logic value.
const Cell* float_mode(Args a) {
  uint32_t mode = symbol::resolve(word_cell::symbol(a[0]));
  bool on = logic::true_value(a[1]);
  if (mode == symbol::resolve(words::pretty_q)) float_::pretty_print = on;
  else if (mode == symbol::resolve(words::full_q)) float_::full_support = on;
  else fire(err::script::INVALID_ARG, a[0]);
  return nullptr;
}

// --- output --------------------------------------------------------------------------------

const Cell* write_stdout(Args a) {
  std::string bytes = binary::bytes_of(a[0], -1, true);
  output::write(bytes.data(), bytes.size());
  simple_io::check_standard_output();
  return nullptr;
}

// A script's failure report, on standard error (the text as UTF-8).
const Cell* write_stderr(Args a) {
  std::string bytes = binary::bytes_of(a[0], -1, true);
  output::put_error(bytes.data(), bytes.size());
  return nullptr;
}

// A file's new content written whole, never seen cut (the download cache).
const Cell* write_whole(Args a) {
  simple_io::replace_whole(a[0], a[1]);
  return nullptr;
}

// The operating system's description as an object of name, arch, version and
// build, made from a spec block held on the stack while its strings are made.
const Cell* os_info(Args) {
  platform::OsInfo info = platform::os_info();
  Cell* spec = stack::push_unset();
  block::make_at(spec, 8);
  auto field = [spec](const char* name, const Cell& value) {
    Cell word = word::load(name, T_SET_WORD);
    block::append(spec, &word);
    block::append(spec, &value);
  };
  Cell name;
  string::load(reinterpret_cast<const uint8_t*>(info.name.data()), uint32_t(info.name.size()), &name,
               string::ENCODING_UTF8);
  field("name", name);
  field("arch", word::load(info.arch));
  uint8_t numbers[3];
  for (int i = 0; i < 3; i++) numbers[i] = uint8_t(std::min(info.version[size_t(i)], 255));
  Cell version;
  tuple::make_at(&version, numbers, 3);
  field("version", version);
  field("build", values::integer(info.build));
  Cell obj = object::construct(spec, nullptr, true);
  stack::pop(1);
  return answer(obj);
}

// --- the program's arguments --------------------------------------------------------------

// argv as strings, held on the stack while each string is made. An argument is
// bytes, often a file name: one that is not UTF-8 keeps its bad bytes as
// U+DC80-U+DCFF, as a name read from a folder does, so it reaches the same file.
const Cell* program_arguments(Args) {
  int count = platform::arg_count();
  Cell* list = stack::push_unset();
  block::make_at(list, uint32_t(count) + 1);
  for (int i = 0; i < count; i++) {
    const char* arg = platform::arg_vector()[i];
    Cell s;
    string::load(reinterpret_cast<const uint8_t*>(arg), uint32_t(std::strlen(arg)), &s,
                 string::ENCODING_NAME);
    block::append(list, &s);
  }
  Cell out = *list;
  stack::pop(1);
  return answer(out);
}

// The words of the global context that hold a value, in the context's order: what
// the console offers to complete a word.
const Cell* global_words(Args) {
  Cell* list = stack::push_unset();
  block::make_at(list, 1024);
  int32_t count = int32_t(context::get_words(context::global)->length());
  for (int32_t i = 0; i < count; i++) {
    const Cell* entry = context::get_words(context::global)->cells() + i;
    uint32_t symbol = word_cell::symbol(entry);
    Cell* value = context::value_of(symbol, context::global);
    if (!value || value->is(T_UNSET)) continue;
    Cell w = word::make_global(symbol);
    block::append(list, &w);
  }
  Cell out = *list;
  stack::pop(1);
  return answer(out);
}

// --- the clipboard ---------------------------------------------------------------------------

// An image decoded from its encoded bytes; none when the bytes are of no format
// the image codecs know.
const Cell* clipboard_image(const std::string& encoded) {
  Cell* bytes = stack::push_unset();
  binary::load(reinterpret_cast<const uint8_t*>(encoded.data()), uint32_t(encoded.size()), bytes);
  Cell decoded;
  image::load_binary(bytes, &decoded);
  stack::pop(1);
  return answer(decoded);
}

// Text as a string!, files as a block of file!, an image as image!; none when
// empty, false when the clipboard could not be read.
const Cell* read_clipboard(Args) {
  platform::ClipboardContent content;
  if (!platform::read_clipboard(&content)) return &values::false_value;
  auto bytes = [](const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); };
  if (content.kind == platform::ClipboardContent::IMAGE) return clipboard_image(content.image);
  if (content.kind == platform::ClipboardContent::TEXT) {
    unicode::repair_utf8(&content.text);   // another program's bytes may be anything
    Cell text;
    string::load(bytes(content.text), uint32_t(content.text.size()), &text, string::ENCODING_UTF8);
    return answer(text);
  }
  if (content.kind == platform::ClipboardContent::EMPTY) return &values::none;
  Cell* files = stack::push_unset();
  block::make_at(files, uint32_t(content.files.size()) + 1);
  for (const std::string& path : content.files) {
    block::append(files, file::load(bytes(path), uint32_t(path.size()), string::ENCODING_NAME));
    stack::pop(1);
  }
  Cell list = *files;
  stack::pop(1);
  return answer(list);
}

// The local path of a file! or string! in a file list; anything else is refused.
std::string clipboard_path(const Cell* value) {
  if (value->is(T_FILE) || value->is(T_STRING)) return file::to_local_text(value);
  fire(err::script::INVALID_ARG, value);
}

// An image as PNG bytes. An image without pixels leaves the content empty, so
// writing it only empties the clipboard.
void clipboard_png(const Cell* picture, platform::ClipboardContent* content) {
  if (image::pixel_count(picture) == 0) return;
  Cell* png = stack::push_unset();
  image::encode(picture, image::PNG, png);
  content->kind = platform::ClipboardContent::IMAGE;
  content->image_type = "image/png";
  content->image.assign(reinterpret_cast<const char*>(binary::head_bytes(png)),
                        size_t(binary::length(png)));
  stack::pop(1);
}

const Cell* write_clipboard(Args a) {
  const Cell* data = a[0];
  platform::ClipboardContent content;
  if (data->is(T_STRING)) {
    content.kind = platform::ClipboardContent::TEXT;
    content.text = string::to_bytes(data);
  } else if (data->is(T_BLOCK)) {
    content.kind = platform::ClipboardContent::FILES;
    SeriesBuffer* list = block::buffer(data);
    for (int32_t i = series_cell::head(data); i < int32_t(list->length()); i++)
      content.files.push_back(clipboard_path(&list->cells()[i]));
  } else if (data->is(T_IMAGE)) {
    clipboard_png(data, &content);
  } else if (!data->is(T_NONE)) {
    fire(err::script::INVALID_ARG, data);
  }
  return logic(platform::write_clipboard(content));
}

// --- angles and roots in radians: the math natives' own code -------------------------------

// The argument as a double: the specs let integer! and percent! through for atan2
// and sqrt.
double as_double(const Cell* c) {
  return c->is(T_INTEGER) ? double(cell::get_int(c)) : cell::get_double(c);
}

const Cell* answer_float(double d) {
  float_::make_at(&result, d);
  return &result;
}

template <double (*FN)(double)>
const Cell* of_one(Args a) { return answer_float(FN(as_double(a[0]))); }

const Cell* arctangent2(Args a) {
  return answer_float(natives::radians::arctangent2(as_double(a[0]), as_double(a[1])));
}

// --- dates ------------------------------------------------------------------------------

// The local zone at the date's own moment, as a time!.
const Cell* local_zone_at(Args a) {
  time::make_at(&result, double(platform::local_offset_at(date::to_epoch(a[0]))));
  return &result;
}

// --- type predicates -------------------------------------------------------------------------

template <uint8_t Type>
const Cell* is_type(Args a) {
  return logic(a[0]->is(Type));
}

// The typeset is whatever its word holds at the call, so redefining the word
// changes the answer.
template <const uint32_t& Word>
const Cell* in_typeset(Args a) {
  static context::GlobalHint hint;
  const Cell* set = context::global_value(Word, &hint);
  return logic(set->is(T_TYPESET) && typeset::has(set, a[0]->type()));
}

// --- the binary value codec ---------------------------------------------------------

const Cell* zolbin_encode(Args a) {
  bool compact = logic::true_value(a[1]);
  return answer(zolbin::encode(a[0], compact ? zolbin::Encoding::COMPACT : zolbin::Encoding::STANDARD));
}

// The whole file's bytes; a file that cannot be opened or read raises cannot-open.
std::vector<uint8_t> read_whole_file(const Cell* path) {
  namespace files = platform::files;
  int fd = files::open_file(file::to_local_text(path), files::READ);
  if (fd < 0) fire_for_errno(err::access::CANNOT_OPEN, path, errno);
  int64_t size = files::file_size(fd);
  std::vector<uint8_t> bytes(size > 0 ? size_t(size) : 0);
  bool ok = size >= 0 && files::read_bytes(fd, bytes.data(), size) == size;
  int reason = errno;
  files::close_file(fd);
  if (!ok) fire_for_errno(err::access::CANNOT_OPEN, path, reason);
  return bytes;
}

// A file's image or a binary's, from its position; anything else, or an image too
// short to hold a header and a count, is not ZOLBIN data. The bytes are copied
// first: decoding allocates, and the payload's buffer is not the reader's to pin.
const Cell* zolbin_decode(Args a) {
  std::vector<uint8_t> bytes;
  if (a[0]->is(T_FILE)) {
    bytes = read_whole_file(a[0]);
  } else if (a[0]->is(T_BINARY)) {
    const uint8_t* head = binary::head_bytes(a[0]);
    bytes.assign(head, head + binary::length(a[0]));
  } else {
    fire(err::script::INVALID_DATA, a[0]);
  }
  if (bytes.size() <= 10) fire(err::script::INVALID_DATA, a[0]);
  Cell* target = stack::push_unset();
  block::make_at(target, 0);
  zolbin::decode(bytes.data(), bytes.size(), target, a[0]);
  Cell out = block::length(target) == 1 ? *block::cell_at(target, 0) : *target;
  stack::pop(1);
  return answer(out);
}

// --- the image codecs --------------------------------------------------------------------

// The image encoded in the container the format number names (bmp 0, png 1, gif 2,
// jpeg 3, tiff 4), as a new binary!.
const Cell* image_encode(Args a) {
  if (!a[0]->is(T_IMAGE)) expect_arg(a[0], "img");
  Cell* out = stack::push_unset();
  bool made = image::encode(a[0], cell::get_int(a[2]), out);
  Cell encoded = made ? *out : values::none;
  stack::pop(1);
  return answer(encoded);
}

// An image from encoded bytes or from a file's bytes; none for bytes of no known
// format.
const Cell* image_decode(Args a) {
  Cell* bytes = stack::push_unset();
  if (a[0]->is(T_FILE)) {
    std::vector<uint8_t> content = read_whole_file(a[0]);
    binary::load(content.data(), uint32_t(content.size()), bytes);
  } else if (a[0]->is(T_BINARY)) {
    *bytes = *a[0];
  } else {
    fire(err::script::INVALID_DATA, a[0]);
  }
  Cell* out = stack::push_unset();
  image::load_binary(bytes, out);
  Cell decoded = *out;
  stack::pop(2);
  return answer(decoded);
}

struct Body {
  const char* name;
  routine::Entry fn;
  int arg_count;
};

using numeric::ShiftMode;

const Body BODIES[] = {
    {"cos", of_one<natives::radians::cosine>, 1},
    {"sin", of_one<natives::radians::sine>, 1},
    {"tan", of_one<natives::radians::tangent>, 1},
    {"acos", of_one<natives::radians::arccosine>, 1},
    {"asin", of_one<natives::radians::arcsine>, 1},
    {"atan", of_one<natives::radians::arctangent>, 1},
    {"atan2", arctangent2, 2},
    {"sqrt", of_one<natives::radians::square_root>, 1},
    {"local-zone-at", local_zone_at, 1},
    {"quit-return", quit_return, 1},
    {"set-quiet", set_quiet, 2},
    {"set-slot-quiet", set_slot_quiet, 2},
    {"shift-right", shift<ShiftMode::ARITHMETIC_RIGHT>, 2},
    {"shift-left", shift<ShiftMode::LEFT>, 2},
    {"shift-logical", shift<ShiftMode::LOGICAL_RIGHT>, 2},
    {"cause-error", cause_error, 3},
    {"last-lf?", last_lf_q, 0},
    {"get-current-dir", get_current_dir, 0},
    {"set-current-dir", set_current_dir, 1},
    {"create-dir", create_dir, 1},
    {"exists?", exists_q, 1},
    {"os-info", os_info, 0},
    {"program-arguments", program_arguments, 0},
    {"global-words", global_words, 0},
    {"as-color", as_color, 3},
    {"as-ipv4", as_ipv4, 4},
    {"count-chars", count_chars, 2},
    {"stack-size?", stack_size_q, 0},
    {"pick-stack", pick_stack, 1},
    {"frame-index?", frame_index_q, 0},
    {"collect-calls", collect_calls, 1},
    {"tracing?", tracing_q, 0},
    {"set-tracing", set_tracing, 1},
    {"gc-active?", gc_active_q, 0},
    {"gc-series-cycles", gc_series_cycles, 0},
    {"gc-nodes-cycles", gc_nodes_cycles, 0},
    {"float-mode", float_mode, 2},
    {"replace-all-text", replace_all_text, 4},
    {"replace-all-list", replace_all_list, 6},
    {"mold-to-save", mold_to_save, 2},
    {"transcode-lines", transcode_lines, 2},
    {"adopt-content", adopt_content, 2},
    {"replace-in-place?", replace_in_place_q, 4},
    {"read-clipboard", read_clipboard, 0},
    {"write-clipboard", write_clipboard, 1},
    {"write-stdout", write_stdout, 1},
    {"_write-stderr", write_stderr, 1},
    {"_write-whole", write_whole, 2},
    {"_make-private-dir", make_private_dir, 1},
    {"_write-private", write_private, 2},
    {"_kept-bytes-text", kept_bytes_text, 1},
    {"_terminal?", terminal_q, 0},
    {"zolbin-encode", zolbin_encode, 2},
    {"zolbin-decode", zolbin_decode, 1},
    {"image-encode", image_encode, 3},
    {"image-decode", image_decode, 1},
    {"cache-folder", cache_folder, 0},
};

// The datatype predicates: each answers whether its argument is of one datatype,
// which compiled code tests without the call (routine::tested_type).
struct TypeTest {
  const char* name;
  routine::Entry fn;
  uint8_t type;
};
template <uint8_t Type>
constexpr TypeTest type_test(const char* name) {
  return {name, is_type<Type>, Type};
}
const TypeTest TYPE_TESTS[] = {
    type_test<T_BITSET>("bitset?"),
    type_test<T_BINARY>("binary?"),
    type_test<T_BLOCK>("block?"),
    type_test<T_CHAR>("char?"),
    type_test<T_EMAIL>("email?"),
    type_test<T_FILE>("file?"),
    type_test<T_FLOAT>("float?"),
    type_test<T_GET_PATH>("get-path?"),
    type_test<T_GET_WORD>("get-word?"),
    type_test<T_HASH>("hash?"),
    type_test<T_INTEGER>("integer?"),
    type_test<T_ISSUE>("issue?"),
    type_test<T_LIT_PATH>("lit-path?"),
    type_test<T_LIT_WORD>("lit-word?"),
    type_test<T_LOGIC>("logic?"),
    type_test<T_MAP>("map?"),
    type_test<T_NONE>("none?"),
    type_test<T_PAIR>("pair?"),
    type_test<T_PAREN>("paren?"),
    type_test<T_PATH>("path?"),
    type_test<T_PERCENT>("percent?"),
    type_test<T_REFINEMENT>("refinement?"),
    type_test<T_SET_PATH>("set-path?"),
    type_test<T_SET_WORD>("set-word?"),
    type_test<T_STRING>("string?"),
    type_test<T_TAG>("tag?"),
    type_test<T_TIME>("time?"),
    type_test<T_TYPESET>("typeset?"),
    type_test<T_TUPLE>("tuple?"),
    type_test<T_UNSET>("unset?"),
    type_test<T_URL>("url?"),
    type_test<T_WORD>("word?"),
    type_test<T_IMAGE>("image?"),
    type_test<T_DATE>("date?"),
    type_test<T_MONEY>("money?"),
    type_test<T_REF>("ref?"),
    type_test<T_POINT2D>("point2D?"),
    type_test<T_POINT3D>("point3D?"),
    type_test<T_HANDLE>("handle?"),
    type_test<T_ERROR>("error?"),
    type_test<T_ACTION>("action?"),
    type_test<T_NATIVE>("native?"),
    type_test<T_DATATYPE>("datatype?"),
    type_test<T_FUNCTION>("function?"),
    type_test<T_OBJECT>("object?"),
    type_test<T_OP>("op?"),
    type_test<T_ROUTINE>("routine?"),
    type_test<T_VECTOR>("vector?"),
};

// The typeset predicates, which only read their argument.
const Body PREDICATES[] = {
    {"any-list?", in_typeset<words::any_list_set>, 1},
    {"any-block?", in_typeset<words::any_block_set>, 1},
    {"any-function?", in_typeset<words::any_function_set>, 1},
    {"any-object?", in_typeset<words::any_object_set>, 1},
    {"any-path?", in_typeset<words::any_path_set>, 1},
    {"any-string?", in_typeset<words::any_string_set>, 1},
    {"any-word?", in_typeset<words::any_word_set>, 1},
    {"series?", in_typeset<words::series_set>, 1},
    {"number?", in_typeset<words::number_set>, 1},
    {"immediate?", in_typeset<words::immediate_set>, 1},
    {"scalar?", in_typeset<words::scalar_set>, 1},
    {"all-word?", in_typeset<words::all_word_set>, 1},
    {"any-point?", in_typeset<words::any_point_set>, 1},
    {"planar?", in_typeset<words::planar_set>, 1},
};

}  // namespace

void init() {
  for (const Body& b : BODIES) routine::add_entry(b.name, b.fn, b.arg_count);
  for (const TypeTest& t : TYPE_TESTS) routine::add_type_test(t.name, t.fn, t.type);
  for (const Body& b : PREDICATES) routine::add_entry(b.name, b.fn, b.arg_count, true);
  json::init();
  csv::init();
  install_url_ports();
}

}  // namespace zol::library
