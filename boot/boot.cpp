// Start-up from the boot image or the raw texts of the library (see boot.h).
#include "boot/boot.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <algorithm>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "runtime/core/actions.h"
#include "interpreter/flat/flat.h"
#include "interpreter/interpreter.h"
#include "interpreter/natives/natives.h"
#include "platform/os_info.h"
#include "runtime/core/context.h"
#include "runtime/core/datatype.h"
#include "runtime/core/error.h"
#include "runtime/core/exits.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/datatypes/word.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"
#include "runtime/datatypes/series/series.h"
#include "runtime/core/root.h"
#include "runtime/memory/memory.h"
#include "runtime/zolbin/zolbin.h"

namespace zol::boot {

Cell (*load_text)(const char*, size_t) = nullptr;

namespace {

bool finished = false;

// The action words and their stack-level entries, in slot order (slot 1 first).
#define ZOL_ACTION_ENTRY(SLOT, name, fn, ...) {name, actions::fn, #__VA_ARGS__},
#define ZOL_NO_ENTRY(SLOT, name) {name, nullptr, ""},
const natives::Entry ACTIONS[] = {ZOL_ACTIONS(ZOL_ACTION_ENTRY, ZOL_NO_ENTRY)};
#undef ZOL_ACTION_ENTRY
#undef ZOL_NO_ENTRY
static_assert(std::size(ACTIONS) == ACTION_SLOTS);

// A fault of the build (the text and the C++ tables disagree): reported and fatal.
[[noreturn]] void fail(const char* what, const Cell* word) {
  std::fprintf(stderr, "*** Boot Error: %s: %s\n", what,
               word ? symbol::get_c_string(word_cell::symbol(word)) : "");
  std::exit(1);
}

uint32_t resolved(const Cell* word) { return symbol::resolve(word_cell::symbol(word)); }
uint32_t resolved(const char* name) { return symbol::resolve(symbol::make(name)); }
uint32_t resolved(uint32_t known) { return symbol::resolve(known); }

Cell at(const Cell& blk, int32_t i) { return block::buffer(&blk)->cells()[i]; }
int32_t length_of_block(const Cell& blk) { return int32_t(block::buffer(&blk)->length()); }

void set_global(const Cell* word, const Cell* value) {
  Cell w = context::add_global(word_cell::symbol(word));
  context::set(&w, value);
}

void name_datatypes() {
  for (int id = 1; id <= datatype::highest_id(); id++) {
    const datatype::TypeInfo& t = datatype::info(uint8_t(id));
    if (!t.registered || !t.word_symbol) continue;
    Cell word = context::add_global(t.word_symbol);
    Cell type = values::of_datatype(uint8_t(id));
    context::set(&word, &type);
  }
}

// Each member word stands for the value it holds now: a datatype, or a typeset
// defined earlier in the section (so `series!`, a datatype until its typeset is
// made, names the typeset from then on). A word naming no datatype of this build
// holds nothing and is skipped.
void make_typeset(const Cell& name, const Cell& types) {
  Cell set;
  typeset::clear(&set);
  for (int32_t i = series_cell::head(&types); i < length_of_block(types); i++) {
    Cell w = at(types, i);
    Cell v = *context::get(&w);
    if (v.is(T_DATATYPE) || v.is(T_TYPESET)) typeset::add_type(&set, &v);
  }
  set_global(&name, &set);
}

// A spelling as list rows write it in their constants: capitals, '-' as '_', '?'
// as "_Q" and '~' as "_T".
void append_as_constant(std::string* out, const char* spelling) {
  for (const char* p = spelling; *p; p++) {
    if (*p == '-') *out += '_';
    else if (*p == '?') *out += "_Q";
    else if (*p == '~') *out += "_T";
    else *out += char(std::toupper(static_cast<unsigned char>(*p)));
  }
}

// The refinement constants a list row must name for this spec, comma-separated:
// the callable's name and each refinement's (up to /local), in spec order.
std::string refinement_constants(const Cell& name, const Cell& spec) {
  std::string prefix;
  append_as_constant(&prefix, symbol::get_c_string(word_cell::symbol(&name)));
  prefix += '_';
  std::string constants;
  for (int32_t i = series_cell::head(&spec); i < length_of_block(spec); i++) {
    Cell c = at(spec, i);
    if (!c.is(T_REFINEMENT)) continue;
    if (resolved(&c) == resolved(words::local)) break;
    if (!constants.empty()) constants += ',';
    constants += prefix;
    append_as_constant(&constants, symbol::get_c_string(word_cell::symbol(&c)));
  }
  return constants;
}

// A row's constants as the row writes them, without the spaces.
std::string without_spaces(const char* text) {
  std::string s;
  for (const char* p = text; *p; p++)
    if (!std::isspace(static_cast<unsigned char>(*p))) s += *p;
  return s;
}

// The natives' or the actions' table with its names as canonical symbols, each
// interned once rather than at every lookup.
struct CallableTable {
  uint8_t type;
  std::span<const natives::Entry> entries;
  std::vector<uint32_t> symbols;

  explicit CallableTable(uint8_t callable_type)
      : type(callable_type),
        entries(type == T_NATIVE ? natives::entries() : std::span<const natives::Entry>(ACTIONS)) {
    for (const natives::Entry& e : entries) symbols.push_back(resolved(e.name));
  }
  // The 1-based position of a name, 0 when absent.
  int32_t index_of(const Cell& name) const {
    auto at = std::find(symbols.begin(), symbols.end(), resolved(&name));
    return at == symbols.end() ? 0 : int32_t(at - symbols.begin()) + 1;
  }
};

void make_callable(const CallableTable& table, const Cell& name, const Cell& spec) {
  uint8_t type = table.type;
  int32_t index = table.index_of(name);
  if (!index) fail(type == T_NATIVE ? "no native called" : "no action called", &name);
  const natives::Entry& e = table.entries[size_t(index - 1)];
  if (e.fn && without_spaces(e.refinements) != refinement_constants(name, spec))
    fail("refinements differ from the spec of", &name);
  if (type == T_NATIVE) natives::register_native(index);
  Cell callable = native::make_builtin(type, &spec, index);
  set_global(&name, &callable);
}

// Each (name block) pair of a section.
template <class Fn>
void each_pair(const Cell& section, Fn fn) {
  for (int32_t i = series_cell::head(&section); i + 1 < length_of_block(section); i += 2) {
    Cell name = at(section, i);
    Cell value = at(section, i + 1);
    if (!name.is(T_WORD) || !value.is(T_BLOCK)) fail("malformed entry", &name);
    fn(name, value);
  }
}

void apply_section(const Cell& name, const Cell& section) {
  if (resolved(&name) == resolved(words::typesets)) {
    each_pair(section, make_typeset);
  } else if (resolved(&name) == resolved(words::natives_) ||
             resolved(&name) == resolved(words::actions_)) {
    CallableTable table(resolved(&name) == resolved(words::natives_) ? T_NATIVE : T_ACTION);
    each_pair(section, [&](const Cell& n, const Cell& s) { make_callable(table, n, s); });
  } else if (resolved(&name) == resolved(words::do_)) {
    interpreter::do_block(&section);
  } else {
    fail("unknown section", &name);
  }
}

[[noreturn]] void fail_start(const char* name, const Cell& error) {
  Cell text = error::report(&error);
  std::string report = string::to_utf8(&text);
  std::fprintf(stderr, "*** Boot Error: in %s:\n%s\n", name, report.c_str());
  std::exit(1);
}

// A boot image that does not decode: the program cannot start, so it says why and
// fails (the error catalogue came with the image, so the line is written here).
[[noreturn]] void fail_image(const std::string& why) {
  std::fprintf(stderr, "Error: %s\n", why.c_str());
  std::exit(1);
}

std::string image_fault(const uint8_t* image) {
  int code = error::code_of(&exits::value);
  if (code == err::Id(err::script::ZB_INVALID_RECORD).code())
    return "ZOLBIN - invalid record at index " + std::to_string(cell::get_int(&error::last_args[0]));
  // The header's magic was checked first, so a refused payload is a compressed one.
  if (code == err::Id(err::script::INVALID_DATA).code() && (image[7] & zolbin::FLAG_LZ))
    return "Zolbin compressed data corrupted!";
  return "Not a Zolbin file!";
}

}  // namespace

Cell load_image(const uint8_t* image, size_t length) {
  static const char MAGIC[] = "ZOLBIN";
  if (length < 8 || std::memcmp(image, MAGIC, 6) != 0) fail_image("Not a Zolbin file!");
  int32_t first = 0;
  if (!stack::try_run([&] { first = zolbin::boot_load(image, length, false); }))
    fail_image(image_fault(image));
  Cell* root = memory::buffer_of(runtime::root_block)->cells() + first;
  bool pairs = int32_t(memory::buffer_of(runtime::root_block)->length()) == first + 1 &&
               root->is(T_BLOCK) && length_of_block(*root) % 2 == 0;
  for (int32_t i = 0; pairs && i < length_of_block(*root); i += 2)
    pairs = at(*root, i).is(T_FILE) && at(*root, i + 1).is(T_BLOCK);
  if (!pairs) fail_image("Zolbin boot image holds no library");
  return *root;
}

// Marks a block of the library's source and every block, paren and path in it,
// so that tracing passes over their evaluation.
void mark_library(const Cell* block) {
  SeriesBuffer* b = series::buffer(block);
  if (b->flags & FLAG_LIBRARY) return;
  b->flags |= FLAG_LIBRARY;
  const SeriesBuffer& cells = *b;   // the flag is no cell: the block's link stays
  for (const Cell* c = cells.cells(); c < cells.cell_tail(); c++)
    if (block::is_any_block(c->type()) && !c->is(T_HASH)) mark_library(c);
}

void evaluate_library_file(const char* name, const Cell* code) {
  Cell block = *code;
  mark_library(&block);
  bool thrown = false;
  bool evaluated = stack::try_run([&] {
    thrown = !stack::catch_run([&] { interpreter::do_block(&block); });
  });
  if (!evaluated) fail_start(name, exits::value);
  // A throw that nothing in the file caught is no error of the file: like every
  // exit that nothing takes, it goes on to the program's top catch.
  if (thrown) exits::raise(exits::THROW);
}

void evaluate_library_file(const SourceText& file) {
  Cell code;
  if (!stack::try_run([&] { code = load_text(file.text, file.size); }))
    fail_start(file.name, exits::value);
  evaluate_library_file(file.name, &code);
}

namespace {

Cell file_name(const char* name) {
  std::string text = std::string("%") + name;
  return at(load_text(text.data(), text.size()), 0);
}

// The raw texts lexed into the image's shape, each file named in its own report.
Cell load_texts(const SourceText* texts, size_t count) {
  // In the root block, as a loaded image is.
  Cell files = *block::make_in(nullptr, int32_t(count * 2));
  for (size_t i = 0; i < count; i++) {
    Cell name = file_name(texts[i].name);
    block::append(&files, &name);
    Cell code;
    if (!stack::try_run([&] { code = load_text(texts[i].text, texts[i].size); }))
      fail_start(texts[i].name, exits::value);
    block::append(&files, &code);
  }
  return files;
}

Cell library_files() {
  const EmbeddedLibrary& e = embedded_library;
  if (e.image_size) return load_image(e.image, e.image_size);
  return load_texts(e.texts, e.text_count);
}

// A field of an object value by name, null when the value is no object or has none.
Cell* field_of(const Cell* object, const char* name) {
  if (!object || !object->is(T_OBJECT)) return nullptr;
  NodeRef ctx = object::context_of(object);
  int32_t i = context::find_word(ctx, symbol::make(name), true);
  return i < 0 ? nullptr : context::value_at(ctx, i);
}

// system/script/args starts as the raw command line, rebuilt from the arguments.
// Bytes that are not UTF-8 are kept as U+DC80-U+DCFF, as in a file name.
void set_command_line() {
  Cell* args = field_of(field_of(context::global_value(words::system_), "script"), "args");
  if (!args) return;
  std::string line = platform::command_line();
  Cell text;
  string::load(reinterpret_cast<const uint8_t*>(line.data()), uint32_t(line.size()), &text,
               string::ENCODING_NAME);
  *field_of(field_of(context::global_value(words::system_), "script"), "args") = text;
}

// system/words is the global context seen as an object, so that library code can
// walk every global word (the help system lists them).
void set_system_words() {
  Cell* slot = field_of(context::global_value(words::system_), "words");
  if (!slot) return;
  Cell words{T_OBJECT, context::global, 0, 0};
  *slot = words;
}

// system/version is the version this build was made from, as a tuple such as
// 0.1.0 (the build passes it in as text).
void set_system_version() {
  Cell* slot = field_of(context::global_value(words::system_), "version");
  if (!slot) return;
  uint8_t parts[tuple::MAX_COUNT] = {};
  int count = 0;
  for (const char* p = ZOL_VERSION; *p && count < tuple::MAX_COUNT; ++count) {
    char* end = nullptr;
    parts[count] = uint8_t(std::strtoul(p, &end, 10));
    p = *end == '.' ? end + 1 : end;
  }
  tuple::make_at(slot, parts, count);
}

// The build's facts as values: text as a string! (none when it is empty or not
// UTF-8), an issue!, or the value the lexer reads (a date).
Cell text_value(const char* text) {
  Cell out = values::none;
  if (!*text) return out;
  Cell loaded;
  if (stack::try_run([&] {
        string::load(reinterpret_cast<const uint8_t*>(text), uint32_t(std::strlen(text)), &loaded,
                     string::ENCODING_UTF8);
      }))
    out = loaded;
  return out;
}

Cell issue_value(const char* text) {
  Cell out = values::none;
  if (*text) issue::load(&out, text);
  return out;
}

Cell loaded_value(const char* text) {
  Cell out = values::none;
  if (!*text || !load_text) return out;
  stack::try_run([&] {
    Cell values = load_text(text, std::strlen(text));
    if (length_of_block(values) == 1) out = at(values, 0);
  });
  return out;
}

void set_field(Cell* object, const char* name, const Cell& value) {
  if (Cell* slot = field_of(object, name)) *slot = value;
}

// system/build from the build's record: the day it was made, the source revision
// it came from (none when the tree was no git checkout), and whether it is a debug
// build.
void set_system_build() {
  Cell* build = field_of(context::global_value(words::system_), "build");
  if (!build) return;
  const BuildInfo& info = build_info;
  set_field(build, "date", loaded_value(info.day));
  set_field(field_of(build, "config"), "debug?", values::logic(info.debug));
  Cell* git = field_of(build, "git");
  if (!git) return;
  if (!*info.commit) {
    *git = values::none;
    return;
  }
  set_field(git, "branch", text_value(info.branch));
  set_field(git, "tag", issue_value(info.tag));
  set_field(git, "ahead", values::integer(info.ahead));
  set_field(git, "date", loaded_value(info.commit_date));
  set_field(git, "commit", issue_value(info.commit));
  set_field(git, "message", text_value(info.subject));
}

// The catalogue's lists of the datatypes, actions and natives this build has, by
// name, in the order of their ids.
void set_catalog() {
  Cell* catalog = field_of(context::global_value(words::system_), "catalog");
  if (!catalog) return;
  auto list = [](auto&& each) {
    Cell names;
    block::make_at(&names, 64);
    each([&](uint32_t symbol) {
      Cell word = word::make_global(symbol);
      block::append(&names, &word);
    });
    return names;
  };
  set_field(catalog, "datatypes", list([](auto add) {
              for (int id = 1; id <= datatype::highest_id(); id++) {
                const datatype::TypeInfo& t = datatype::info(uint8_t(id));
                if (t.registered && t.word_symbol) add(t.word_symbol);
              }
            }));
  set_field(catalog, "actions", list([](auto add) {
              for (const natives::Entry& e : ACTIONS) add(symbol::make(e.name));
            }));
  set_field(catalog, "natives", list([](auto add) {
              for (const natives::Entry& e : natives::entries()) add(symbol::make(e.name));
            }));
}

void apply_bootstrap(const Cell& text) {
  for (int32_t i = 0; i + 1 < length_of_block(text); i += 2) {
    Cell name = at(text, i);
    Cell section = at(text, i + 1);
    if (!name.is(T_WORD) || !section.is(T_BLOCK)) fail("malformed section", &name);
    apply_section(name, section);
  }
}

}  // namespace

void init() {
  if (finished || !load_text) return;
  finished = true;
  // Start-up's code runs once: nothing of it is compiled into flat code
  // (interpreter/flat/flat.h) until the library is built.
  interpreter::flat::compile_warm_code(false);
  name_datatypes();
  Cell files = library_files();
  if (length_of_block(files) < 2) return;
  apply_bootstrap(at(files, 1));
  error::bind_system();
  set_command_line();
  set_system_words();
  set_system_version();
  set_system_build();
  set_catalog();
  // routine! values can be made only while the library's source runs.
  routine::library_building = true;
  for (int32_t i = 2; i + 1 < length_of_block(files); i += 2) {
    Cell name = at(files, i);
    std::string text = string::to_utf8(&name);
    Cell code = at(files, i + 1);
    evaluate_library_file(text.c_str(), &code);
  }
  interpreter::flat::compile_warm_code(true);
  routine::library_building = false;
}

bool done() { return finished; }

void restart() { finished = false; }

}  // namespace zol::boot
