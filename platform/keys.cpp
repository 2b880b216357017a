// The key decoder (see keys.h): control bytes, UTF-8 characters, escape sequences
// by the one key table, SGR mouse reports and cursor position reports.
#include "platform/keys.h"

#include <algorithm>

#include "platform/terminal.h"

namespace zol::platform::keys {
namespace {

constexpr uint8_t ESC = 27;
constexpr int32_t ANY_NUMBER = -1;

// The sequences that name keys: CSI ("ESC [") or SS3 ("ESC O"), the final byte,
// and the first parameter where it tells keys apart ("ESC [ 3 ~" is Delete).
// Other parameters (the modifiers of "ESC [ 1 ; 5 C") are not read: a modified
// key is the key.
struct KeyName {
  uint8_t introducer;
  uint8_t final;
  int32_t number;
  int32_t key;
  bool shift = false;
};
constexpr KeyName KEY_TABLE[] = {
    {'[', 'A', ANY_NUMBER, UP},     {'[', 'B', ANY_NUMBER, DOWN},
    {'[', 'C', ANY_NUMBER, RIGHT},  {'[', 'D', ANY_NUMBER, LEFT},
    {'[', 'H', ANY_NUMBER, HOME},   {'[', 'F', ANY_NUMBER, END},
    {'O', 'A', ANY_NUMBER, UP},     {'O', 'B', ANY_NUMBER, DOWN},
    {'O', 'C', ANY_NUMBER, RIGHT},  {'O', 'D', ANY_NUMBER, LEFT},
    {'O', 'H', ANY_NUMBER, HOME},   {'O', 'F', ANY_NUMBER, END},
    {'[', '~', 1, HOME},            {'[', '~', 7, HOME},
    {'[', '~', 4, END},             {'[', '~', 8, END},
    {'[', '~', 2, INSERT},          {'[', '~', 3, DELETE},
    {'[', '~', 5, PAGE_UP},         {'[', '~', 6, PAGE_DOWN},
    {'O', 'P', ANY_NUMBER, F1},     {'O', 'Q', ANY_NUMBER, F1 - 1},
    {'O', 'R', ANY_NUMBER, F1 - 2}, {'O', 'S', ANY_NUMBER, F1 - 3},
    {'[', '~', 15, F1 - 4},         {'[', '~', 17, F1 - 5},
    {'[', '~', 18, F1 - 6},         {'[', '~', 19, F1 - 7},
    {'[', '~', 20, F1 - 8},         {'[', '~', 21, F1 - 9},
    {'[', '~', 23, F1 - 10},        {'[', '~', 24, F12},
    {'[', 'Z', ANY_NUMBER, TAB, true},
};

Item key_item(int32_t key, bool shift = false) {
  Item item;
  item.key = key;
  item.shift = shift;
  return item;
}

void emit_named_key(uint8_t introducer, uint8_t final, int32_t number, std::vector<Item>& out) {
  for (const KeyName& k : KEY_TABLE)
    if (k.introducer == introducer && k.final == final &&
        (k.number == ANY_NUMBER || k.number == number)) {
      out.push_back(key_item(k.key, k.shift));
      return;
    }
}

int utf8_length(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead < 0xE0) return 2;
  if (lead >= 0xE0 && lead < 0xF0) return 3;
  if (lead >= 0xF0 && lead < 0xF5) return 4;
  return 0;   // a continuation byte or a lead no character starts with
}

// Whether `byte` may stand at `index` (1 to 3) of the character `lead` begins:
// the second byte's range also refuses overlong forms, surrogates and code
// points past U+10FFFF.
bool continues(uint8_t lead, int index, uint8_t byte) {
  if (index > 1) return (byte & 0xC0) == 0x80;
  switch (lead) {
    case 0xE0: return byte >= 0xA0 && byte <= 0xBF;
    case 0xED: return byte >= 0x80 && byte <= 0x9F;
    case 0xF0: return byte >= 0x90 && byte <= 0xBF;
    case 0xF4: return byte >= 0x80 && byte <= 0x8F;
    default: return (byte & 0xC0) == 0x80;
  }
}

bool is_final(uint8_t b) { return b >= 0x40 && b <= 0x7E && b != '['; }
// Parameter, private-marker and intermediate bytes.
bool is_inside(uint8_t b) { return b >= 0x20 && b <= 0x3F; }

}  // namespace

void Decoder::feed(const uint8_t* bytes, size_t count) {
  bytes_.insert(bytes_.end(), bytes, bytes + count);
  fed_ = fed_ || count > 0;
}

void Decoder::clear() {
  bytes_.clear();
  waiting_since_ = -1;
  fed_ = false;
}

void Decoder::process(std::vector<Item>& out) {
  size_t at = 0;
  while (at < bytes_.size() && step(at, out) == DONE) {
  }
  bytes_.erase(bytes_.begin(), bytes_.begin() + ptrdiff_t(at));
}

void Decoder::settle(std::vector<Item>& out) {
  process(out);
  if (bytes_.size() == 1 && bytes_[0] == ESC) out.push_back(key_item(ESCAPE));
  else if (!bytes_.empty() && bytes_[0] != ESC) out.push_back(key_item(REPLACEMENT));
  clear();
}

void Decoder::process(int64_t now_ms, std::vector<Item>& out) {
  process(out);
  if (bytes_.empty()) {
    clear();
    return;
  }
  if (fed_ || waiting_since_ < 0) waiting_since_ = now_ms;
  fed_ = false;
  if (now_ms - waiting_since_ >= ESCAPE_WAIT_MS && !holds_sequence()) settle(out);
}

bool Decoder::holds_sequence() const {
  if (bytes_.size() < 2 || bytes_[0] != ESC) return false;
  uint8_t kind = bytes_[1];
  return kind == '[' || kind == 'O' || kind == 'P' || kind == ']';
}

Decoder::Step Decoder::step(size_t& at, std::vector<Item>& out) {
  uint8_t b = bytes_[at];
  if (b == ESC) return escape(at, out);
  if (b < 32 || b == 127) {
    out.push_back(key_item(b == 8 ? int32_t(BACKSPACE) : b == 10 ? int32_t(ENTER) : int32_t(b)));
    at++;
    return DONE;
  }
  return character(at, out);
}

// A character cut short by a byte that cannot continue it is one U+FFFD for what
// came before that byte, which starts the next key.
Decoder::Step Decoder::character(size_t& at, std::vector<Item>& out) {
  uint8_t lead = bytes_[at];
  int length = utf8_length(lead);
  if (length == 0) {
    out.push_back(key_item(REPLACEMENT));
    at++;
    return DONE;
  }
  int32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; i++) {
    if (at + size_t(i) >= bytes_.size()) return INCOMPLETE;
    uint8_t c = bytes_[at + size_t(i)];
    if (!continues(lead, i, c)) {
      out.push_back(key_item(REPLACEMENT));
      at += size_t(i);
      return DONE;
    }
    cp = cp << 6 | (c & 0x3F);
  }
  out.push_back(key_item(cp));
  at += size_t(length);
  return DONE;
}

Decoder::Step Decoder::escape(size_t& at, std::vector<Item>& out) {
  if (at + 1 >= bytes_.size()) return INCOMPLETE;
  uint8_t kind = bytes_[at + 1];
  if (kind == 'P' || kind == ']') return string_sequence(at);
  if (kind == '[') return control_sequence(at, out);
  if (kind == 'O') {
    if (at + 2 >= bytes_.size()) return INCOMPLETE;
    emit_named_key('O', bytes_[at + 2], 0, out);
    at += 3;
    return DONE;
  }
  // Alt with a key: the key is read whole and dropped.
  size_t next = at + 1;
  std::vector<Item> dropped;
  if (step(next, dropped) == INCOMPLETE) return INCOMPLETE;
  at = next;
  return DONE;
}

// A device control string or operating-system command, skipped up to its string
// terminator (ESC \; a command may also end with BEL, as terminals answer).
Decoder::Step Decoder::string_sequence(size_t& at) {
  bool command = bytes_[at + 1] == ']';
  for (size_t i = at + 2; i < bytes_.size(); i++) {
    if (command && bytes_[i] == 7) {
      at = i + 1;
      return DONE;
    }
    if (bytes_[i] == ESC && i + 1 < bytes_.size() && bytes_[i + 1] == '\\') {
      at = i + 2;
      return DONE;
    }
  }
  return unfinished(at);
}

Decoder::Step Decoder::control_sequence(size_t& at, std::vector<Item>& out) {
  int32_t params[4] = {};
  int count = 0;
  bool any = false;
  bool marked = false;   // private or intermediate bytes: no key of the table
  for (size_t i = at + 2; i < bytes_.size(); i++) {
    uint8_t b = bytes_[i];
    if (b >= '0' && b <= '9') {
      any = true;
      if (count < 4) params[count] = std::min(params[count] * 10 + (b - '0'), 99999);
    } else if (b == ';') {
      any = true;
      count++;
    } else if (is_inside(b) || b == '[') {
      marked = true;
    } else if (is_final(b)) {
      int total = any ? count + 1 : 0;
      if ((b == 'M' || b == 'm') && total == 3) {
        Item item;
        item.kind = Kind::MOUSE;
        item.code = params[0];
        item.column = params[1];
        item.row = params[2];
        item.release = b == 'm';
        out.push_back(item);
      } else if (b == 'R' && total == 2) {
        Item item;
        item.kind = Kind::CURSOR;
        item.row = params[0];
        item.column = params[1];
        out.push_back(item);
      } else if (!marked) {
        emit_named_key('[', b, params[0], out);
      }
      at = i + 1;
      return DONE;
    } else {
      // Any other byte (ESC, a control key, a character) cannot be inside a
      // sequence: the sequence ends unfinished and is dropped, and the byte
      // starts the next key.
      at = i;
      return DONE;
    }
  }
  return unfinished(at);
}

// A sequence without its end waits for more bytes, unless it has grown past any
// real sequence's length: then it is noise, dropped with what followed it.
Decoder::Step Decoder::unfinished(size_t& at) {
  if (bytes_.size() - at <= SEQUENCE_LIMIT) return INCOMPLETE;
  at = bytes_.size();
  return DONE;
}

bool next_item(Reader& reader, Item* item) {
  for (;;) {
    if (!reader.ready.empty()) {
      *item = reader.ready.front();
      reader.ready.pop_front();
      return true;
    }
    std::vector<Item> out;
    int b = terminal::next_byte(reader.decoder.waiting() ? ESCAPE_WAIT_MS : -1);
    if (b >= 0) {
      uint8_t byte = uint8_t(b);
      reader.decoder.feed(&byte, 1);
      reader.decoder.process(out);
    } else {
      reader.decoder.settle(out);
      if (b == terminal::ENDED && out.empty()) return false;
    }
    reader.ready.insert(reader.ready.end(), out.begin(), out.end());
  }
}

}  // namespace zol::platform::keys
