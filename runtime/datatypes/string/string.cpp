// string!: start-up, loaders and the helpers over the codecs (see string.h).
#include "runtime/datatypes/string/string.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/stack.h"
#include "runtime/datatypes/series/series.h"
#include "runtime/text/casefold.h"
#include "runtime/datatypes/string/actions.h"
#include "runtime/core/error.h"
#include "runtime/base/system.h"
#include "runtime/text/unicode.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"

namespace zol::string {

namespace {

// swap_ranges' scratch area: SCRATCH_SIZE bytes between calls, so that exchanging
// parts of a string allocates nothing in the common case.
constexpr uint32_t SCRATCH_SIZE = 65536;
uint8_t* scratch = nullptr;
uint32_t scratch_size = 0;

Cell* become_string(Cell* c, NodeRef node) {
  cell::set(c, T_STRING, 0, node, 0);
  return c;
}

void check_encoding(int encoding) {
  if (encoding == ENCODING_UTF8 || encoding == ENCODING_UTF16LE || encoding == ENCODING_NAME)
    return;
  Cell arg = values::integer(encoding);
  fire(err::script::INVALID_ARG, &arg);
}

// Decodes a whole byte run; input cut off in the middle of a character is invalid.
NodeRef decode(const uint8_t* bytes, uint32_t size, int encoding) {
  check_encoding(encoding);
  if (encoding == ENCODING_UTF16LE) {
    if (size % 2) unicode::raise_invalid_utf16(bytes + size - 1, 1);
    return unicode::load_utf16(bytes, size / 2, nullptr, false);
  }
  if (encoding == ENCODING_NAME) return unicode::load_name(bytes, size, nullptr);
  uint32_t remain = 0;
  NodeRef node = unicode::load_utf8_buffer(bytes, size, nullptr, &remain, false);
  if (remain) unicode::raise_invalid_utf8(bytes + size - remain, remain);
  return node;
}

// Swaps [left][right] that lie side by side at `start` into [right][left]: the
// smaller side waits in the scratch area while the larger one slides over.
void swap_adjacent(uint8_t* start, uint32_t left, uint32_t right) {
  uint32_t smaller = std::min(left, right);
  if (smaller == 0) return;
  bool enlarged = smaller > scratch_size;
  if (enlarged) {
    system::free(scratch);
    scratch = static_cast<uint8_t*>(system::allocate(smaller));
    scratch_size = smaller;
  }
  if (left <= right) {
    std::memcpy(scratch, start, left);
    std::memmove(start, start + left, right);
    std::memcpy(start + right, scratch, left);
  } else {
    std::memcpy(scratch, start + left, right);
    std::memmove(start + right, start, left);
    std::memcpy(start, scratch, right);
  }
  if (enlarged) {
    system::free(scratch);
    scratch = static_cast<uint8_t*>(system::allocate(SCRATCH_SIZE));
    scratch_size = SCRATCH_SIZE;
  }
}

// Characters to change from the head: the rest of the string, cut by `part`.
int32_t part_length(const Cell* value, const Cell* part, int32_t rest) {
  if (!part || part->is(T_NONE)) return rest;
  if (part->is(T_INTEGER)) return std::clamp(cell::get_int(part), 0, rest);
  if (part->type() == value->type() && series_cell::node(part) == series_cell::node(value))
    return std::clamp(head_index(part) - head_index(value), 0, rest);
  series::fire_refine_arg(words::part, part);
}

}  // namespace

void init() {
  scratch = static_cast<uint8_t*>(system::allocate(SCRATCH_SIZE));
  scratch_size = SCRATCH_SIZE;
  register_type();
}

Cell* change_case(Cell* value, const Cell* part, bool upper) {
  if (value->is(T_CHAR)) {
    value->w2 = case_folding::change_char(value->w2, upper);
    return value;
  }
  uint32_t count = uint32_t(part_length(value, part, clip_length(value)));
  uint32_t head = uint32_t(head_index(value));
  SeriesBuffer* b = memory::buffer_of(series_cell::node(value));
  // Runs at the text's width; a character whose new code point is wider widens the
  // whole text once, and the run goes on at the new width after it.
  for (uint32_t done = 0; done < count;) {
    uint8_t* at = b->head() + size_t(head + done) * b->unit();
    done += case_folding::change_run(at, b->unit(), count - done, upper);
    if (done == count) break;
    at = b->head() + size_t(head + done) * b->unit();
    b = poke_char(b, at, case_folding::change_char(get_char(at, b->unit()), upper));
    done++;
  }
  return value;
}

// --- loaders -------------------------------------------------------------------------------

Cell* load(const uint8_t* bytes, uint32_t size, Cell* cell, int encoding) {
  NodeRef node = decode(bytes, size, encoding);
  if (cell) cell::set(cell, T_UNSET); else cell = stack::push_unset();
  return become_string(cell, node);
}

Cell* load_in(const uint8_t* bytes, uint32_t size, NodeRef block, int encoding) {
  NodeRef node = decode(bytes, size, encoding);
  return become_string(memory::alloc_tail_cell(block), node);
}

Cell* load_at(const uint8_t* bytes, uint32_t size, int encoding) {
  return load(bytes, size, nullptr, encoding);
}

Cell* push(const Cell* cell) { return stack::push(cell); }

void swap_ranges(uint8_t* first, uint32_t first_size, uint8_t* second, uint32_t second_size) {
  if (second < first) {
    std::swap(first, second);
    std::swap(first_size, second_size);
  }
  uint32_t gap = static_cast<uint32_t>(second - first) - first_size;
  swap_adjacent(first, first_size, gap + second_size);   // [gap][second][first]
  swap_adjacent(first, gap, second_size);                // [second][gap][first]
}

std::string to_utf8(const Cell* cell) {
  SeriesBuffer* b = series::buffer(cell);
  uint32_t unit = b->unit();
  std::string out;
  uint8_t sequence[4];
  const uint8_t* p = b->head() + uint32_t(head_index(cell)) * unit;
  for (; p < b->tail_ptr(); p += unit) {
    int n = unicode::cp_to_utf8(get_char(p, unit), sequence);
    out.append(reinterpret_cast<const char*>(sequence), size_t(n));
  }
  return out;
}

std::string to_bytes(const Cell* cell) {
  int32_t length = -1;
  const char* bytes = unicode::text_to_bytes(cell, &length);
  return std::string(bytes, size_t(length));
}

std::string to_os_name(const Cell* cell) {
  std::string bytes = to_bytes(cell);
  if (bytes.find('\0') != std::string::npos) fire(err::script::INVALID_ARG, cell);
  return bytes;
}

}  // namespace zol::string
