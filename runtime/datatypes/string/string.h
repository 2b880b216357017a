// string!: the datatype over the string buffers of runtime/strbuf/strbuf.h (the
// cell layout, units and editing primitives are described there): its start-up,
// its loaders and the helpers that need the codecs, case folding or the value
// stack.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/cell/cell.h"
#include "runtime/datatypes/series/series.h"
#include "runtime/memory/memory.h"
#include "runtime/strbuf/strbuf.h"

namespace zol::string {

// Allocates the shared scratch area of swap_ranges and registers string!; start-up
// calls it once.
void init();

// Characters from the buffer's first used unit to the tail, ignoring the head.
using series::buffer_length;
using series::at_tail;

// Changes a char! in place, or the characters of a string-family value from its
// head in place (widening the string when a new character needs it). `part` is
// null or none (all), an integer! count (negative: none), or a position in the same
// string that ends the range; a position in another series raises script
// `invalid-refine-arg`. Returns the value.
Cell* change_case(Cell* value, const Cell* part, bool upper);

// --- loaders ------------------------------------------------------------------------

// Encodings of load: UTF-8 and UTF-16LE, and the file names of the system, UTF-8
// that keeps each byte that does not decode (unicode::load_name); a name never
// raises.
constexpr int ENCODING_UTF8 = 0;
constexpr int ENCODING_UTF16LE = -1;
constexpr int ENCODING_NAME = -2;
// Decodes `size` bytes into a new buffer and makes `cell` (a new cell on top of the
// value stack when null) a string! at head 0. Invalid or truncated input raises
// access `invalid-utf8` (UTF-8) or script `invalid-data` (UTF-16LE); another
// encoding raises script `invalid-arg` with the encoding.
Cell* load(const uint8_t* bytes, uint32_t size, Cell* cell, int encoding);
// The same into a new cell appended at the block's tail.
Cell* load_in(const uint8_t* bytes, uint32_t size, NodeRef block, int encoding);
Cell* load_at(const uint8_t* bytes, uint32_t size, int encoding);
// Copies the cell onto the top of the value stack.
Cell* push(const Cell* cell);

// Exchanges two byte ranges of one buffer, [first][gap][second] becoming
// [second][gap][first] (the bytes between them are the gap, possibly none). Uses the
// shared 64 KiB scratch area, enlarged for the call when a piece does not fit.
void swap_ranges(uint8_t* first, uint32_t first_size, uint8_t* second, uint32_t second_size);

// The whole text from the head as UTF-8 (tests and diagnostics).
std::string to_utf8(const Cell* cell);
// The text from the head as the bytes it stands for wherever text becomes bytes
// (unicode::text_to_bytes: a binary's or a digest's data, output, a child's input,
// the environment): U+DC80-U+DCFF, which stand for bytes that were not UTF-8
// (unicode::load_name), become those bytes again, every other character UTF-8.
std::string to_bytes(const Cell* cell);
// The same for a name or an argument the system ends at a NUL (a variable's name
// or value): one that holds a NUL raises invalid-arg with the value rather than
// reach the system cut short.
std::string to_os_name(const Cell* cell);

}  // namespace zol::string
