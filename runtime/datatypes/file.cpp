// file!: the molded file, the conversion between files and POSIX paths, and the
// file actions, which hand the path to the simple I/O services (see url.h).
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "runtime/core/stack.h"
#include "platform/platform.h"
#include "platform/shared_library.h"
#include "runtime/core/action_types.h"
#include "runtime/core/datatype.h"
#include "runtime/datatypes/series/series.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/datatypes/string/actions.h"
#include "runtime/datatypes/url.h"
#include "runtime/core/error.h"
#include "runtime/text/mold.h"
#include "runtime/text/unicode.h"
#include "runtime/core/values.h"

namespace zol::file {

Services services;

// --- operating-system paths ----------------------------------------------------------------

void to_local_path(const Cell* file, Cell* out, bool prefix) {
  string::Text t = string::view(file);
  bool relative = t.length == 0 || t[0] != '/';
  if (prefix && relative) {
    Cell* dir = get_current_dir();
    string::concatenate(out, dir, -1, 0, true, string::CONCAT_APPEND);
    stack::pop(1);
  }
  string::concatenate(out, file, -1, 0, true, string::CONCAT_APPEND);
}

const char* to_local_text(const Cell* file) {
  Cell* path = stack::push_unset();
  string::make_at(path, uint32_t(string::length(file)) + 1);
  to_local_path(file, path, false);
  int32_t bytes = -1;
  const char* text = unicode::text_to_bytes(path, &bytes);
  stack::pop(1);
  // The system reads a path up to its first NUL: "a^@b" would reach the file a.
  if (std::strlen(text) != size_t(bytes)) fire(err::script::INVALID_ARG, file);
  return text;
}

// A current folder the system cannot give (it was removed) is no folder at all:
// answering "/" would send relative paths to the root.
Cell* get_current_dir() {
  int failure = 0;
  std::string dir = platform::current_directory(&failure);
  if (dir.empty()) {
    static const char NAME[] = "current folder";
    Cell* name = string::load(reinterpret_cast<const uint8_t*>(NAME), sizeof NAME - 1, nullptr,
                              string::ENCODING_UTF8);
    error::fire_with_reason(err::access::CANNOT_OPEN, name, std::strerror(failure));
  }
  if (dir.back() != '/') dir += '/';
  return string::load(reinterpret_cast<const uint8_t*>(dir.data()), uint32_t(dir.size()), nullptr,
                      string::ENCODING_NAME);
}

void from_local_path(Cell*) {}

Cell* load(const uint8_t* bytes, uint32_t size, int encoding) {
  Cell* made = string::load_at(bytes, size, encoding);
  cell::set_type(made, T_FILE);
  return made;
}

Cell* push(const Cell* file) { return stack::push(file); }

void fire_missing_library(const char* file_name) {
  Cell* name = load(reinterpret_cast<const uint8_t*>(file_name), uint32_t(std::strlen(file_name)),
                    string::ENCODING_UTF8);
  error::fire_with_reason(err::access::CANNOT_OPEN, name, platform::library_failure(file_name));
}

// --- file! actions -------------------------------------------------------------------------

namespace {

// Characters that keep a name from molding bare: those below 0x80 that a url
// would escape, those the lexer ends or splits a bare file at ("(", ")", ":" and
// "@"), and those mold writes as escapes (control characters, the C1 controls, the
// kept bytes of a name), which only a quoted file reads.
bool needs_quotes(const string::Text& t) {
  for (int32_t i = 0; i < t.length; i++) {
    uint32_t c = t[i];
    char escape[3];
    bool unsafe = c < 0x80 && url::encode_byte(uint8_t(c), url::MODE_URL, escape) != 1;
    if (unsafe || c == '(' || c == ')' || c == ':' || c == '@' || mold::is_escaped(c)) return true;
  }
  return false;
}

// %name, or %"name" with the escapes of quoted text (^" ^^ ^/ ^(hex) ...), so that
// load reads every name back as it was and no control character reaches a
// terminal raw. The /part budget counts what the escapes write.
int mold(const Cell* file, Cell* out, const MoldOptions& how, int limit) {
  string::Text t = string::view(file);
  bool quoted = t.length == 0 || needs_quotes(t);
  string::concatenate_literal(out, quoted ? "%\"" : "%");
  int budget = how.part ? limit - 1 : INT_MAX;
  if (!quoted) {
    int32_t n = std::clamp(budget, 0, t.length);
    string::concatenate(out, file, n, 0, true, string::CONCAT_APPEND);
    return limit - n - 1;
  }
  int written = 0;
  for (int32_t i = 0; i < t.length && written < budget; i++)
    written += mold::append_escaped_char(out, t[i], mold::ESCAPE_MOLD, false);
  string::concatenate_literal(out, "\"");
  return limit - written - 1;
}

// /info and /as have no service behind them yet.
Cell* read(Cell* file, const Cell* part, const Cell* seek, bool binary, bool lines, bool info,
           const Cell* as) {
  if (info || as) fire(err::internal::NOT_DONE);
  url::need_service(services.read != nullptr);
  services.read(file, {part, seek, binary, lines}, file);
  return file;
}

Cell* write(Cell* file, Cell* data, bool binary, bool lines, bool info, bool append,
            const Cell* part, const Cell* seek, const Cell* allow, const Cell* as) {
  if (info || allow || as) fire(err::internal::NOT_DONE);
  url::need_service(services.write != nullptr);
  int64_t written = services.write(file, data, {part, seek, binary, lines, append});
  *file = simple_io::size_number(written);
  return file;
}

Cell* remove(Cell* file) {
  url::need_service(services.remove != nullptr);
  *file = values::logic(services.remove(file));
  return file;
}

Cell* query(Cell* file) {
  url::need_service(services.query != nullptr);
  *file = services.query(file);
  return file;
}

// The new name is text: a file! or any other string.
Cell* rename(Cell* from, Cell* to) {
  if (!series::is_any_string(to->type())) fire(err::script::INVALID_ARG, to);
  url::need_service(services.rename != nullptr);
  *from = values::logic(services.rename(from, to));
  return from;
}

}  // namespace

void init() {
  datatype::register_type(T_FILE, T_URL, "file!",
                          datatype::make_row(INHERIT, {slot_entry<A_MOLD>(mold),
                                                       slot_entry<A_DELETE>(remove),
                                                       {A_OPEN, nullptr},
                                                       slot_entry<A_QUERY>(query),
                                                       slot_entry<A_READ>(read),
                                                       slot_entry<A_RENAME>(rename),
                                                       slot_entry<A_WRITE>(write)}));
}

}  // namespace zol::file
