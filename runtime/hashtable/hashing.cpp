// The hash functions of the engine (see hashtable.h): MurmurHash3 for byte runs and
// payload words, and the two text hashes that lookups compute on every call, the
// one of texts (keys of maps and hashes) and the one of symbol names.
//
// The text hashes take eight characters a step. A text's hash depends only on its
// folded characters, never on how wide they are stored, since texts of different
// widths compare equal: each run of eight (the last one shorter) is packed one
// character a byte into a 64-bit word when every fold fits a byte, and mixed one
// character a word otherwise. A 1-byte run of ASCII characters, the common key,
// folds all eight at once in a register.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/base/system.h"
#include "runtime/hashtable/hashtable_internal.h"
#include "runtime/strbuf/strbuf.h"
#include "runtime/text/casefold.h"

namespace zol::hashtable {

uint32_t seed = 0;

using detail::load4;
using detail::load8;

namespace {

// --- MurmurHash3 x86 32-bit ------------------------------------------------------------

constexpr uint32_t C1 = 0xCC9E2D51u, C2 = 0x1B873593u;

inline uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
inline uint32_t scramble(uint32_t k) { return rotl(k * C1, 15) * C2; }
inline uint32_t mix_block(uint32_t h, uint32_t k) { return rotl(h ^ scramble(k), 13) * 5 + 0xE6546B64u; }

// --- the 64-bit step of the text hashes --------------------------------------------------

constexpr uint64_t K1 = 0x87C37B91114253D5ull, K2 = 0x4CF5AD432745937Full;
constexpr uint64_t ONES = 0x0101010101010101ull, HIGH_BITS = 0x8080808080808080ull;
// Marks a character mixed alone, so that it never passes for a packed run.
constexpr uint64_t ALONE = uint64_t(1) << 63;

inline uint64_t rotl64(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
inline uint64_t mix_word(uint64_t h, uint64_t w) {
  h ^= rotl64(w * K1, 31) * K2;
  return rotl64(h, 27) * 5 + 0x52DCE729u;
}
inline uint32_t finish(uint64_t h, uint64_t length) {
  h ^= length;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return uint32_t(h ^ (h >> 32));
}
inline uint64_t start() { return uint64_t(seed) * K2 + K1; }

// Eight bytes whose high bits are clear: lower-case ASCII letters to upper case. A
// byte below 0x80 plus 0x1F carries into its high bit when it is at least 'a', plus
// 0x05 when it is past 'z'; no sum leaves its byte.
inline uint64_t upper_ascii8(uint64_t x) {
  uint64_t from_a = x + (0x80 - 'a') * ONES;
  uint64_t past_z = x + (0x80 - 'z' - 1) * ONES;
  return x - ((from_a & ~past_z & HIGH_BITS) >> 2);
}
// Eight bytes of any value: upper-case ASCII letters to lower case, others kept.
inline uint64_t lower_ascii8(uint64_t x) {
  uint64_t low7 = x & ~HIGH_BITS;
  uint64_t from_A = low7 + (0x80 - 'A') * ONES;
  uint64_t past_Z = low7 + (0x80 - 'Z' - 1) * ONES;
  return x | ((from_A & ~past_Z & ~x & HIGH_BITS) >> 2);
}

// The last bytes of a run, 1 to 7 of them, without reading past them (a buffer's
// tail may be the end of its memory): two loads that may overlap, their common
// bytes being the same.
inline uint64_t load_short(const uint8_t* p, int32_t n) {
  if (n >= 4) return load4(p) | load4(p + n - 4) << (8 * (n - 4));
  return uint64_t(p[0]) | uint64_t(p[n / 2]) << (8 * (n / 2)) | uint64_t(p[n - 1]) << (8 * (n - 1));
}

// The hash's case folding: ASCII letters here, the rest through the tables.
inline uint32_t upper_char(uint32_t cp) {
  if (cp < 0x80) return cp - 'a' < 26u ? cp - 0x20 : cp;
  return case_folding::to_upper_char(cp);
}

// A run of n (at most 8) characters of any width, one by one. Kept out of line:
// the common 1-byte ASCII run then needs few registers.
template <uint32_t Unit, bool Fold>
[[gnu::noinline]] uint64_t mix_run(uint64_t h, const uint8_t* p, int32_t n) {
  uint32_t chars[8];
  bool narrow = true;
  uint64_t packed = 0;
  for (int32_t k = 0; k < n; k++) {
    uint32_t cp = string::get_char(p + size_t(k) * Unit, Unit);
    chars[k] = Fold ? upper_char(cp) : cp;
    narrow &= chars[k] < 0x100;
    packed |= uint64_t(chars[k] & 0xFF) << (8 * k);
  }
  if (narrow) return mix_word(h, packed);
  for (int32_t k = 0; k < n; k++) h = mix_word(h, chars[k] | ALONE);
  return h;
}

// A run of 1-byte characters: all-ASCII runs fold in a register.
template <bool Fold>
uint64_t mix_byte_run(uint64_t h, const uint8_t* p, int32_t n) {
  uint64_t x = n == 8 ? load8(p) : load_short(p, n);
  if (x & HIGH_BITS) return mix_run<1, Fold>(h, p, n);
  return mix_word(h, Fold ? upper_ascii8(x) : x);
}

template <uint32_t Unit, bool Fold>
uint32_t hash_units(const uint8_t* p, int32_t length) {
  uint64_t h = start();
  for (int32_t i = 0; i < length; i += 8) {
    int32_t n = std::min(8, length - i);
    const uint8_t* run = p + size_t(i) * Unit;
    h = Unit == 1 ? mix_byte_run<Fold>(h, run, n) : mix_run<Unit, Fold>(h, run, n);
  }
  return finish(h, uint64_t(length));
}

// A text of 1-byte ASCII characters, 1 to 16 of them (the common key): its one or
// two runs as hash_units mixes them, without the loop. Answers false, having
// hashed nothing, for any other text.
template <bool Fold>
inline bool hash_short_ascii(const uint8_t* p, int32_t length, uint32_t* hash) {
  if (length < 1 || length > 16) return false;
  uint64_t first = length >= 8 ? load8(p) : load_short(p, length);
  uint64_t second = length <= 8 ? 0 : length == 16 ? load8(p + 8) : load_short(p + 8, length - 8);
  if ((first | second) & HIGH_BITS) return false;
  uint64_t h = mix_word(start(), Fold ? upper_ascii8(first) : first);
  if (length > 8) h = mix_word(h, Fold ? upper_ascii8(second) : second);
  *hash = finish(h, uint64_t(length));
  return true;
}

// Out of line, so that the short keys' path saves none of the registers it needs.
template <bool Fold>
[[gnu::noinline]] uint32_t hash_text_folded(const uint8_t* p, uint32_t unit, int32_t length) {
  switch (unit) {
    case 1: return hash_units<1, Fold>(p, length);
    case 2: return hash_units<2, Fold>(p, length);
    case 4: return hash_units<4, Fold>(p, length);
    default:
      system::runtime_error(system::FATAL_NO_SWITCH, reinterpret_cast<uintptr_t>(&hash_text));
  }
}

// --- payload hashes ----------------------------------------------------------------------

uint32_t hash_bytes_of_series(const Cell* v) {
  SeriesBuffer* b = memory::buffer_of(series_cell::node(v));
  int32_t head = series_cell::head(v);
  uint32_t used = b->used_bytes();
  uint32_t skip = head <= 0 ? 0 : (uint32_t(head) > used ? used : uint32_t(head));
  return murmur3(b->head() + skip, used - skip);
}

uint32_t hash_money(const Cell* v) {
  constexpr uint32_t MONEY_SIGN = 0x4000;
  Cell bare = *v;
  bare.header = T_MONEY | (v->header & MONEY_SIGN);
  return murmur3(&bare, sizeof bare);
}

uint32_t hash_tuple(const Cell* v) {
  uint32_t count = (v->header >> 19) & 0xF;
  return murmur3(&v->w1, count > 12 ? 12 : count);
}

uint32_t hash_symbol_record(const Cell* v) {
  SeriesBuffer* name = memory::buffer_of(v->w3);
  return hash_symbol(name->head(), name->used_bytes());
}

}  // namespace

uint32_t fmix32(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  return h ^ (h >> 16);
}

uint32_t murmur3(const void* data, size_t length, uint32_t with_seed) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t h = with_seed;
  size_t blocks = length / 4;
  for (size_t i = 0; i < blocks; i++, p += 4)
    h = mix_block(h, uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
  uint32_t k = 0;
  switch (length & 3) {
    case 3: k ^= uint32_t(p[2]) << 16; [[fallthrough]];
    case 2: k ^= uint32_t(p[1]) << 8; [[fallthrough]];
    case 1: k ^= p[0]; h ^= scramble(k);
  }
  return fmix32(h ^ uint32_t(length));
}

uint32_t murmur3(const void* data, size_t length) { return murmur3(data, length, seed); }

uint32_t hash_symbol(const uint8_t* utf8, size_t length) {
  uint64_t h = start();
  size_t i = 0;
  for (; i + 8 <= length; i += 8) h = mix_word(h, lower_ascii8(load8(utf8 + i)));
  if (i < length) h = mix_word(h, lower_ascii8(load_short(utf8 + i, int32_t(length - i))));
  return finish(h, length);
}

uint32_t hash_text(const uint8_t* at, uint32_t unit, int32_t length, bool case_sensitive) {
  uint32_t hash;
  if (unit == 1 && (case_sensitive ? hash_short_ascii<false>(at, length, &hash)
                                   : hash_short_ascii<true>(at, length, &hash)))
    return hash;
  return case_sensitive ? hash_text_folded<false>(at, unit, length)
                        : hash_text_folded<true>(at, unit, length);
}

uint32_t hash_string(const Cell* s, bool case_sensitive) {
  if (!case_sensitive) return detail::text_key(s).hash;
  text_search::Units text = detail::key_text(s);
  return hash_text(text.at, text.unit, text.length, true);
}

uint32_t detail::hash_and_keep(const SeriesBuffer* b, const text_search::Units& text) {
  uint32_t kept = kept_text_hash(b);
  uint32_t hash = hash_text(text.at, text.unit, text.length, false);
  if (kept && kept != hash) {
    std::fprintf(stderr, "text hash: missed barrier on node %u: kept %08x, now %08x\n", b->node,
                 kept, hash);
    std::abort();
  }
  keep_text_hash(b, hash);
  return hash;
}

uint32_t hash_value(const Cell* v) {
  switch (v->type()) {
    case T_UNSET: return uint32_t(-2);
    case T_NONE: return uint32_t(-1);
    case T_DATATYPE: case T_LOGIC: case T_OBJECT: case T_ERROR: case T_PORT:
      return hash_int(v->w1);
    case T_CHAR: case T_INTEGER: case T_MAP: case T_HANDLE: case T_EVENT:
      return hash_int(v->w2);
    case T_NATIVE: case T_ACTION:
      return hash_int(v->w3);
    case T_WORD: case T_SET_WORD: case T_LIT_WORD: case T_GET_WORD: case T_REFINEMENT: case T_ISSUE:
      return hash_int(symbol::resolve(word_cell::symbol(v)));
    case T_SYMBOL:
      return hash_symbol_record(v);
    case T_STRING: case T_FILE: case T_URL: case T_TAG: case T_EMAIL: case T_REF:
      return hash_string(v, false);
    case T_BLOCK: case T_PAREN: case T_PATH: case T_LIT_PATH: case T_SET_PATH: case T_GET_PATH:
    case T_HASH: case T_POINT2D: case T_IMAGE:
      return murmur3(&v->w1, 8);
    case T_FLOAT: case T_PAIR: case T_PERCENT: case T_TIME:
      return murmur3(&v->w2, 8);
    case T_OP: case T_FUNCTION: case T_TRIPLE: case T_TYPESET: case T_DATE: case T_POINT3D:
      return murmur3(&v->w1, 12);
    case T_TUPLE: return hash_tuple(v);
    case T_BINARY: return hash_bytes_of_series(v);
    case T_MONEY: return hash_money(v);
    default: return 0;
  }
}

bool identity_hashed(uint8_t type) {
  switch (type) {
    case T_BLOCK: case T_PAREN: case T_NATIVE: case T_ACTION: case T_OP: case T_FUNCTION:
    case T_PATH: case T_LIT_PATH: case T_SET_PATH: case T_GET_PATH: case T_OBJECT: case T_ERROR:
    case T_HASH: case T_MAP: case T_PORT: case T_IMAGE: case T_EVENT:
      return true;
    default:
      return false;
  }
}

}  // namespace zol::hashtable
