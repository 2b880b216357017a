// The terminal's key decoder: a table of byte sequences and the keys, mouse
// reports and cursor reports they give, each row also fed split at every byte
// boundary and byte by byte; the one wait that settles a lone ESC, a character cut
// short and an unfinished sequence; and the pull through the terminal's input
// queue that the line editor uses.
#include "platform/keys.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace zol::platform::keys {
namespace {

Item key(int32_t k, bool shift = false) {
  Item i;
  i.key = k;
  i.shift = shift;
  return i;
}
Item mouse(int32_t code, int32_t column, int32_t row, bool release) {
  Item i;
  i.kind = Kind::MOUSE;
  i.code = code;
  i.column = column;
  i.row = row;
  i.release = release;
  return i;
}
Item cursor(int32_t row, int32_t column) {
  Item i;
  i.kind = Kind::CURSOR;
  i.row = row;
  i.column = column;
  return i;
}

std::string describe(const std::vector<Item>& items) {
  std::string s;
  for (const Item& i : items)
    s += "{" + std::to_string(int(i.kind)) + " " + std::to_string(i.key) + " " +
         std::to_string(i.shift) + " " + std::to_string(i.code) + " " +
         std::to_string(i.column) + " " + std::to_string(i.row) + " " +
         std::to_string(i.release) + "}";
  return s;
}

// Feeds the parts at one millisecond apart, then settles what waits, as the line
// editor does when no byte comes within the wait.
std::vector<Item> decode_parts(const std::vector<std::string>& parts) {
  Decoder d;
  std::vector<Item> out;
  int64_t now = 0;
  for (const std::string& p : parts) {
    d.feed(reinterpret_cast<const uint8_t*>(p.data()), p.size());
    d.process(now++, out);
  }
  d.settle(out);
  EXPECT_FALSE(d.waiting());
  return out;
}

struct Row {
  std::string bytes;
  std::vector<Item> items;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"a", {key('a')}},
      {"\xC3\xA9", {key(0xE9)}},
      {"\xE4\xB8\xAD", {key(0x4E2D)}},
      {"\xF0\x9F\x98\x80", {key(0x1F600)}},
      // CSI and SS3 keys, with either form of Home and End.
      {"\x1B[A\x1B[B\x1B[C\x1B[D", {key(UP), key(DOWN), key(RIGHT), key(LEFT)}},
      {"\x1BOA\x1BOB\x1BOC\x1BOD", {key(UP), key(DOWN), key(RIGHT), key(LEFT)}},
      {"\x1B[H\x1B[F\x1BOH\x1BOF", {key(HOME), key(END), key(HOME), key(END)}},
      {"\x1B[1~\x1B[7~\x1B[4~\x1B[8~", {key(HOME), key(HOME), key(END), key(END)}},
      {"\x1B[2~\x1B[3~\x1B[5~\x1B[6~", {key(INSERT), key(DELETE), key(PAGE_UP), key(PAGE_DOWN)}},
      {"\x1BOP\x1BOQ\x1BOR\x1BOS", {key(-31), key(-32), key(-33), key(-34)}},
      {"\x1B[15~\x1B[17~\x1B[18~\x1B[19~", {key(-35), key(-36), key(-37), key(-38)}},
      {"\x1B[20~\x1B[21~\x1B[23~\x1B[24~", {key(-39), key(-40), key(-41), key(F12)}},
      {"\x1B[Z", {key(TAB, true)}},
      // A modified key is the key; a number the table lacks names nothing.
      {"\x1B[1;5A\x1B[1;2D", {key(UP), key(LEFT)}},
      {"\x1B[99~\x1B[~x", {key('x')}},
      // Control bytes: line feed is Enter and Ctrl+H Backspace.
      {"\x08\x0A\x03\x7F\x09\x0D", {key(127), key(13), key(3), key(127), key(9), key(13)}},
      // Alt with a key drops the whole key: a letter, a character, Backspace, an
      // arrow, and Escape with a key.
      {"\x1B" "b" "\x1B\xC3\xA9" "\x1B\x7F" "\x1B\x1B[A" "y", {key('y')}},
      // Strings are skipped whole: a DCS and OSC with either terminator.
      {"\x1BPq#0;1\x1B\\z", {key('z')}},
      {"\x1B]0;title\x1B\\" "z" "\x1B]2;t\x07" "w", {key('z'), key('w')}},
      // A bracketed paste's brackets name nothing; what they hold is typed.
      {"\x1B[200~ab\x1B[201~", {key('a'), key('b')}},
      // SGR mouse: press, release, motion, wheel; a cursor position report.
      {"\x1B[<0;5;7M", {mouse(0, 5, 7, false)}},
      {"\x1B[<0;5;7m", {mouse(0, 5, 7, true)}},
      {"\x1B[<35;12;3M", {mouse(35, 12, 3, false)}},
      {"\x1B[<64;1;1M\x1B[<65;1;1M", {mouse(64, 1, 1, false), mouse(65, 1, 1, false)}},
      {"\x1B[12;40R", {cursor(12, 40)}},
      // Private and intermediate bytes name no key; the Linux console's F1.
      {"\x1B[?1~\x1B[[A" "q", {key('q')}},
      // A byte that cannot be inside a sequence ends it and starts the next key.
      {"\x1B[12\x1B[A", {key(UP)}},
      {"\x1B[1\x03", {key(3)}},
      // Bytes no character starts with, characters cut short by a byte that
      // cannot continue them (one U+FFFD for what came before it), and the forms
      // no character has: overlong, a surrogate, past U+10FFFF.
      {"\x80" "a", {key(REPLACEMENT), key('a')}},
      {"\xC3" "a", {key(REPLACEMENT), key('a')}},
      {"\xE4\xB8" "a", {key(REPLACEMENT), key('a')}},
      {"\xE0\x80\x80", {key(REPLACEMENT), key(REPLACEMENT), key(REPLACEMENT)}},
      {"\xED\xA0\x80", {key(REPLACEMENT), key(REPLACEMENT), key(REPLACEMENT)}},
      {"\xF4\x90\x80\x80", {key(REPLACEMENT), key(REPLACEMENT), key(REPLACEMENT), key(REPLACEMENT)}},
      // What the wait settles at the end: a lone ESC is Escape, a character cut
      // short U+FFFD, an unfinished sequence nothing.
      {"a\x1B", {key('a'), key(ESCAPE)}},
      {"a\xE4\xB8", {key('a'), key(REPLACEMENT)}},
      {"a\x1B[12;", {key('a')}},
      {"a\x1B\x1B", {key('a')}},
  };
  return table;
}

TEST(KeyDecoder, EachRowDecodesWholeSplitAndByteByByte) {
  for (const Row& r : rows()) {
    EXPECT_EQ(describe(decode_parts({r.bytes})), describe(r.items)) << r.bytes;
    for (size_t cut = 1; cut < r.bytes.size(); cut++)
      EXPECT_EQ(describe(decode_parts({r.bytes.substr(0, cut), r.bytes.substr(cut)})),
                describe(r.items))
          << r.bytes << " cut at " << cut;
    std::vector<std::string> bytes;
    for (char c : r.bytes) bytes.push_back(std::string(1, c));
    EXPECT_EQ(describe(decode_parts(bytes)), describe(r.items)) << r.bytes << " byte by byte";
  }
}

TEST(KeyDecoder, WaitingBytesAreSettledOnlyOnceTheWaitHasPassedSinceTheLast) {
  Decoder d;
  std::vector<Item> out;
  const uint8_t esc = 27;
  d.feed(&esc, 1);
  d.process(1000, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.waiting());
  d.process(1000 + ESCAPE_WAIT_MS - 1, out);
  EXPECT_TRUE(out.empty());
  // The rest of an arrow arriving in time makes it the arrow.
  d.feed(reinterpret_cast<const uint8_t*>("[A"), 2);
  d.process(1000 + ESCAPE_WAIT_MS - 1, out);
  EXPECT_EQ(describe(out), describe({key(UP)}));
  EXPECT_FALSE(d.waiting());

  // Each byte that comes restarts the wait.
  out.clear();
  d.feed(&esc, 1);
  d.process(5000, out);
  d.feed(reinterpret_cast<const uint8_t*>("["), 1);
  d.process(5000 + ESCAPE_WAIT_MS - 1, out);
  d.process(5000 + 2 * ESCAPE_WAIT_MS - 2, out);
  EXPECT_TRUE(out.empty());
  d.feed(reinterpret_cast<const uint8_t*>("B"), 1);
  d.process(5000 + 2 * ESCAPE_WAIT_MS - 2, out);
  EXPECT_EQ(describe(out), describe({key(DOWN)}));

  out.clear();
  d.feed(&esc, 1);
  d.process(9000, out);
  d.process(9000 + ESCAPE_WAIT_MS, out);
  EXPECT_EQ(describe(out), describe({key(ESCAPE)}));
  EXPECT_FALSE(d.waiting());

  // A sequence that has begun waits for its end past the wait under the clock,
  // and only settle() drops it; a character cut short is settled by the clock.
  out.clear();
  d.feed(reinterpret_cast<const uint8_t*>("\x1B["), 2);
  d.process(12000, out);
  d.process(12000 + 10 * ESCAPE_WAIT_MS, out);
  EXPECT_TRUE(d.waiting());
  d.feed(reinterpret_cast<const uint8_t*>("A"), 1);
  d.process(12000 + 10 * ESCAPE_WAIT_MS, out);
  EXPECT_EQ(describe(out), describe({key(UP)}));
  out.clear();
  d.feed(reinterpret_cast<const uint8_t*>("\x1B[1"), 3);
  d.settle(out);
  d.feed(reinterpret_cast<const uint8_t*>("\xE4"), 1);
  d.process(15000, out);
  d.process(15000 + ESCAPE_WAIT_MS, out);
  EXPECT_EQ(describe(out), describe({key(REPLACEMENT)}));
  EXPECT_FALSE(d.waiting());
}

TEST(KeyDecoder, AnUnendingSequenceIsDroppedAtTheLimit) {
  for (std::string start : {"\x1B[", "\x1B]"}) {
    Decoder d;
    std::vector<Item> out;
    std::string noise = start + std::string(SEQUENCE_LIMIT + 10, '1');
    d.feed(reinterpret_cast<const uint8_t*>(noise.data()), noise.size());
    d.process(0, out);
    d.feed(reinterpret_cast<const uint8_t*>("q"), 1);
    d.process(0, out);
    EXPECT_EQ(describe(out), describe({key('q')})) << start;
  }
}

// The pull through the terminal's queue, on a pipe written in parts: a lone ESC
// followed by nothing within the wait is Escape, the bytes after it their own
// keys; one that ends the input is Escape too; then the input has ended.
TEST(KeyDecoder, NextItemWaitsForTheRestOfAKeyAndNoLonger) {
  test::ChildResult r = test::run_in_child([] {
    int fds[2];
    if (pipe(fds) != 0) return;
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    int to = fds[1];
    std::thread writer([to] {
      auto put = [to](const char* s) { (void)!::write(to, s, strlen(s)); };
      put("\x1B");
      std::this_thread::sleep_for(std::chrono::milliseconds(4 * ESCAPE_WAIT_MS));
      put("[A\x1B[");
      std::this_thread::sleep_for(std::chrono::milliseconds(ESCAPE_WAIT_MS / 5));
      put("B\xC3\xA9\x1B");
      close(to);
    });
    Reader reader;
    std::vector<Item> items;
    for (Item item; next_item(reader, &item);) items.push_back(item);
    writer.join();
    std::string seen = describe(items);
    (void)!::write(STDOUT_FILENO, seen.data(), seen.size());
  });
  EXPECT_EQ(r.out, describe({key(ESCAPE), key('['), key('A'), key(DOWN), key(0xE9), key(ESCAPE)}));
}

}  // namespace
}  // namespace zol::platform::keys
