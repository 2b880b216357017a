// String buffers: units, widening and the editing primitives (layout in strbuf.h).
#include "runtime/strbuf/strbuf.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "runtime/base/system.h"

namespace zol::string {

namespace {

// Units a code point needs when it is written or inserted, and when it is appended.
uint32_t write_unit(uint32_t cp) { return cp > 0xFFFF ? 4 : cp > 0xFF ? 2 : 1; }
uint32_t append_unit(uint32_t cp) { return cp > 0xFFFF ? 4 : cp > 0x7F ? 2 : 1; }

SeriesBuffer* buffer(const Cell* cell) { return memory::buffer_of(series_cell::node(cell)); }
int32_t buffer_length(const Cell* cell) { return static_cast<int32_t>(buffer(cell)->length()); }

// Grows the buffer, keeping its text, by doubling until `bytes` fit from its first
// used unit.
SeriesBuffer* ensure_capacity(SeriesBuffer* b, uint64_t bytes) {
  if (b->offset + bytes <= b->size) return b;
  uint64_t size = uint64_t(b->size) * 2;
  while (size < bytes) size *= 2;
  return memory::expand_series_copy(b, static_cast<int64_t>(size));
}

Cell* become_string(Cell* c, NodeRef node) {
  c->w1 = 0;
  c->w2 = node;
  c->w3 = 0;
  cell::set_type(c, T_STRING);
  return c;
}

// A NUL byte ends the text. ASCII text (every number's form) is written in one
// step; a byte above 0x7F widens the buffer as append_char does.
void append_bytes(Cell* cell, const char* bytes, uint32_t n) {
  n = static_cast<uint32_t>(strnlen(bytes, n));
  const uint8_t* text = reinterpret_cast<const uint8_t*>(bytes);
  SeriesBuffer* b = buffer(cell);
  if (std::any_of(text, text + n, [](uint8_t c) { return c > 0x7F; })) {
    for (uint32_t i = 0; i < n; i++) b = append_char(b, text[i]);
    return;
  }
  uint32_t unit = b->unit();
  widen_units(memory::alloc_tail_bytes(b->node, n * unit), unit, text, 1, n);
}

// Inserting a buffer's own text into itself: `bytes` were just opened at `at`, so
// the part of the source range [from, from + bytes) at or after `at` moved up by
// `bytes`. Copies the source into the opening from where its pieces now lie.
void copy_across_opening(uint8_t* base, uint32_t from, uint32_t at, uint32_t bytes) {
  uint32_t before = from < at ? std::min(bytes, at - from) : 0;
  std::memmove(base + at, base + from, before);
  std::memmove(base + at + before, base + std::max(from, at) + bytes, bytes - before);
}

// A head past the tail moves back to the tail.
void clip_head(Cell* cell) {
  int32_t length = buffer_length(cell);
  if (series_cell::head(cell) > length) series_cell::set_head(cell, length);
}

char hex_digit(uint32_t nibble) { return "0123456789ABCDEF"[nibble & 15]; }

// The three runs below that text of one byte a character meets most (a 1-byte line
// joined to a wide text, a wide piece narrowed, a wide text scanned for its widest
// character) go 16 characters at a time with SSE2; the rest, and the last few
// characters, one at a time.
constexpr uint32_t BLOCK = 16;

template <uint32_t From, uint32_t To>
void widen_backward(uint8_t* dst, const uint8_t* src, uint32_t n) {
  uint32_t i = n;
  if constexpr (From == 1 && To == 2) {
    // Each block is loaded whole before its wider copy is stored, and that store
    // ends at or before the bytes of the blocks still to load when dst starts at
    // src or after it.
    const __m128i zero = _mm_setzero_si128();
    for (; i >= BLOCK; i -= BLOCK) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i - BLOCK));
      auto* out = reinterpret_cast<__m128i*>(dst + (i - BLOCK) * 2);
      _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(bytes, zero));
      _mm_storeu_si128(out, _mm_unpacklo_epi8(bytes, zero));
    }
  }
  while (i-- > 0) put_char(dst + i * To, To, get_char(src + i * From, From));
}

template <uint32_t From, uint32_t To>
void narrow_forward(uint8_t* dst, const uint8_t* src, uint32_t n) {
  uint32_t i = 0;
  if constexpr (From == 2 && To == 1) {
    // Only the low byte of each unit is kept, as the one-at-a-time store keeps it.
    const __m128i low = _mm_set1_epi16(0xFF);
    for (; n - i >= BLOCK; i += BLOCK) {
      auto* in = reinterpret_cast<const __m128i*>(src + i * 2);
      __m128i first = _mm_and_si128(_mm_loadu_si128(in), low);
      __m128i second = _mm_and_si128(_mm_loadu_si128(in + 1), low);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(first, second));
    }
  }
  for (; i < n; i++) put_char(dst + i * To, To, get_char(src + i * From, From));
}

// The bits set in any of n characters of unit From.
template <uint32_t From>
uint32_t bits_of_units(const uint8_t* src, uint32_t n) {
  uint32_t bits = 0, i = 0;
  if constexpr (From == 2) {
    __m128i any = _mm_setzero_si128();
    for (; n - i >= BLOCK / 2; i += BLOCK / 2)
      any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 2)));
    any = _mm_or_si128(any, _mm_srli_si128(any, 8));
    any = _mm_or_si128(any, _mm_srli_si128(any, 4));
    any = _mm_or_si128(any, _mm_srli_si128(any, 2));
    bits = uint32_t(_mm_cvtsi128_si32(any)) & 0xFFFF;
  }
  for (; i < n; i++) bits |= get_char(src + i * From, From);
  return bits;
}

}  // namespace

void bad_unit() {
  system::runtime_error(system::FATAL_NO_SWITCH, reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}

// --- accessors ------------------------------------------------------------------------

int32_t head_index(const Cell* cell) {
  return std::clamp(series_cell::head(cell), 0, buffer_length(cell));
}

int32_t length(const Cell* cell) { return buffer_length(cell) - head_index(cell); }

int32_t clip_length(Cell* cell) {
  clip_head(cell);
  return length(cell);
}

uint8_t* clip_head_bytes(Cell* cell) {
  clip_head(cell);
  SeriesBuffer* b = buffer(cell);
  return b->head() + uint32_t(head_index(cell)) * b->unit();
}

uint32_t char_at(const Cell* cell, int32_t index) {
  SeriesBuffer* b = buffer(cell);
  return get_char(b->head() + uint32_t(index) * b->unit(), b->unit());
}

Cell* reset(Cell* cell) {
  SeriesBuffer* b = buffer(cell);
  b->tail = b->offset;
  b->flags = (b->flags & ~FLAG_UNIT_MASK) | 1;
  series_cell::set_head(cell, 0);
  return cell;
}

bool match_cstr(const Cell* cell, const char* bytes) {
  size_t n = std::strlen(bytes);
  if (size_t(length(cell)) < n) return false;
  SeriesBuffer* b = buffer(cell);
  uint32_t unit = b->unit();
  const uint8_t* p = b->head() + uint32_t(head_index(cell)) * unit;
  for (size_t i = 0; i < n; i++, p += unit)
    if (get_char(p, unit) != static_cast<unsigned char>(bytes[i])) return false;
  return true;
}

// --- makers ------------------------------------------------------------------------------

Cell* make_at(Cell* cell, uint32_t size) {
  cell::set(cell, T_UNSET);
  return become_string(cell, memory::alloc_series(size == 0 ? 1 : size, 1, 0));
}

Cell* make_at_units(Cell* cell, uint32_t count, uint32_t unit) {
  cell::set(cell, T_UNSET);
  return become_string(cell, memory::alloc_codepoints(count, unit));
}

// --- buffer editors ---------------------------------------------------------------------

namespace {

// Copies n characters from one unit to another: to a wider one from the last down,
// so that dst may overlap src when it starts at the same place or after it; to a
// narrower one from the first up.
void recode_units(uint8_t* dst, uint32_t to_unit, const uint8_t* src, uint32_t from_unit, uint32_t n) {
  if (from_unit == to_unit && (to_unit == 1 || to_unit == 2 || to_unit == 4)) {
    std::memmove(dst, src, size_t(n) * to_unit);
  } else if (from_unit == 1 && to_unit == 2) {
    widen_backward<1, 2>(dst, src, n);
  } else if (from_unit == 1 && to_unit == 4) {
    widen_backward<1, 4>(dst, src, n);
  } else if (from_unit == 2 && to_unit == 4) {
    widen_backward<2, 4>(dst, src, n);
  } else if (from_unit == 2 && to_unit == 1) {
    narrow_forward<2, 1>(dst, src, n);
  } else if (from_unit == 4 && to_unit == 1) {
    narrow_forward<4, 1>(dst, src, n);
  } else if (from_unit == 4 && to_unit == 2) {
    narrow_forward<4, 2>(dst, src, n);
  } else {
    bad_unit();
  }
}

}  // namespace

void widen_units(uint8_t* dst, uint32_t to_unit, const uint8_t* src, uint32_t from_unit, uint32_t n) {
  if (to_unit < from_unit) bad_unit();
  recode_units(dst, to_unit, src, from_unit, n);
}

uint32_t narrowest_unit(const uint8_t* src, uint32_t unit, uint32_t n) {
  uint32_t bits;
  switch (unit) {
    case 1: return 1;
    case 2: bits = bits_of_units<2>(src, n); break;
    case 4: bits = bits_of_units<4>(src, n); break;
    default: bad_unit();
  }
  return bits > 0xFFFF ? 4 : bits > 0xFF ? 2 : 1;
}

void narrow_units(uint8_t* dst, uint32_t to_unit, const uint8_t* src, uint32_t from_unit, uint32_t n) {
  if (to_unit >= from_unit) bad_unit();
  recode_units(dst, to_unit, src, from_unit, n);
}

SeriesBuffer* widen_to(SeriesBuffer* b, uint32_t new_unit) {
  uint32_t unit = b->unit();
  if (new_unit <= unit) return b;
  if (new_unit != 2 && new_unit != 4) bad_unit();
  uint32_t n = b->length();
  uint64_t needed = uint64_t(n) * new_unit + new_unit;   // the wider text and one more unit
  if (b->offset + needed > b->size) b = memory::expand_series_copy(b, int64_t(needed));
  widen_units(b->head(), new_unit, b->head(), unit, n);
  b->flags = (b->flags & ~FLAG_UNIT_MASK) | new_unit;
  b->tail = b->offset + n * new_unit;
  return b;
}

SeriesBuffer* append_char(SeriesBuffer* b, uint32_t cp) {
  b = widen_to(b, append_unit(cp));
  uint32_t unit = b->unit();
  NodeRef node = b->node;
  uint8_t* at = memory::alloc_tail_bytes(node, unit);
  put_char(at, unit, cp);
  return memory::buffer_of(node);
}

SeriesBuffer* set_char_at(SeriesBuffer* b, uint32_t index, uint32_t cp) {
  b = widen_to(b, write_unit(cp));
  uint32_t unit = b->unit();
  b = ensure_capacity(b, (uint64_t(index) + 1) * unit);
  uint8_t* at = b->head() + index * unit;
  put_char(at, unit, cp);
  if (at >= b->tail_ptr()) b->tail = static_cast<uint32_t>(at + unit - b->data());
  return b;
}

SeriesBuffer* insert_char(SeriesBuffer* b, uint32_t index, uint32_t cp) {
  b = widen_to(b, write_unit(cp));
  uint32_t unit = b->unit();
  b = ensure_capacity(b, uint64_t(b->used_bytes()) + unit);
  uint8_t* at = std::min(b->head() + uint64_t(index) * unit, b->tail_ptr());
  std::memmove(at + unit, at, size_t(b->tail_ptr() - at));
  b->tail += unit;
  put_char(at, unit, cp);
  return b;
}

SeriesBuffer* poke_char(SeriesBuffer* b, uint8_t* at, uint32_t cp) {
  uint32_t index = static_cast<uint32_t>(at - b->head()) / b->unit();
  b = widen_to(b, write_unit(cp));
  put_char(b->head() + index * b->unit(), b->unit(), cp);
  return b;
}

SeriesBuffer* remove_part(SeriesBuffer* b, uint32_t index, uint32_t n) {
  uint32_t unit = b->unit();
  uint32_t length = b->length();
  if (index >= length) return b;
  n = std::min(n, length - index);
  uint8_t* at = b->head() + index * unit;
  std::memmove(at, at + n * unit, size_t(b->tail_ptr() - (at + n * unit)));
  b->tail -= n * unit;
  return b;
}

SeriesBuffer* remove_char(SeriesBuffer* b, uint32_t index) { return remove_part(b, index, 1); }

SeriesBuffer* truncate(SeriesBuffer* b, uint32_t n) {
  uint64_t tail = b->offset + uint64_t(n) * b->unit();
  if (tail <= b->size && tail < b->tail) b->tail = static_cast<uint32_t>(tail);
  return b;
}

Cell* move_char(Cell* source, Cell* target, uint32_t n) {
  n = std::min(n, uint32_t(length(source)));
  uint32_t source_head = uint32_t(head_index(source));
  uint32_t target_head = uint32_t(head_index(target));
  SeriesBuffer* t = buffer(target);
  for (uint32_t i = 0; i < n; i++) {
    SeriesBuffer* s = buffer(source);
    uint32_t cp = get_char(s->head() + (source_head + i) * s->unit(), s->unit());
    t = insert_char(t, target_head + i, cp);
  }
  remove_part(buffer(source), source_head, n);
  return target;
}

// --- joining -------------------------------------------------------------------------------

Cell* concatenate(Cell* target, const Cell* source, int32_t part, int32_t offset, bool keep_source,
                  ConcatMode mode) {
  NodeRef target_node = series_cell::node(target);
  NodeRef source_node = series_cell::node(source);
  bool shared = target_node == source_node;
  SeriesBuffer* t = memory::buffer_of(target_node);
  SeriesBuffer* s = memory::buffer_of(source_node);
  if (s->unit() > t->unit()) t = widen_to(t, s->unit());
  else if (t->unit() > s->unit() && !keep_source) s = widen_to(s, t->unit());
  uint32_t source_unit = s->unit();
  uint32_t unit = t->unit();

  // The heads as head_index clips them, from the buffers already at hand.
  int32_t source_length = int32_t(s->length());
  uint32_t source_head = uint32_t(std::clamp(series_cell::head(source), 0, source_length));
  uint32_t count = uint32_t(source_length) - source_head;
  if (part >= 0 && uint32_t(part) < count) count = uint32_t(part);
  uint64_t wanted = uint64_t(count) * unit;
  if (wanted == 0) return target;
  uint32_t used = t->used_bytes();
  if (t->offset + used + wanted > t->size) {   // too large a size raises no-memory here
    t = memory::expand_series_copy(t, 2 * (int64_t(used) + int64_t(wanted)));
    if (shared) s = t;
  }
  uint32_t bytes = static_cast<uint32_t>(wanted);

  // Byte positions from the target's first used unit.
  uint32_t at = used;
  if (mode != CONCAT_APPEND) {
    uint32_t target_head = uint32_t(std::clamp(series_cell::head(target), 0, int32_t(t->length())));
    uint64_t position = (uint64_t(target_head) + uint64_t(std::max(offset, 0))) * unit;
    at = static_cast<uint32_t>(std::min<uint64_t>(position, used));
  }
  uint32_t from = source_head * source_unit;
  uint8_t* base = t->head();
  if (mode == CONCAT_INSERT) std::memmove(base + at + bytes, base + at, used - at);
  if (mode == CONCAT_INSERT && shared) copy_across_opening(base, from, at, bytes);
  else widen_units(base + at, unit, s->head() + from, source_unit, count);
  t->tail = t->offset + (mode == CONCAT_OVERWRITE ? std::max(at + bytes, used) : used + bytes);
  return target;
}

void concatenate_literal(Cell* cell, const char* bytes) {
  append_bytes(cell, bytes, static_cast<uint32_t>(std::strlen(bytes)));
}

void concatenate_literal_part(Cell* cell, const char* bytes, uint32_t n) { append_bytes(cell, bytes, n); }

int append_text(Cell* buffer, const char* text, int limit) {
  uint32_t length = static_cast<uint32_t>(std::strlen(text));
  append_bytes(buffer, text, length);
  return limit - static_cast<int>(length);
}

// --- formatters ----------------------------------------------------------------------------

const char* byte_to_hex(uint8_t byte) {
  static char text[3];
  text[0] = hex_digit(byte >> 4);
  text[1] = hex_digit(byte);
  text[2] = '\0';
  return text;
}

const char* to_hex(int32_t value, bool trim) {
  static char text[9];
  int32_t fill = value < 0 ? -1 : 0;
  int i = 8;
  text[8] = '\0';
  for (; value != fill && i > 0; value >>= 4) text[--i] = hex_digit(uint32_t(value));
  if (trim) {
    if (i < 8) return text + i;
    text[6] = text[7] = fill ? 'F' : '0';
    return text + 6;
  }
  while (i > 0) text[--i] = fill ? 'F' : '0';
  return text;
}

}  // namespace zol::string
