// The one key decoder of the terminal: the bytes standard input delivers become
// keys, mouse reports (SGR form) and cursor position reports. The line editor pulls
// its keys through it (`next_item`) and the terminal UI pushes what its poll()
// read (`Decoder::feed`), so both know the same sequences and wait the same time.
//
// Bytes arrive in any split: an unfinished UTF-8 character or escape sequence
// waits in the decoder for the rest. What still waits ESCAPE_WAIT_MS after its
// last byte came is settled: a lone ESC is the Escape key, a character cut short
// is U+FFFD, and an unfinished sequence is dropped. So an arrow whose bytes come
// in two reads stays an arrow. The one exception is a caller with a clock (the
// terminal UI), whose timed process() lets a control or string sequence that has
// begun ("ESC [", "ESC O", "ESC P", "ESC ]") wait for its end however long the
// gap, as a loaded machine may split one by more than the wait; the line editor,
// which waits on each byte, settles it after the wait like the rest.
//
// An ESC followed by a key (Alt with the key: ESC b, ESC DEL, ESC and a sequence)
// names no key here, and the whole of it is dropped; so are sequences the table
// does not name (a bracketed paste's brackets, for one: the pasted text between
// them arrives as typed keys).
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace zol::platform::keys {

constexpr int ESCAPE_WAIT_MS = 50;
// A control or string sequence longer than this is noise: it is dropped rather
// than kept waiting for an end that may never come.
constexpr size_t SEQUENCE_LIMIT = 256;

// Key codes: a character is its code point; keys without one are negative. Line
// feed is read as Enter (13) and Ctrl+H as Backspace (127).
enum Key : int32_t {
  TAB = 9, ENTER = 13, ESCAPE = 27, BACKSPACE = 127,
  UP = -20, DOWN = -21, RIGHT = -22, LEFT = -23, END = -24, HOME = -25,
  INSERT = -26, DELETE = -27, PAGE_UP = -28, PAGE_DOWN = -29,
  F1 = -31, F12 = -42,   // F1 to F12 in order
};
constexpr int32_t REPLACEMENT = 0xFFFD;

enum class Kind { KEY, MOUSE, CURSOR };

struct Item {
  Kind kind = Kind::KEY;
  // KEY: the key code; shift-tab is TAB with `shift`.
  int32_t key = 0;
  bool shift = false;
  // MOUSE: the button code and the 1-based column and row; release for a final "m".
  // CURSOR: row and column, 1-based.
  int32_t code = 0, column = 0, row = 0;
  bool release = false;

  bool operator==(const Item&) const = default;
};

class Decoder {
 public:
  void feed(const uint8_t* bytes, size_t count);
  // Decodes what is complete, appending the items found.
  void process(std::vector<Item>& out);
  // Settles what still waits (see above), appending what it gives.
  void settle(std::vector<Item>& out);
  // process(), then settle() once the waiting bytes are ESCAPE_WAIT_MS old,
  // unless they begin a sequence (see above); `now_ms` is a monotonic time, also
  // taken as the time of the bytes fed since the last call.
  void process(int64_t now_ms, std::vector<Item>& out);
  // Whether bytes wait for the rest of their key, and whether the timed
  // process() would settle them (a caller with a clock then wakes in time).
  bool waiting() const { return !bytes_.empty(); }
  bool settles_in_time() const { return waiting() && !holds_sequence(); }
  void clear();

 private:
  enum Step { DONE, INCOMPLETE };
  Step step(size_t& at, std::vector<Item>& out);
  Step character(size_t& at, std::vector<Item>& out);
  Step escape(size_t& at, std::vector<Item>& out);
  Step control_sequence(size_t& at, std::vector<Item>& out);
  Step string_sequence(size_t& at);
  Step unfinished(size_t& at);
  bool holds_sequence() const;

  std::vector<uint8_t> bytes_;
  int64_t waiting_since_ = -1;
  bool fed_ = false;
};

// What a decoder pulling from the terminal's input queue has decoded but not yet
// handed out (one byte may end one key and settle another).
struct Reader {
  Decoder decoder;
  std::deque<Item> ready;
};

// The next item read from standard input through the terminal's byte queue
// (platform/terminal.h), waiting as long as it takes for its first byte and
// ESCAPE_WAIT_MS for each later one. Takes only the bytes of that item, so what
// follows stays queued for later edits and redirected reads. False once standard
// input has ended with nothing left to decode.
bool next_item(Reader& reader, Item* item);

}  // namespace zol::platform::keys
