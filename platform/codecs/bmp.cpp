// BMP, our own: writes 32-bit top-down bit-field files with alpha (a 124-byte
// version-5 header); reads 1, 4, 8, 16, 24 and 32 bits a pixel, uncompressed or
// with bit fields, rows bottom-up or top-down, and run-length encoded 8- and 4-bit
// files (bottom-up only, as that coding is defined).
//
// Layout: a 14-byte file header ("BM", file size, two reserved words, the offset
// of the pixels), then an information header that starts with its own size (12
// for the oldest form, 40 to 124 for the later ones), then masks and palette, then
// rows of pixels each padded to 4 bytes. All numbers are little-endian.
//
// Run-length data is pairs of bytes from the bottom row up. A count above 0 repeats
// the second byte's palette index that many times (4 bits a pixel: its high and
// low nibbles in turn). A count of 0 escapes: 0 ends the row, 1 the bitmap, 2 moves
// right and up by the next two bytes (a delta), and 3 to 255 are that many literal
// indices, packed as uncompressed rows are and padded to an even number of bytes.
// Pixels the data skips (a delta, a row or the bitmap ended early) are the
// palette's first colour, opaque. A run or a literal that passes its row's end, a
// move out of the picture, a row past the last and data that ends before the end
// of the bitmap are bad media.
#include <algorithm>
#include <cstring>

#include "platform/codecs/codecs.h"

namespace zol::codecs {

namespace {

constexpr uint32_t FILE_HEADER = 14;
constexpr uint32_t V5_HEADER = 124;
constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;
// Skips let run-length data describe any number of pixels in a few bytes; a file
// may announce at most this many pixels a byte of its data, so that a small one
// cannot claim gigabytes. Runs cover at most 255 pixels in 2 bytes, so a file
// that skips nothing stays far below it.
constexpr uint64_t RUN_LENGTH_PIXELS_A_BYTE = 16384;

uint32_t u16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t u32(const uint8_t* p) { return u16(p) | u16(p + 2) << 16; }

// One channel taken out of a packed pixel by its mask, scaled to 8 bits.
struct Field {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  explicit Field(uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!(m & 1)) m >>= 1, shift++;
    while (m & 1) m >>= 1, bits++;
  }
  uint32_t take(uint32_t v, uint32_t absent) const {
    if (!mask) return absent;
    uint32_t x = (v & mask) >> shift;
    if (bits >= 8) return x >> (bits - 8);
    return uint32_t(x * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1);
  }
};

struct Header {
  int64_t width = 0, height = 0;
  bool top_down = false;
  uint32_t bits = 0, compression = 0, palette_entries = 0, entry_size = 4;
  uint32_t masks[4] = {0, 0, 0, 0};   // R, G, B, opacity
  uint32_t pixels_at = 0, palette_at = 0;
};

bool read_header(const uint8_t* b, size_t n, Header* h) {
  if (n < FILE_HEADER + 12) return false;
  h->pixels_at = u32(b + 10);
  uint32_t info = u32(b + FILE_HEADER);
  const uint8_t* i = b + FILE_HEADER;
  if (info == 12) {
    h->width = u16(i + 4);
    h->height = int16_t(u16(i + 6));
    h->bits = u16(i + 10);
    h->entry_size = 3;
  } else {
    if (info < 40 || info > 1024 || n < FILE_HEADER + info) return false;
    h->width = int32_t(u32(i + 4));
    h->height = int32_t(u32(i + 8));
    h->bits = u16(i + 14);
    h->compression = u32(i + 16);
    h->palette_entries = u32(i + 32);
  }
  h->palette_at = FILE_HEADER + info;
  if (h->height < 0) {
    h->top_down = true;
    h->height = -h->height;
  }
  if (h->compression == BI_BITFIELDS || h->compression == BI_ALPHABITFIELDS) {
    uint32_t count = h->compression == BI_ALPHABITFIELDS ? 4 : 3;
    // A 40-byte header is followed by the masks; later headers hold them.
    uint32_t at = info == 40 ? h->palette_at : FILE_HEADER + 40;
    if (info == 40) h->palette_at += 4 * count;
    if (info >= 56) count = 4;
    if (n < at + 4 * count) return false;
    for (uint32_t k = 0; k < count; k++) h->masks[k] = u32(b + at + 4 * k);
  } else if (h->compression == BI_RGB) {
    if (h->bits == 16) h->masks[0] = 0x7C00, h->masks[1] = 0x3E0, h->masks[2] = 0x1F;
    if (h->bits == 24 || h->bits == 32) h->masks[0] = 0xFF0000, h->masks[1] = 0xFF00, h->masks[2] = 0xFF;
  } else if (h->compression == BI_RLE8 || h->compression == BI_RLE4) {
    if (h->bits != (h->compression == BI_RLE8 ? 8u : 4u) || h->top_down) return false;
  } else {
    return false;
  }
  bool bits_ok = h->bits == 1 || h->bits == 4 || h->bits == 8 || h->bits == 16 || h->bits == 24 ||
                 h->bits == 32;
  bool masked = h->compression == BI_BITFIELDS || h->compression == BI_ALPHABITFIELDS;
  if (!bits_ok || (masked && h->bits != 16 && h->bits != 32)) return false;
  if (h->bits <= 8 && (h->palette_entries == 0 || h->palette_entries > (1u << h->bits)))
    h->palette_entries = 1u << h->bits;
  return true;
}

uint32_t palette_pixel(const uint8_t* b, const Header& h, uint32_t index) {
  if (index >= h.palette_entries) return 0xFF000000u;
  const uint8_t* e = b + h.palette_at + size_t(index) * h.entry_size;
  return 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
}

bool run_length(const Header& h) { return h.compression == BI_RLE8 || h.compression == BI_RLE4; }

// The k-th palette index of packed data (1, 4 or 8 bits each, the high bits first).
uint32_t packed_index(const uint8_t* data, uint32_t bits, uint32_t k) {
  uint32_t bit = k * bits;
  return (data[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// Where run-length data puts its pixels. The position only moves forward in the
// data's order (rows from the bottom, each left to right); the pixels it skips
// get the palette's first colour only when a later write or the end of the
// bitmap settles them, so data that fails early leaves the rest of a large store
// untouched.
class RunLengthCanvas {
 public:
  RunLengthCanvas(Raster* out, uint32_t skipped) : out_(out), skipped_(skipped) {}

  bool fits(uint32_t count) const { return y < out_->height && uint64_t(x) + count <= out_->width; }
  // Before writing `count` pixels at the position (fits(count) holds).
  uint32_t* start(uint32_t count) {
    settle(position());
    settled_ = position() + count;
    uint32_t* at = row(y) + x;
    x += count;
    return at;
  }
  void finish() { settle(uint64_t(out_->width) * out_->height); }

  uint32_t x = 0, y = 0;   // y counts rows from the bottom, as the data runs

 private:
  uint64_t position() const { return uint64_t(y) * out_->width + x; }
  uint32_t* row(uint32_t from_bottom) const {
    return out_->data + size_t(out_->height - 1 - from_bottom) * out_->width;
  }
  void settle(uint64_t to) {
    uint32_t w = out_->width;
    while (settled_ < to) {
      uint32_t column = uint32_t(settled_ % w);
      uint64_t span = std::min<uint64_t>(w - column, to - settled_);
      std::fill_n(row(uint32_t(settled_ / w)) + column, span, skipped_);
      settled_ += span;
    }
  }

  Raster* out_;
  uint32_t skipped_;
  uint64_t settled_ = 0;
};

// Run-length data into the sized raster (the layout is at the top of this file).
Status decode_run_length(const uint8_t* b, size_t n, const Header& h, Raster* out) {
  RunLengthCanvas canvas(out, palette_pixel(b, h, 0));
  size_t at = h.pixels_at;
  while (n - at >= 2) {
    uint32_t count = b[at], value = b[at + 1];
    at += 2;
    if (count > 0) {
      if (!canvas.fits(count)) return Status::BAD_MEDIA;
      // A 4-bit run alternates the byte's two indices.
      uint32_t pattern[2] = {h.bits == 8 ? value : value >> 4, h.bits == 8 ? value : value & 15};
      uint32_t* to = canvas.start(count);
      for (uint32_t k = 0; k < count; k++) to[k] = palette_pixel(b, h, pattern[k % 2]);
    } else if (value == 0) {   // end of the row
      if (canvas.y >= out->height) return Status::BAD_MEDIA;
      canvas.x = 0;
      canvas.y++;
    } else if (value == 1) {   // end of the bitmap
      canvas.finish();
      return Status::OK;
    } else if (value == 2) {   // a delta
      if (n - at < 2) return Status::BAD_MEDIA;
      canvas.x += b[at];
      canvas.y += b[at + 1];
      at += 2;
      if (canvas.y >= out->height || canvas.x > out->width) return Status::BAD_MEDIA;
    } else {   // literal indices
      size_t bytes = (size_t(value) * h.bits + 7) / 8;
      if (!canvas.fits(value) || n - at < bytes) return Status::BAD_MEDIA;
      uint32_t* to = canvas.start(value);
      for (uint32_t k = 0; k < value; k++) to[k] = palette_pixel(b, h, packed_index(b + at, h.bits, k));
      at += std::min(bytes + bytes % 2, n - at);
    }
  }
  return Status::BAD_MEDIA;   // the data ended before the end of the bitmap
}

}  // namespace

Status decode_bmp(const uint8_t* b, size_t n, Raster* out) {
  Header h;
  if (!read_header(b, n, &h)) return Status::BAD_MEDIA;
  if (h.width <= 0 || h.height <= 0 || h.width > MAX_SIDE || h.height > MAX_SIDE)
    return Status::BAD_MEDIA;
  uint64_t stride = (uint64_t(h.width) * h.bits + 31) / 32 * 4;
  if (h.bits <= 8 && uint64_t(h.palette_at) + uint64_t(h.palette_entries) * h.entry_size > n)
    return Status::BAD_MEDIA;
  if (run_length(h)) {
    if (h.pixels_at > n ||
        uint64_t(h.width) * uint64_t(h.height) > RUN_LENGTH_PIXELS_A_BYTE * (n - h.pixels_at))
      return Status::BAD_MEDIA;
    Status sized = size_raster(uint64_t(h.width), uint64_t(h.height), out);
    return sized == Status::OK ? decode_run_length(b, n, h, out) : sized;
  }
  if (uint64_t(h.pixels_at) + stride * uint64_t(h.height) > n) return Status::BAD_MEDIA;
  Status sized = size_raster(uint64_t(h.width), uint64_t(h.height), out);
  if (sized != Status::OK) return sized;
  Field r(h.masks[0]), g(h.masks[1]), bl(h.masks[2]), a(h.masks[3]);
  uint32_t w = out->width;
  for (uint32_t y = 0; y < out->height; y++) {
    const uint8_t* row = b + h.pixels_at + stride * y;
    uint32_t* to = out->data + size_t(h.top_down ? y : out->height - 1 - y) * w;
    for (uint32_t x = 0; x < w; x++) {
      if (h.bits <= 8) {
        to[x] = palette_pixel(b, h, packed_index(row, h.bits, x));
        continue;
      }
      uint32_t v = h.bits == 16 ? u16(row + 2 * x)
                   : h.bits == 24 ? uint32_t(row[3 * x]) | uint32_t(row[3 * x + 1]) << 8 |
                                        uint32_t(row[3 * x + 2]) << 16
                                  : u32(row + 4 * x);
      to[x] = a.take(v, 255) << 24 | r.take(v, 0) << 16 | g.take(v, 0) << 8 | bl.take(v, 0);
    }
  }
  return Status::OK;
}

Status encode_bmp(const uint32_t* p, uint32_t w, uint32_t h, std::vector<uint8_t>* out) {
  uint64_t data = uint64_t(w) * h * 4;
  uint64_t total = FILE_HEADER + V5_HEADER + data;
  if (total > 0xFFFFFFFFu) return Status::NO_MEMORY;
  out->assign(size_t(total), 0);
  uint8_t* b = out->data();
  auto put16 = [&](size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
  b[0] = 'B', b[1] = 'M';
  put32(2, uint32_t(total));
  put32(10, FILE_HEADER + V5_HEADER);
  size_t i = FILE_HEADER;
  put32(i, V5_HEADER);
  put32(i + 4, w);
  put32(i + 8, uint32_t(-int32_t(h)));   // negative: rows top-down
  put16(i + 12, 1);
  put16(i + 14, 32);
  put32(i + 16, BI_BITFIELDS);
  put32(i + 20, uint32_t(data));
  put32(i + 40, 0x00FF0000u);
  put32(i + 44, 0x0000FF00u);
  put32(i + 48, 0x000000FFu);
  put32(i + 52, 0xFF000000u);
  put32(i + 56, 0x57696E20u);   // the platform's own colour space
  put32(i + 108, 4);            // rendering intent: images
  std::memcpy(b + FILE_HEADER + V5_HEADER, p, size_t(data));
  return Status::OK;
}

}  // namespace zol::codecs
