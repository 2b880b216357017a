// The lexer's errors: an error token of the scanner becomes the `syntax` error of
// the catalogue with its three arguments. Kept apart from the scanner so that the
// scanner itself needs nothing of the runtime but the datatype names and the UTF-8
// decoder.
#include <string>

#include "interpreter/lexer/scan.h"
#include "runtime/core/error.h"
#include "runtime/core/source_lines.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/text/unicode.h"

namespace zol::lexer {
namespace {

Cell string_of_ascii(const std::string& text) {
  Cell s;
  string::make_at(&s, uint32_t(text.size()));
  string::concatenate_literal_part(&s, text.data(), uint32_t(text.size()));
  return s;
}

// A kept byte as a text hands it to the lexer: U+DC80-U+DCFF in the three bytes of
// its surrogate form (ED B2 80 - ED B3 BF), which the decoder refuses.
uint32_t kept_byte_at(const uint8_t* p, const uint8_t* end) {
  if (end - p < 3 || p[0] != 0xED || (p[1] & 0xFE) != 0xB2 || (p[2] & 0xC0) != 0x80)
    return unicode::INVALID;
  return 0xD000 | uint32_t(p[1] & 0x3F) << 6 | uint32_t(p[2] & 0x3F);
}

// The source text of a report. A byte that is not valid UTF-8 is kept
// (U+DC80-U+DCFF), as a kept byte of the source is, so that the report gives back
// the bytes the source held rather than other characters.
Cell string_of_source(const uint8_t* p, const uint8_t* end) {
  Cell s;
  string::make_at(&s, uint32_t(end - p));
  SeriesBuffer* b = memory::buffer_of(series_cell::node(&s));
  while (p < end) {
    uint32_t cp;
    const uint8_t* next = unicode::decode_utf8_char(p, end, &cp);
    if (cp == unicode::INVALID) {
      cp = kept_byte_at(p, end);
      next = p + 3;
    }
    if (cp == unicode::INVALID) {
      cp = unicode::NAME_BYTE_ESCAPE + *p;
      next = p + 1;
    }
    p = next;
    b = string::append_char(b, cp);
  }
  return s;
}

err::syntax syntax_id(int problem) {
  switch (problem) {
    case P_BAD_CHAR: return err::syntax::BAD_CHAR;
    case P_BAD_CONSTRUCT: return err::syntax::MALCONSTRUCT;
    case P_MISSING: case P_MISSING_AT_END: return err::syntax::MISSING;
    default: return err::syntax::INVALID;
  }
}

// The second argument: the bracket that is missing, the datatype at fault, or,
// where no datatype is at fault (a `}` alone, a construction), the text itself:
// the report then says "invalid character at }" rather than naming error!.
Cell subject_of(const Token& error, const Cell& text) {
  if (error.problem == P_MISSING || error.problem == P_MISSING_AT_END)
    return string_of_ascii(std::string(1, error.bracket));
  return error.problem > 0 ? values::of_datatype(uint8_t(error.problem)) : text;
}

Cell line_of(uint32_t line) { return string_of_ascii("(line " + std::to_string(line) + ")"); }

// The most of a line's text a report shows as the code near the error.
constexpr uint32_t NEAR_LINE_BYTES = 200;

bool blank(uint8_t b) { return b == ' ' || b == '\t' || b == '\r'; }

// The code near a script's syntax error: the text of the line that holds `at`,
// without its leading and trailing blanks, as a block of one string that the
// table of lines places on that line of the script, so that the report names
// the line as it names the line of any code loaded from the script.
Cell near_in_script(const uint8_t* text, uint32_t length, uint32_t at, uint32_t line,
                    const std::u32string& file) {
  uint32_t from = at < length ? at : length;
  while (from > 0 && text[from - 1] != '\n') from--;
  while (from < length && blank(text[from])) from++;
  uint32_t to = from;
  while (to < length && to - from < NEAR_LINE_BYTES && text[to] != '\n' && text[to] != 0) to++;
  if (to - from == NEAR_LINE_BYTES)   // cut short: not inside a character
    while (to > from && to < length && (text[to] & 0xC0) == 0x80) to--;
  while (to > from && blank(text[to - 1])) to--;
  Cell code;
  block::make_at(&code, 1);
  Cell source = string_of_source(text + from, text + to);
  block::append(&code, &source);
  source_lines::Batch batch;
  batch.add(series_cell::node(&code), &line, 1);
  source_lines::keep(file, std::move(batch));
  return code;
}

}  // namespace

void Scanner::raise(const Token& error, const ScriptFile* script) const {
  Cell line = line_of(error.line);
  Cell text = string_of_source(text_ + error.body_start, text_ + error.body_end);
  Cell subject = subject_of(error, text);
  if (!script) fire(syntax_id(error.problem), &line, &subject, &text);
  Cell near = near_in_script(text_, length_, error.start, error.line, *script->name);
  error::fire_in_script(syntax_id(error.problem), &line, &subject, &text, &near, script->file);
}

}  // namespace zol::lexer
