// The console's check of a command's open delimiters, a line at a time (see
// delimiters.h): the rules of `delimiter-lex` over the events of a resumed scan.
//
// One check runs at a time, for the console's one buffer; it goes on from the
// previous call only when the caller says the buffer holds what it held then plus
// what was appended (`from`, the characters it held), and otherwise starts again
// from the buffer's head, which always answers right.
#include "console/delimiters.h"

#include <string>

#include "interpreter/lexer/load.h"
#include "runtime/core/stack.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/char.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/text/unicode.h"

namespace zol::console::delimiters {
namespace {

// What the events said of the command: nothing (it scanned to its end), that it is
// unfinished (delimiter-lex throws `break`), or wrong (`stop`).
enum class Verdict { NONE, UNFINISHED, WRONG };

struct Check {
  lexer::Resumable scan;
  // The command from the buffer's head, as UTF-8 (what transcode reads), and the
  // buffer (its series and head) and count of characters it was taken from.
  std::string text;
  NodeRef buffer = 0;
  int32_t head = 0;
  int32_t characters = 0;
  // The text's events so far: the open delimiters (innermost last), and what
  // they were at the scan's last settled point.
  std::u32string open;
  std::u32string settled_open;
  Verdict verdict = Verdict::NONE;
  const Cell* source = nullptr;   // the buffer, during a scan
};

Check check;

// The opening character `delimiter-map` gives a datatype, 0 for the others.
char32_t opener_of(uint8_t type) {
  switch (type) {
    case T_BLOCK: return '[';
    case T_PAREN: case T_MAP: case T_POINT2D: return '(';
    case T_STRING: return '{';
    case T_PATH: case T_LIT_PATH: case T_GET_PATH: case T_SET_PATH: return '/';
    default: return 0;
  }
}

// `last` of the delimiters and `pick tail -2`: 0 stands for none.
char32_t last(const std::u32string& s) { return s.empty() ? 0 : s.back(); }
char32_t before_last(const std::u32string& s) { return s.size() < 2 ? 0 : s[s.size() - 2]; }

// The buffer's whole series: delimiter-lex goes to its tail.
int32_t whole_length(const Check& c) { return string::buffer_length(c.source); }
uint32_t char_at(const Check& c, int32_t index) { return string::char_at(c.source, index); }

// The rules of delimiter-lex for an error event, in order; they may change the
// open delimiters first.
Verdict error_verdict(Check& c, const lexer::TraceEvent& e) {
  uint8_t type = e.type;
  if (type == T_ERROR) return Verdict::WRONG;
  bool container = type == T_BLOCK || type == T_PAREN || type == T_MAP || type == T_POINT2D;
  // The input from the event's position holds neither ")" nor "]".
  if (container && opener_of(type) == last(c.open) &&
      c.text.find_first_of(")]", e.end) == std::string::npos)
    return Verdict::UNFINISHED;
  if (type == T_PAREN && before_last(c.open) == '/') {
    c.open.erase(c.open.size() - 2, 1);
    return Verdict::UNFINISHED;
  }
  if (type == T_TAG) {
    c.open += '<';
    return Verdict::UNFINISHED;
  }
  int32_t length = whole_length(c);
  if (type == T_BINARY && (length < 2 || char_at(c, length - 2) != '}')) {
    c.open += '{';
    return Verdict::UNFINISHED;
  }
  if (type == T_STRING) {
    // A raw string (a run of "%" at the token's start) that runs to the end of
    // the input has not met its closing run yet; one that ends before it holds
    // text that is not UTF-8.
    if (e.start < e.end && c.text[e.start] == '%') {
      if (e.end == c.text.size()) {
        c.open += '{';
        return Verdict::UNFINISHED;
      }
    } else if (last(c.open) == '{') {
      return Verdict::UNFINISHED;
    }
  }
  return Verdict::WRONG;
}

// Any verdict ends the scan, as delimiter-lex's throw does.
lexer::Reply heard(void* context, const lexer::TraceEvent& e) {
  Check& c = *static_cast<Check*>(context);
  switch (e.event) {
    case lexer::EV_OPEN:
      if (char32_t opener = opener_of(e.type)) c.open += opener;
      return lexer::Reply::YES;
    case lexer::EV_CLOSE:
      if (opener_of(e.type) != last(c.open)) break;
      if (!c.open.empty()) c.open.pop_back();
      return lexer::Reply::YES;
    default:
      c.verdict = error_verdict(c, e);
      return lexer::Reply::END;
  }
  c.verdict = Verdict::WRONG;
  return lexer::Reply::END;
}

void settled(void* context) {
  Check& c = *static_cast<Check*>(context);
  c.settled_open = c.open;
}

void forget(Check& c) {
  c.scan.reset();
  c.text.clear();
  c.buffer = 0;
  c.characters = 0;
}

// The buffer's characters after those already taken, as UTF-8.
void take_text(Check& c, const Cell* buffer) {
  Cell rest = *buffer;
  series_cell::set_head(&rest, c.head + c.characters);
  int32_t count = string::length(&rest);
  int32_t bytes = count;
  const char* utf8 = unicode::to_utf8(&rest, &bytes);
  c.text.append(utf8, size_t(bytes));
  c.characters += count;
}

// Answers whether the buffer's delimiters are right so far (complete, or only
// unfinished) and leaves the open ones in `delimiters`, as check-delimiters does.
bool scan(Check& c, const Cell* buffer, int32_t from, Cell* delimiters) {
  NodeRef node = series_cell::node(buffer);
  int32_t head = string::head_index(buffer);
  bool appended = from > 0 && node == c.buffer && head == c.head && from == c.characters &&
                  string::length(buffer) >= from;
  if (!appended) {
    forget(c);
    c.buffer = node;
    c.head = head;
  }
  take_text(c, buffer);
  c.open = c.scan.from_start() ? std::u32string() : c.settled_open;
  c.verdict = Verdict::NONE;
  c.source = buffer;
  lexer::Tracer tracer{lexer::EV_OPEN | lexer::EV_CLOSE | lexer::EV_ERROR, heard, &c, settled};
  lexer::Request request;
  request.tracer = &tracer;
  // A literal form the lexer refuses outright raises: a wrong command.
  bool scanned = stack::try_run([&] {
    c.scan.scan(reinterpret_cast<const uint8_t*>(c.text.data()), uint32_t(c.text.size()), request);
  });
  c.source = nullptr;
  block::truncate_at_head(delimiters);
  for (char32_t opener : c.open) {
    Cell ch = char_::value(uint32_t(opener));
    block::append(delimiters, &ch);
  }
  bool right = scanned && c.verdict != Verdict::WRONG;
  // The console runs a complete or wrong command and starts the next one afresh.
  if (!right || c.open.empty()) forget(c);
  return right;
}

Cell routine_result;

const Cell* scan_delimiters(Cell* const* args) {
  if (!args[0]->is(T_STRING) || !args[1]->is(T_INTEGER) || !args[2]->is(T_BLOCK))
    return nullptr;
  routine_result = values::logic(scan(check, args[0], cell::get_int(args[1]), args[2]));
  return &routine_result;
}

}  // namespace

void register_routines() {
  static bool done = false;
  if (done) return;
  done = true;
  routine::add_entry("_scan-delimiters", scan_delimiters, 3);
}

}  // namespace zol::console::delimiters
