// Small image files built byte by byte for the codec tests: PNG chunks over raw
// rows, run-length BMPs over their op bytes, and the hostile files that announce a picture of gigabytes with a few
// kilobytes of data (some cannot fill it by any coding, some could but hold junk).
#pragma once
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/codecs/codecs.h"

namespace zol::test {

using Bytes = std::vector<uint8_t>;

inline void append_be32(Bytes* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(v >> shift));
}

inline void append(Bytes* out, const Bytes& more) { out->insert(out->end(), more.begin(), more.end()); }

// Bytes that follow no format: what a damaged or forged file carries as data.
inline Bytes junk(size_t n) {
  Bytes out(n);
  uint32_t state = 2463534242u;
  for (uint8_t& b : out) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    b = uint8_t(state);
  }
  return out;
}

inline Bytes png_chunk(const char* type, const Bytes& data) {
  Bytes out;
  append_be32(&out, uint32_t(data.size()));
  Bytes body(type, type + 4);
  append(&body, data);
  append(&out, body);
  append_be32(&out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
  return out;
}

// The signature and header of a PNG; chunks follow.
inline Bytes png_start(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour_type) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  append_be32(&header, width);
  append_be32(&header, height);
  append(&header, {depth, colour_type, 0, 0, 0});
  append(&out, png_chunk("IHDR", header));
  return out;
}

inline Bytes deflated(const Bytes& raw) {
  uLongf size = compressBound(uLong(raw.size()));
  Bytes out(size);
  compress(out.data(), &size, raw.data(), uLong(raw.size()));
  out.resize(size);
  return out;
}

// A PNG of `chunks` (already made) followed by one IDAT of `data` and the end.
inline Bytes png_file(Bytes start, const std::vector<Bytes>& chunks, const Bytes& data) {
  for (const Bytes& c : chunks) append(&start, c);
  append(&start, png_chunk("IDAT", data));
  append(&start, png_chunk("IEND", {}));
  return start;
}

// A GIF89a of one frame with a two-colour palette whose LZW data is `data`, cut
// into sub-blocks.
inline Bytes gif_file(uint16_t width, uint16_t height, const Bytes& data) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a', uint8_t(width), uint8_t(width >> 8), uint8_t(height),
               uint8_t(height >> 8), 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  append(&out, {0x2C, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                uint8_t(height >> 8), 0, 2});
  for (size_t at = 0; at < data.size(); at += 255) {
    size_t k = std::min<size_t>(255, data.size() - at);
    out.push_back(uint8_t(k));
    out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + k));
  }
  append(&out, {0, 0x3B});
  return out;
}

inline void append_le(Bytes* out, uint64_t v, int bytes) {
  for (int k = 0; k < bytes; k++) out->push_back(uint8_t(v >> (8 * k)));
}

// A run-length BMP (40-byte header, rows bottom-up) of `data`, the run-length ops
// as they stand in the file. The palette is RGB words; `compression` 0 takes the
// kind that `bits` (8 or 4) goes with; `top_down` stores the height negative.
struct RunLengthBmp {
  uint32_t width, height, bits;
  std::vector<uint32_t> palette;
  Bytes data;
  uint32_t compression = 0;
  bool top_down = false;
};

inline Bytes bmp_file(const RunLengthBmp& f) {
  uint32_t pixels_at = 14 + 40 + 4 * uint32_t(f.palette.size());
  Bytes out = {'B', 'M'};
  append_le(&out, pixels_at + uint32_t(f.data.size()), 4);
  append_le(&out, 0, 4);
  append_le(&out, pixels_at, 4);
  append_le(&out, 40, 4);
  append_le(&out, f.width, 4);
  append_le(&out, f.top_down ? uint32_t(-int32_t(f.height)) : f.height, 4);
  append_le(&out, 1, 2);
  append_le(&out, f.bits, 2);
  append_le(&out, f.compression ? f.compression : f.bits == 8 ? 1 : 2, 4);
  append_le(&out, uint32_t(f.data.size()), 4);
  append_le(&out, 0, 8);   // resolution
  append_le(&out, uint32_t(f.palette.size()), 4);
  append_le(&out, 0, 4);
  for (uint32_t rgb : f.palette) append_le(&out, rgb & 0xFFFFFF, 4);   // B, G, R, 0
  append(&out, f.data);
  return out;
}

// The run-length ops of palette indices (rows top-down, as rasters hold them), as
// an encoder writes them: runs where at least three pixels repeat (for 4 bits, a
// repeating pair), literals between them (padded), an end of line after each
// row and the end of the bitmap.
inline Bytes run_length_ops(const std::vector<uint8_t>& indices, uint32_t width, uint32_t bits) {
  Bytes out;
  uint32_t period = bits == 8 ? 1 : 2;
  auto run_at = [&](const uint8_t* row, uint32_t x) {
    uint32_t n = 0;
    while (x + n < width && n < 255 && row[x + n] == row[x + n % period]) n++;
    return n;
  };
  auto run = [&](const uint8_t* row, uint32_t x, uint32_t n) {
    out.push_back(uint8_t(n));
    out.push_back(uint8_t(bits == 8 ? row[x] : row[x] << 4 | (n > 1 ? row[x + 1] : 0)));
  };
  for (size_t y = indices.size() / width; y-- > 0;) {
    const uint8_t* row = indices.data() + y * width;
    for (uint32_t x = 0; x < width;) {
      uint32_t n = run_at(row, x);
      if (n >= 3) {
        run(row, x, n);
        x += n;
        continue;
      }
      uint32_t literal = 0;
      while (x + literal < width && literal < 255 && (literal == 0 || run_at(row, x + literal) < 3))
        literal++;
      if (literal < 3) {
        run(row, x, std::min<uint32_t>(literal, period));
        x += std::min<uint32_t>(literal, period);
        continue;
      }
      out.push_back(0);
      out.push_back(uint8_t(literal));
      Bytes packed((literal * bits + 7) / 8, 0);
      for (uint32_t k = 0; k < literal; k++)
        packed[k * bits / 8] |= uint8_t(row[x + k] << (8 - bits - k * bits % 8));
      if (packed.size() % 2) packed.push_back(0);
      append(&out, packed);
      x += literal;
    }
    append(&out, {0, 0});
  }
  append(&out, {0, 1});
  return out;
}

// A JPEG with its frame header (baseline or progressive) set to another size and
// `padding` bytes after its end: data that a check on the bytes left counts, but
// that codes no block.
inline Bytes jpeg_announcing(Bytes jpeg, uint16_t width, uint16_t height, size_t padding) {
  for (size_t i = 2; i + 8 < jpeg.size(); i++)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = uint8_t(height >> 8), jpeg[i + 6] = uint8_t(height);
      jpeg[i + 7] = uint8_t(width >> 8), jpeg[i + 8] = uint8_t(width);
      break;
    }
  append(&jpeg, Bytes(padding, 0));
  return jpeg;
}

// A file announcing a picture of about 2 GB (the largest pixel store) and whether
// its data could fill it by the densest coding of its kind.
struct Hostile {
  std::string name;
  Bytes file;
  bool fillable;
};

// `baseline` and `progressive`: 8x8 JPEGs (three components, chroma halved both
// ways) whose sizes the hostile JPEGs change.
inline std::vector<Hostile> hostile_files(const Bytes& baseline, const Bytes& progressive) {
  Bytes data = junk(64 * 1024);
  return {
      {"png 23000x23000 RGBA, 64 KB of data", png_file(png_start(23000, 23000, 8, 6), {}, data), false},
      {"png 23000x23000 1-bit grey, 64 KB of junk", png_file(png_start(23000, 23000, 1, 0), {}, data), true},
      {"gif 23170x23170, 51 KB of data", gif_file(23170, 23170, junk(51 * 1024)), false},
      {"gif 23170x23170, 210 KB of junk", gif_file(23170, 23170, junk(210 * 1024)), true},
      {"jpeg 23170x23170, 1.1 MB after its end", jpeg_announcing(baseline, 23170, 23170, 1100 * 1024), false},
      {"jpeg 23170x23170, 1.7 MB after its end", jpeg_announcing(baseline, 23170, 23170, 1700 * 1024), true},
      {"progressive jpeg 23170x23170, 1.1 MB after its end",
       jpeg_announcing(progressive, 23170, 23170, 1100 * 1024), false},
      {"progressive jpeg 23170x23170, 1.7 MB after its end",
       jpeg_announcing(progressive, 23170, 23170, 1700 * 1024), true},
      {"run-length bmp 23170x23170, 16 KB of data",
       bmp_file({23170, 23170, 8, {0xFFFFFF}, junk(16 * 1024)}), false},
      {"run-length bmp 23170x23170, 40 KB of junk",
       bmp_file({23170, 23170, 8, {0xFFFFFF}, junk(40 * 1024)}), true},
  };
}

}  // namespace zol::test
