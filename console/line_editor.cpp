// The line editor's key loop, history, completion and display.
//
// The display is drawn with relative cursor moves from the row where the prompt
// starts: positions are counted in cells from column 0 of that row (the prompt
// starts at the column the terminal reports), so a character at position p stands
// on row p / columns and in column p % columns. A wide character that would start
// in the last column goes to the next row, leaving that column empty, as the
// terminal itself places it. `shown_row` is the row, counted from the prompt's, on
// which the terminal's cursor stands between writes.
//
// A line may be long (a paste of thousands of characters): each character's
// position is measured once and kept until an edit changes what comes before it
// (Line), and a key redraws only what it changed: a character typed at the end is
// written alone, an edit inside the line rewrites the line from the change, a move
// only moves the cursor, and a line taller than the screen paints the screen's
// rows alone.
//
// Two Linux conventions sit beside the keys: Ctrl+R searches the history back as
// a shell's does, and the candidates of a completion are listed below the line in
// columns that fit the screen, after which the edit goes on below the list.
#include "console/line_editor.h"

#include <algorithm>
#include <string>
#include <vector>

#include "interpreter/interpreter.h"
#include "platform/interrupt.h"
#include "platform/keys.h"
#include "platform/terminal.h"
#include "runtime/base/output.h"
#include "runtime/core/context.h"
#include "runtime/core/exits.h"
#include "runtime/core/halt.h"
#include "runtime/core/root.h"
#include "runtime/core/stack.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"
#include "runtime/datatypes/binary/binary.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/series/series.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/datatypes/word.h"
#include "runtime/memory/memory.h"
#include "runtime/text/char_width.h"
#include "runtime/text/unicode.h"

namespace zol::console::editor {
namespace term = platform::terminal;
namespace keys = platform::keys;

namespace {

// Key codes: characters are their code points; keys without one are negative
// (the terminal decoder's codes).
enum Key : int32_t {
  KEY_FAILED = -1,   // standard input ended or failed
  KEY_NONE = 0,      // a key without a code here
  KEY_CTRL_A = 1, KEY_CTRL_B = 2, KEY_CTRL_C = 3, KEY_CTRL_D = 4, KEY_CTRL_E = 5,
  KEY_CTRL_F = 6, KEY_CTRL_G = 7, KEY_TAB = keys::TAB, KEY_CTRL_K = 11, KEY_ENTER = keys::ENTER,
  KEY_CTRL_N = 14, KEY_CTRL_P = 16, KEY_CTRL_R = 18, KEY_ESCAPE = keys::ESCAPE,
  KEY_BACKSPACE = keys::BACKSPACE,
  KEY_CTRL_L = 12, KEY_CTRL_U = 21, KEY_CTRL_W = 23,   // the kill and clear keys of Linux shells
  KEY_UP = keys::UP, KEY_DOWN = keys::DOWN, KEY_RIGHT = keys::RIGHT, KEY_LEFT = keys::LEFT,
  KEY_END = keys::END, KEY_HOME = keys::HOME, KEY_DELETE = keys::DELETE,
};

constexpr int TAB_COLUMNS = 4;

// --- keys --------------------------------------------------------------------------

// Typed-ahead keys decoded but not yet taken wait here for the next edit.
keys::Reader key_reader;

// The next key. Mouse and cursor reports and shift-tab name no key the editor
// knows.
int32_t read_key() {
  keys::Item item;
  if (!keys::next_item(key_reader, &item)) return KEY_FAILED;
  if (item.kind != keys::Kind::KEY || item.shift) return KEY_NONE;
  return item.key;
}

// --- redirected lines --------------------------------------------------------------

// The character whose first byte is `lead`, in redirected input, where bytes are
// another program's text rather than keys: UTF-8, with a byte that is not part of
// a well-formed sequence kept as U+DC80-U+DCFF, as names, arguments and a child's
// output are (unicode::load_name), so that a filter passes such bytes through
// unchanged. A bad byte is kept alone: the bytes read after it go back to the
// queue to be read on their own (a line feed after a lone lead byte still ends
// its line), and no byte is read past the one that shows the sequence bad.
uint32_t redirected_char(int lead) {
  if (lead < 0x80) return uint32_t(lead);
  bool begins_sequence = lead >= 0xC2 && lead <= 0xF4;
  int size = begins_sequence ? unicode::utf8_char_size(uint8_t(lead)) : 1;
  uint8_t bytes[4] = {uint8_t(lead)};
  int have = 1;
  while (have < size && unicode::invalid_subpart_end(bytes, bytes + have) == bytes + have) {
    int b = term::next_byte(-1);
    if (b < 0) break;
    bytes[have++] = uint8_t(b);
  }
  uint32_t cp = unicode::INVALID;
  unicode::decode_utf8_char(bytes, bytes + have, &cp);
  if (cp != unicode::INVALID) return cp;
  while (--have > 0) term::unread(bytes[have]);
  return unicode::NAME_BYTE_ESCAPE + uint32_t(lead);
}

// --- the editor's cells ------------------------------------------------------------

// Root block slots: the caller's line and history.
enum Slot { LINE, HISTORY, SLOTS };
int32_t root_slot = -1;
// Whether Enter adds the line to the history (setup's `keep`).
bool keep_lines = false;

Cell* slot(Slot s) { return memory::buffer_of(runtime::root_block)->cells() + root_slot + s; }

std::u32string text_of(const Cell* s, int32_t from) {
  std::u32string text;
  int32_t end = string::buffer_length(s);
  for (int32_t i = from; i < end; i++) text += char32_t(string::char_at(s, i));
  return text;
}

// Replaces the string's whole text and sets its index.
void set_text(Slot s, const std::u32string& text, size_t index) {
  string::reset(slot(s));
  for (char32_t c : text) string::append_char(memory::buffer_of(series_cell::node(slot(s))), c);
  series_cell::set_head(slot(s), int32_t(index));
}

// --- display -----------------------------------------------------------------------

int width_of(char32_t c) { return c == '\t' ? TAB_COLUMNS : unicode::char_width(c); }

// Where a character of width w starts when the text before it ends at pos: a wide
// character that would start in the last column starts on the next row.
int start_of_char(int pos, int w, int columns) {
  return w == 2 && pos % columns == columns - 1 ? pos + 1 : pos;
}

// Advances a position over one character of width w.
int advance(int pos, int w, int columns) { return start_of_char(pos, w, columns) + w; }

int shown_width(char32_t c, bool hidden) { return hidden ? 1 : width_of(c); }

// What the positions of a line's characters depend on besides the characters: where
// the prompt ends, the width of the screen, and whether characters show as "*".
struct Layout {
  int start = -1;
  int columns = 0;
  bool hidden = false;
  bool operator==(const Layout&) const = default;
};

// The line being edited, read and changed as a string is, with the position
// before each character kept as far as it was measured: a change forgets the
// positions after the first character it changes, and they are measured again,
// from the last one kept, only when asked for.
class Line {
 public:
  static constexpr size_t npos = std::u32string::npos;

  // Reading, as the string's own (text() for anything else).
  const std::u32string& text() const { return text_; }
  operator const std::u32string&() const { return text_; }
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  char32_t operator[](size_t i) const { return text_[i]; }
  auto begin() const { return text_.begin(); }
  auto end() const { return text_.end(); }
  friend bool operator==(const Line& a, const std::u32string& b) { return a.text_ == b; }

  // Changing: only through these, which forget the positions they change.
  Line& operator=(const std::u32string& text) { return changed(0, [&] { text_ = text; }); }
  Line& operator+=(char32_t c) { return changed(text_.size(), [&] { text_ += c; }); }
  Line& operator+=(const std::u32string& s) { return changed(text_.size(), [&] { text_ += s; }); }
  void clear() { changed(0, [&] { text_.clear(); }); }
  void insert(size_t at, size_t n, char32_t c) { changed(at, [&] { text_.insert(at, n, c); }); }
  void erase(size_t at, size_t n = npos) { changed(at, [&] { text_.erase(at, n); }); }

  // The position after the prompt and the characters before `index`.
  int position(size_t index, const Layout& layout) const {
    if (layout != layout_) {
      layout_ = layout;
      known_.assign(1, layout.start);
    }
    while (known_.size() <= index) {
      size_t i = known_.size() - 1;
      known_.push_back(advance(known_[i], shown_width(text_[i], layout.hidden), layout.columns));
    }
    return known_[index];
  }
  // The first character that ends after `pos` (size() when none does).
  size_t first_ending_after(int pos, const Layout& layout) const {
    position(text_.size(), layout);
    return size_t(std::upper_bound(known_.begin() + 1, known_.end(), pos) - known_.begin() - 1);
  }

 private:
  template <class Change> Line& changed(size_t at, Change change) {
    change();
    if (known_.size() > at + 1) known_.resize(at + 1);
    return *this;
  }

  std::u32string text_;
  // known_[i]: the position before character i, for i < known_.size().
  mutable std::vector<int> known_;
  mutable Layout layout_;
};

struct Edit {
  Line line;
  size_t cursor = 0;
  std::string prompt;    // UTF-8, escape sequences included
  bool hidden = false;
  bool command = false;       // the console's prompt (Reading::command)
  bool interrupted = false;   // ended by Ctrl+C at a program's question
  int history_position = -1;
  int history_count = 0;

  int columns = term::DEFAULT_COLUMNS;
  int rows = term::DEFAULT_ROWS;
  int start_column = 0;
  // The screen row of the prompt's row: negative once the line has pushed it off
  // the top of the screen. Rows from -origin to -origin + rows - 1 are on screen.
  int origin = 0;
  int shown_row = 0;
  int shown_column = 0;
  int end = 0;           // position after the line's last character
};

Edit edit_state;

// The prompt's position after it, skipping its escape sequences: an escape
// character followed by "[" or "(" takes that character and every one after it up
// to the first that is neither a digit nor ";".
int measure_prompt(const Edit& e) {
  int pos = e.start_column;
  const std::string& p = e.prompt;
  for (size_t i = 0; i < p.size();) {
    if (p[i] == 27 && i + 1 < p.size() && (p[i + 1] == '[' || p[i + 1] == '(')) {
      i += 2;
      while (i < p.size() && ((p[i] >= '0' && p[i] <= '9') || p[i] == ';')) i++;
      if (i < p.size()) i++;
      continue;
    }
    uint32_t cp = unicode::INVALID;
    const uint8_t* at = reinterpret_cast<const uint8_t*>(p.data()) + i;
    const uint8_t* next = unicode::decode_utf8_char(at, at + (p.size() - i), &cp);
    i += size_t(next - at);
    if (cp != unicode::INVALID) pos = advance(pos, width_of(char32_t(cp)), e.columns);
  }
  return pos;
}

void append_shown(std::string& out, char32_t c, bool hidden) {
  if (hidden) {
    out += '*';
    return;
  }
  if (c == '\t') {
    out.append(size_t(TAB_COLUMNS), ' ');
    return;
  }
  uint8_t bytes[4];
  int n = unicode::cp_to_utf8(c, bytes);
  out.append(reinterpret_cast<const char*>(bytes), size_t(n));
}

Layout layout_of(const Edit& e) { return {measure_prompt(e), e.columns, e.hidden}; }

// Position after the prompt and the line's characters before `index`.
int position_of(const Edit& e, size_t index) {
  return e.line.position(std::min(index, e.line.size()), layout_of(e));
}

// Where the cursor stands: before the character at the cursor, moved to the next
// row when that character is wide and would start in the last column.
int cursor_position(const Edit& e) {
  int pos = position_of(e, e.cursor);
  if (e.cursor < e.line.size())
    pos = start_of_char(pos, shown_width(e.line[e.cursor], e.hidden), e.columns);
  return pos;
}

bool on_screen(const Edit& e, int pos) {
  int screen_row = e.origin + pos / e.columns;
  return screen_row >= 0 && screen_row < e.rows;
}

void move_rows(std::string& out, int rows) {
  if (rows > 0) out += "\x1b[" + std::to_string(rows) + "B";
  if (rows < 0) out += "\x1b[" + std::to_string(-rows) + "A";
}

// Moves the terminal's cursor to a position on the screen.
void place(Edit& e, std::string& out, int pos) {
  int row = pos / e.columns;
  int column = pos % e.columns;
  if (row == e.shown_row && column == e.shown_column) return;
  move_rows(out, row - e.shown_row);
  out += '\r';
  if (column > 0) out += "\x1b[" + std::to_string(column) + "C";
  e.shown_row = row;
  e.shown_column = column;
}

// After text written up to the line's end: a line that fills its last row exactly
// leaves the terminal's cursor waiting in the last column, so a line feed takes it
// to the next row, where the cursor can stand. Text that went below the screen's
// last row scrolled the screen up.
void settle_after_write(Edit& e, std::string& out) {
  e.end = position_of(e, e.line.size());
  if (e.end > 0 && e.end % e.columns == 0) out += '\n';
  e.shown_row = e.end / e.columns;
  e.shown_column = e.end % e.columns;
  if (e.origin + e.shown_row >= e.rows) e.origin = e.rows - 1 - e.shown_row;
}

void write_out(const std::string& out) { output::put_raw(out.data(), out.size()); }

// The prompt and the whole line written again from the prompt's start, which is on
// the screen below its top; the screen scrolls as the text needs.
void paint_from_prompt(Edit& e, std::string& out) {
  move_rows(out, -e.shown_row);
  out += '\r';
  if (e.start_column > 0) out += "\x1b[" + std::to_string(e.start_column) + "C";
  out += "\x1b[J";
  e.shown_row = 0;
  output::translate(e.prompt.data(), e.prompt.size(), out);
  for (char32_t c : e.line) append_shown(out, c, e.hidden);
  settle_after_write(e, out);
}

// The prompt's row is at the top of the screen or above it, so every row of the
// screen shows the line (or nothing, below its end): the screen is painted again
// from its top with a window of the line's rows that holds the position `pos`,
// moved as little as it takes from the rows shown now. Nothing is written below
// the screen's last row, so the screen does not scroll.
void paint_window(Edit& e, std::string& out, int pos) {
  e.end = position_of(e, e.line.size());
  int total = e.end / e.columns + 1;
  int row = pos / e.columns;
  int first = std::clamp(-e.origin, row - e.rows + 1, row);
  first = std::max(0, std::min(first, total - e.rows));
  move_rows(out, -(e.origin + e.shown_row));   // to the screen's top row
  out += "\r\x1b[J";
  e.origin = -first;
  int from = first * e.columns;
  int limit = (first + e.rows) * e.columns;   // the first position below the screen
  if (first == 0) {
    if (e.start_column > 0) out += "\x1b[" + std::to_string(e.start_column) + "C";
    output::translate(e.prompt.data(), e.prompt.size(), out);
  }
  int written = std::max(from, measure_prompt(e));
  size_t shown = e.line.first_ending_after(from, layout_of(e));
  int at = position_of(e, shown);
  for (size_t i = shown; i < e.line.size(); i++) {
    char32_t c = e.line[i];
    int w = shown_width(c, e.hidden);
    int start = start_of_char(at, w, e.columns);
    at = start + w;
    if (at <= from) continue;
    if (at > limit) break;
    if (c == '\t' && !e.hidden) out.append(size_t(at - std::max(start, from)), ' ');
    else append_shown(out, c, e.hidden);
    written = at;
  }
  // Text that ends a row leaves the cursor waiting in that row's last column.
  bool waiting = written > from && written % e.columns == 0;
  e.shown_row = waiting ? written / e.columns - 1 : written / e.columns;
  e.shown_column = waiting ? e.columns - 1 : written % e.columns;
}

// Puts the terminal's cursor at a position, painting the screen again first when
// the position's row is not on it.
void show_at(Edit& e, std::string& out, int pos) {
  if (!on_screen(e, pos)) paint_window(e, out, pos);
  place(e, out, pos);
}

// Redraws the prompt and the line and places the cursor. With rows of earlier
// output above the prompt, the line is written from the prompt and the screen
// scrolls as the text needs, taking those rows up into the scrollback as typing
// the line would have; once the prompt's row is at the top or above it, every row
// of the screen is the line's, and the window that holds the cursor is painted.
void refresh(Edit& e) {
  std::string out;
  int pos = cursor_position(e);
  if (e.origin > 0) paint_from_prompt(e, out);
  else paint_window(e, out, pos);
  show_at(e, out, pos);
  write_out(out);
}

// Redraws the line from the character at `index` on, the prompt and the characters
// before it being shown already. Once the line is taller than the screen every
// row shows the line, and the screen is painted again.
void refresh_from(Edit& e, size_t index) {
  if (e.origin <= 0) return refresh(e);
  std::string out;
  place(e, out, position_of(e, index));
  out += "\x1b[J";
  for (size_t i = index; i < e.line.size(); i++) append_shown(out, e.line[i], e.hidden);
  settle_after_write(e, out);
  show_at(e, out, cursor_position(e));
  write_out(out);
}

// Only moves the cursor, unless its row is off the screen.
void place_cursor(Edit& e) {
  std::string out;
  show_at(e, out, cursor_position(e));
  write_out(out);
}

// A character typed at the end of the line is written alone.
void echo_at_end(Edit& e, char32_t c) {
  std::string out;
  append_shown(out, c, e.hidden);
  settle_after_write(e, out);
  place(e, out, cursor_position(e));
  write_out(out);
}

void erase_below(Edit& e) {
  place_cursor(e);
  write_out("\x1b[J");
}

// Puts the cursor at column 0 of the line's last row.
void goto_last_row(Edit& e) {
  std::string out;
  show_at(e, out, (e.end / e.columns) * e.columns);
  write_out(out);
}

// --- history -----------------------------------------------------------------------

std::u32string history_entry(int position) {
  Cell* entry = block::cell_at(slot(HISTORY), position);
  return entry->is(T_STRING) ? text_of(entry, string::head_index(entry)) : std::u32string();
}

void show_history(Edit& e, int position) {
  e.line = history_entry(position);
  e.cursor = e.line.size();
}

void history_back(Edit& e) {
  if (e.history_position < e.history_count - 1) show_history(e, ++e.history_position);
  else e.line.clear(), e.cursor = 0;
}

void history_forward(Edit& e) {
  if (e.history_position >= 0) show_history(e, e.history_position--);
  else e.line.clear(), e.cursor = 0;
}

// The line's string itself goes to the head of the history when the caller keeps
// its lines there, unless the line is hidden, empty, or the same as the newest
// entry (letter case counting).
void add_history(const Edit& e) {
  series_cell::set_head(slot(LINE), 0);
  if (!keep_lines || e.hidden || e.line.empty()) return;
  if (block::length(slot(HISTORY)) > 0 && history_entry(0) == e.line) return;
  Cell line = *slot(LINE);
  block::insert_value(slot(HISTORY), &line, false, false);
}

// --- completion --------------------------------------------------------------------

// The strings that `complete-input` offers for the line at the cursor, in a block;
// an empty block when that word holds no function or it fails.
Cell candidates(const Edit& e) {
  Cell result;
  block::make_at(&result, 0);
  Cell word = word::make_global(words::complete_input);
  if (!context::get(&word)->is(T_FUNCTION)) return result;
  Cell text;
  string::make_at(&text, uint32_t(e.line.size()) + 1);
  for (char32_t c : e.line) string::append_char(memory::buffer_of(series_cell::node(&text)), c);
  series_cell::set_head(&text, int32_t(e.cursor));
  Cell call;
  block::make_at(&call, 3);
  block::append(&call, &word);
  block::append(&call, &text);
  Cell yes = values::logic(true);
  block::append(&call, &yes);
  Cell answer = values::none;
  if (stack::try_run([&] { answer = interpreter::do_block(&call); }) && answer.is(T_BLOCK))
    result = answer;
  return result;
}

// A candidate as listed: a control character (a line feed in a file's name) in
// the caret form a terminal echoes it in, so that each candidate keeps its place.
std::u32string listed(const std::u32string& name) {
  std::u32string out;
  for (char32_t c : name) {
    if (c >= 32 && c != 127) {
      out += c;
      continue;
    }
    out += U'^';
    out += c == 127 ? U'?' : char32_t(c + 64);
  }
  return out;
}

int width_of_text(const std::u32string& text) {
  int width = 0;
  for (char32_t c : text) width += width_of(c);
  return width;
}

// The candidates below the line as shells list them: in columns as wide as the
// widest candidate and two blanks, as many as the screen's width holds (one at
// least), each column read downwards. The prompt's row is then the one below the
// list, at its column 0.
void list_candidates(Edit& e, const std::vector<std::u32string>& names) {
  std::vector<std::u32string> shown;
  int widest = 0;
  for (const std::u32string& name : names) {
    shown.push_back(listed(name));
    widest = std::max(widest, width_of_text(shown.back()));
  }
  int column_width = widest + 2;
  size_t columns = size_t(std::max(1, e.columns / column_width));
  size_t rows = (shown.size() + columns - 1) / columns;
  goto_last_row(e);
  std::string out;
  int advanced = 0;   // rows the cursor goes down, the screen scrolling at its foot
  if (e.end % e.columns != 0) {
    out += '\n';
    advanced++;
  }
  for (size_t row = 0; row < rows; row++) {
    int width = 0;
    for (size_t i = row; i < shown.size(); i += rows) {
      if (width > 0) {
        out.append(size_t(column_width - width % column_width), ' ');
        width += column_width - width % column_width;
      }
      for (char32_t c : shown[i]) append_shown(out, c, false);
      width += width_of_text(shown[i]);
    }
    out += '\n';
    advanced += std::max(1, (width + e.columns - 1) / e.columns);
  }
  write_out(out);
  e.origin = std::min(e.origin + e.shown_row + advanced, e.rows - 1);
  e.start_column = 0;
  e.shown_row = 0;
  e.shown_column = 0;
}

// A text among completion's answers (a user's complete-input may answer anything).
bool is_text(const Cell* c) { return series::is_any_string(c->type()); }

// Tab: the strings that complete-input answers. One is the new line at its
// cursor; with more, the first is the new line (the candidates' common head put
// in) and the others are listed below it, the edit going on below the list.
// Answers false when there is nothing to complete, and the Tab is typed.
bool complete(Edit& e) {
  Cell found = candidates(e);
  int n = block::length(&found);
  int32_t head = series_cell::head(&found);
  const Cell* first = n > 0 ? block::cell_at(&found, head) : nullptr;
  if (!first || !is_text(first)) return false;
  if (n > 1) {
    std::vector<std::u32string> names;
    for (int i = 1; i < n; i++) {
      const Cell* name = block::cell_at(&found, head + i);
      if (is_text(name)) names.push_back(text_of(name, 0));
    }
    list_candidates(e, names);
  }
  e.line = text_of(first, 0);
  e.cursor = std::min(size_t(string::head_index(first)), e.line.size());
  refresh(e);
  return true;
}

// --- the key loop ------------------------------------------------------------------

enum class Outcome { GO_ON, DONE };

Outcome redrawn_from(Edit& e, size_t index) {
  refresh_from(e, index);
  return Outcome::GO_ON;
}

void insert(Edit& e, char32_t c) {
  if (e.cursor == e.line.size()) {
    e.line += c;
    e.cursor++;
    echo_at_end(e, c);
    return;
  }
  e.line.insert(e.cursor, 1, c);
  refresh_from(e, e.cursor++);
}

Outcome backspace(Edit& e) {
  if (e.cursor == 0) return Outcome::GO_ON;
  e.line.erase(--e.cursor, 1);
  if (e.cursor == e.line.size()) {
    e.end = position_of(e, e.line.size());
    erase_below(e);
  } else {
    refresh_from(e, e.cursor);
  }
  return Outcome::GO_ON;
}

// Ctrl+W: the word before the cursor goes, with the whitespace between it and
// the cursor; a word is a run of characters other than whitespace.
void delete_word_before(Edit& e) {
  auto blank = [](char32_t c) { return c == ' ' || c == '\t'; };
  size_t from = e.cursor;
  while (from > 0 && blank(e.line[from - 1])) from--;
  while (from > 0 && !blank(e.line[from - 1])) from--;
  e.line.erase(from, e.cursor - from);
  e.cursor = from;
}

// Ctrl+L: the screen is cleared and the prompt and line drawn again from its top
// left corner, which becomes the prompt's start (what stood before the prompt on
// its row is gone with the rest).
void clear_screen(Edit& e) {
  write_out("\x1b[H\x1b[2J");
  e.start_column = 0;
  e.origin = 0;
  e.shown_row = 0;
  e.shown_column = 0;
}

// The edit ends below the line, so that what follows does not write over it.
Outcome quit_line(Edit& e) {
  goto_last_row(e);
  e.line = U"q";
  e.cursor = 0;
  return Outcome::DONE;
}

// Ctrl+C: at the console's prompt it quits the console; at a program's question
// it ends the edit with an empty line and then does what the key does anywhere
// in that program (edit), unless the program ignores it.
Outcome interrupt_key(Edit& e) {
  if (e.command) return quit_line(e);
  if (platform::interrupt::key_ignored()) return Outcome::GO_ON;
  goto_last_row(e);
  e.line.clear();
  e.cursor = 0;
  e.interrupted = true;
  return Outcome::DONE;
}

Outcome act(Edit& e, int32_t key) {
  switch (key) {
    case KEY_ENTER:
      goto_last_row(e);
      add_history(e);
      e.cursor = 0;
      return Outcome::DONE;
    case KEY_BACKSPACE:
      return backspace(e);
    case KEY_LEFT: case KEY_CTRL_B:
      if (e.cursor > 0) e.cursor--, place_cursor(e);
      return Outcome::GO_ON;
    case KEY_RIGHT: case KEY_CTRL_F:
      if (e.cursor < e.line.size()) e.cursor++, place_cursor(e);
      return Outcome::GO_ON;
    case KEY_DOWN: case KEY_CTRL_N:
      history_forward(e);
      return redrawn_from(e, 0);
    case KEY_UP: case KEY_CTRL_P:
      history_back(e);
      return redrawn_from(e, 0);
    case KEY_HOME: case KEY_CTRL_A:
      e.cursor = 0;
      place_cursor(e);
      return Outcome::GO_ON;
    case KEY_END: case KEY_CTRL_E:
      e.cursor = e.line.size();
      place_cursor(e);
      return Outcome::GO_ON;
    case KEY_DELETE:
      if (e.cursor == e.line.size()) return Outcome::GO_ON;
      e.line.erase(e.cursor, 1);
      return redrawn_from(e, e.cursor);
    case KEY_CTRL_K:
      if (e.cursor == e.line.size()) return Outcome::GO_ON;
      e.line.erase(e.cursor);
      return redrawn_from(e, e.cursor);
    case KEY_CTRL_U:
      if (e.cursor == 0) return Outcome::GO_ON;
      e.line.erase(0, e.cursor);
      e.cursor = 0;
      return redrawn_from(e, 0);
    case KEY_CTRL_W:
      if (e.cursor == 0) return Outcome::GO_ON;
      delete_word_before(e);
      return redrawn_from(e, e.cursor);
    case KEY_CTRL_L:
      clear_screen(e);
      break;
    case KEY_CTRL_D:
      if (e.line.empty()) return quit_line(e);
      if (e.cursor == e.line.size()) return Outcome::GO_ON;
      e.line.erase(e.cursor, 1);
      return redrawn_from(e, e.cursor);
    case KEY_CTRL_C:
      return interrupt_key(e);
    case KEY_FAILED:   // a terminal that is gone ends the edit as q does
      return quit_line(e);
    case KEY_ESCAPE:
      goto_last_row(e);
      e.line += char32_t(KEY_ESCAPE);
      return Outcome::DONE;
    default:
      if (key == KEY_TAB || key > 31) insert(e, char32_t(key));
      return Outcome::GO_ON;
  }
  refresh(e);
  return Outcome::GO_ON;
}

// The console object's size, to which results are cut and `ls` lays out, follows
// the window: it is read at every edit and at every change of the window's size.
void tell_console(term::WindowSize size) {
  Cell* system = context::global_value(words::system_);
  Cell* console = system && system->is(T_OBJECT) ? object::value_of(system, words::console_) : nullptr;
  Cell* held = console && console->is(T_OBJECT) ? object::value_of(console, words::size) : nullptr;
  if (held && held->is(T_PAIR)) pair::make_at(held, size.columns, size.rows);
}

void take_size(Edit& e, term::WindowSize size) {
  e.columns = size.columns;
  e.rows = size.rows;
  tell_console(size);
}

void start(Edit& e, const Cell* prompt, const Reading& how) {
  e = Edit{};
  e.prompt = string::to_utf8(prompt);
  e.hidden = how.hidden;
  e.command = how.command;
  series_cell::set_head(slot(HISTORY), 0);
  e.history_count = block::length(slot(HISTORY));
  take_size(e, term::window_size());
  term::CursorPlace at = term::cursor_place();
  e.start_column = at.column % e.columns;
  e.origin = std::clamp(at.row, 0, e.rows - 1);
  refresh(e);
}

// The window changed size. A terminal reflows the wrapped rows of the line, so
// the cursor keeps its cell from the prompt's start: its row is counted again at
// the new width, and the screen row it now stands on is asked of the terminal.
void resize(Edit& e, term::WindowSize size) {
  int cells = e.shown_row * e.columns + e.shown_column;
  int screen_row = e.origin + e.shown_row;
  take_size(e, size);
  e.shown_row = cells / e.columns;
  e.shown_column = cells % e.columns;
  term::CursorPlace at = term::cursor_place();
  e.origin = (at.row >= 0 ? at.row : std::min(screen_row, e.rows - 1)) - e.shown_row;
  refresh(e);
}

// The next key, the window's size taken first.
int32_t next_key(Edit& e) {
  int32_t key = read_key();
  term::WindowSize size = term::window_size();
  if (size.columns != e.columns || size.rows != e.rows) resize(e, size);
  return key;
}

// --- Ctrl+R: the history searched back -----------------------------------------------

// A step of a search: the text looked for, the entry it stands in (-1: none yet,
// the line as it was shown) and where in it, and whether the last look failed
// (the entry found before stays shown).
struct Found {
  std::u32string query;
  int entry = -1;
  size_t at = 0;
  bool failed = false;
};

// The first entry from `from` on, going back in time, that holds the query, at its
// last occurrence; `skip_shown` passes over entries that read as the one shown,
// so that a further Ctrl+R always shows another line.
Found find_back(const Edit& e, const Found& now, const std::u32string& query, int from,
                bool skip_shown) {
  std::u32string shown = now.entry >= 0 ? history_entry(now.entry) : std::u32string();
  for (int i = std::max(from, 0); i < e.history_count; i++) {
    std::u32string text = history_entry(i);
    size_t at = text.rfind(query);
    if (at == std::u32string::npos || (skip_shown && text == shown)) continue;
    return Found{query, i, at, false};
  }
  Found failed = now;
  failed.query = query;
  failed.failed = true;
  return failed;
}

// The search's prompt in place of the edit's, with the entry found (or the line as
// it was), the cursor at the text found.
void show_search(Edit& e, const Found& f, const std::u32string& line, size_t cursor) {
  e.prompt = f.failed ? "(failed reverse-i-search)`" : "(reverse-i-search)`";
  for (char32_t c : f.query) append_shown(e.prompt, c, false);
  e.prompt += "': ";
  e.line = f.entry >= 0 ? history_entry(f.entry) : line;
  e.cursor = f.entry >= 0 ? f.at : cursor;
  refresh(e);
}

// Ctrl+R, as Linux shells have it: each character typed narrows the search to
// the newest entry (from the one shown) holding the text typed so far, Ctrl+R
// goes on to the next older one, Backspace takes the text's last character back
// and looks again from the entry shown. Escape or Ctrl+G cancels, the line as it
// was; any other key takes the entry found as the line, with the cursor where the
// text stands, and is answered for the editor to act on (Enter runs the line).
// Answers KEY_NONE after a cancel.
int32_t search_back(Edit& e) {
  const std::string prompt = e.prompt;
  const std::u32string line = e.line;
  const size_t cursor = e.cursor;
  Found now;
  for (;;) {
    show_search(e, now, line, cursor);
    int32_t key = next_key(e);
    if (key == KEY_CTRL_R) {
      if (!now.query.empty()) now = find_back(e, now, now.query, now.entry + 1, true);
    } else if (key == KEY_BACKSPACE) {
      if (now.query.empty()) continue;
      std::u32string shorter = now.query.substr(0, now.query.size() - 1);
      now = shorter.empty() ? Found{shorter, now.entry, now.at, false}
                            : find_back(e, now, shorter, now.entry, false);
    } else if (key > 31) {
      now = find_back(e, now, now.query + char32_t(key), now.entry, false);
    } else {
      e.prompt = prompt;
      bool cancel = key == KEY_ESCAPE || key == KEY_CTRL_G;
      if (cancel) {
        e.line = line;
        e.cursor = cursor;
      } else if (now.entry >= 0) {
        e.history_position = now.entry;   // Up and Down go on from the entry found
      }
      refresh(e);
      return cancel ? KEY_NONE : key;
    }
  }
}

void edit_line(Edit& e) {
  for (;;) {
    int32_t key = next_key(e);
    if (key == KEY_CTRL_R && !e.hidden) key = search_back(e);
    if (key == KEY_TAB && complete(e)) continue;
    if (act(e, key) == Outcome::DONE) return;
  }
}

// Raw mode ends however the edit ends, and SIGTERM and SIGHUP, which end the
// edit while it waits for a key, end the process again after it.
struct RawModeScope {
  RawModeScope() { term::hold_end_signals(true); }
  ~RawModeScope() {
    term::restore_mode();
    term::hold_end_signals(false);
  }
};

// --- the routines ------------------------------------------------------------------

// A routine's result, copied into its frame as soon as the routine returns; what
// it names is held on the native stack until then.
Cell routine_result;

bool flag(const Cell* c) { return c->is(T_LOGIC) && logic::get(c); }

const Cell* set_buffer_history(Cell* const* args) {
  setup(args[0], args[1], flag(args[2]));
  return nullptr;
}

// Answers the signal that ended the edit (SIGTERM, SIGHUP), or none: the caller
// then keeps what quit keeps and ends with 128 + the signal.
const Cell* read_input(Cell* const* args) {
  edit(args[0], Reading{.hidden = flag(args[1]), .command = flag(args[2])});
  int sig = term::end_signal();
  routine_result = sig ? values::integer(sig) : values::none;
  return &routine_result;
}

const Cell* terminate_console(Cell* const*) { return nullptr; }

// At the end of input the line is "q", as the console's Ctrl+D gives.
const Cell* input_stdin(Cell* const*) {
  Cell line;
  string::make_at(&line, 256);
  if (!stdin_readline(&line)) string::concatenate_literal(&line, "q");
  routine_result = line;
  return &routine_result;
}

const Cell* read_stdin(Cell* const* args) {
  Cell* buffer = args[0];
  int32_t size = cell::get_int(args[1]);
  if (!buffer->is(T_BINARY) || size <= 0) return nullptr;
  SeriesBuffer* b = memory::buffer_of(series_cell::node(buffer));
  uint32_t at = b->offset + uint32_t(string::head_index(buffer));
  if (b->size < at + uint32_t(size)) return nullptr;   // no room as promised
  size_t n = term::read_bytes(b->data() + at, size_t(size));
  b->tail = at + uint32_t(n);
  return nullptr;
}

// Sets the title and answers the console's size: the window's when both ends are
// a terminal, else 80x50, the size piped input works with.
const Cell* init_console(Cell* const* args) {
  term::set_title(string::to_bytes(args[0]).c_str());
  init();
  term::WindowSize size{80, 50};
  if (interactive()) size = term::window_size();
  pair::make_at(&(routine_result = Cell{}), size.columns, size.rows);
  return &routine_result;
}

const Cell* input_ended_routine(Cell* const*) {
  routine_result = values::logic(input_ended());
  return &routine_result;
}

// The console's commands stop at a Ctrl+C typed on its terminal, and the session
// goes on; without a terminal (piped commands) Ctrl+C keeps ending the process.
const Cell* interruptible(Cell* const* args) {
  bool on = flag(args[0]);
  if (on && term::input_is_terminal()) platform::interrupt::catch_signal();
  halt::set_serving(on);
  return nullptr;
}

}  // namespace

void init() {
  if (root_slot >= 0) return;
  root_slot = int32_t(memory::buffer_of(runtime::root_block)->length());
  Cell empty_line, empty_history;
  string::make_at(&empty_line, 1);
  *memory::alloc_tail_cell(runtime::root_block) = empty_line;
  block::make_at(&empty_history, 1);
  *memory::alloc_tail_cell(runtime::root_block) = empty_history;
}

bool interactive() { return term::input_is_terminal() && output::console_mode(); }

void setup(const Cell* line, const Cell* history, bool keep) {
  init();
  *slot(LINE) = *line;
  *slot(HISTORY) = *history;
  keep_lines = keep;
  if (interactive()) term::enter_raw_mode();
}

void edit(const Cell* prompt, const Reading& how) {
  if (!interactive()) {
    stdin_readline(slot(LINE));
    return;
  }
  Edit& e = edit_state;
  {
    RawModeScope raw;
    start(e, prompt, how);
    edit_line(e);
    set_text(LINE, e.line, e.cursor);
    term::restore_mode();
    output::put("", 0, true);
  }
  // The terminal given back, the key does what it does with the terminal's
  // interrupt key on: a script ends, a console command halts here.
  if (e.interrupted) {
    platform::interrupt::send_key();
    halt::check();
  }
}

bool stdin_readline(Cell* line) {
  if (input_ended()) return false;
  bool any = false;
  for (;;) {
    int b = term::next_byte(-1);
    if (b < 0) break;
    if (b == '\n') return true;
    any = true;
    uint32_t c = redirected_char(b);
    string::append_char(memory::buffer_of(series_cell::node(line)), c);
  }
  return any;
}

bool input_ended() { return term::input_ended(); }

std::string read_line(const Cell* history, const std::string& prompt, const Reading& how) {
  Cell line, shown;
  string::make_at(&line, 64);
  string::make_at(&shown, uint32_t(prompt.size()) + 1);
  string::concatenate_literal_part(&shown, prompt.data(), uint32_t(prompt.size()));
  setup(&line, history, true);
  edit(&shown, how);
  return string::to_utf8(&line);
}

void register_routines() {
  static bool done = false;
  if (done) return;
  done = true;
  routine::add_entry("_set-buffer-history", set_buffer_history, 3);
  routine::add_entry("_read-input", read_input, 3);
  routine::add_entry("_terminate-console", terminate_console, 0);
  routine::add_entry("input-stdin", input_stdin, 0);
  routine::add_entry("read-stdin", read_stdin, 2);
  routine::add_entry("console-init", init_console, 1);
  routine::add_entry("_input-ended?", input_ended_routine, 0);
  routine::add_entry("_interruptible", interruptible, 1);
}

}  // namespace zol::console::editor
