// TIFF through libtiff, on client procedures over memory. Writing gives 8-bit
// RGBA with unassociated alpha, LZW, in strips. Reading takes RGB and grey files
// of 8 or 16 bits a sample sample by sample, whatever their layout (strips or
// tiles, contiguous or planar, opacity associated or not, mirrored or upside
// down), so a translucent pixel keeps the colour it has in the file. Every other
// kind (palettes, YCbCr, CMYK, bilevel...) goes through libtiff's oriented RGBA
// reader, which premultiplies opacity, so its pixels are un-premultiplied.
// libtiff's messages are switched off: its failures come back as statuses.
//
// The library is opened on first use (platform/shared_library.h); the entry
// points check that it opened before any step below calls through lib().
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/codecs/codecs.h"
#include "platform/shared_library.h"

namespace zol::codecs {

namespace {

#define TIFF_FUNCTIONS(F)                                                                     \
  F(TIFFSetErrorHandler) F(TIFFSetWarningHandler) F(TIFFClientOpen) F(TIFFClose)             \
  F(TIFFGetField) F(TIFFGetFieldDefaulted) F(TIFFSetField) F(TIFFIsTiled) F(TIFFTileSize)    \
  F(TIFFStripSize) F(TIFFComputeTile) F(TIFFComputeStrip) F(TIFFReadEncodedTile)             \
  F(TIFFReadEncodedStrip) F(TIFFReadRGBAImageOriented) F(TIFFNumberOfTiles)                  \
  F(TIFFNumberOfStrips) F(TIFFGetStrileByteCount) F(TIFFDefaultStripSize)                    \
  F(TIFFWriteScanline) F(TIFFFlush)

struct Tiff {
  TIFF_FUNCTIONS(ZOL_LIBRARY_FUNCTION)
};

// libtiff's messages are switched off once, as it is loaded.
const Tiff* tiff_library() {
  return platform::load_library<Tiff>(
      ZOL_SONAME_TIFF, [](platform::Binder& bind, Tiff& t) { TIFF_FUNCTIONS(ZOL_BIND_FUNCTION) },
      [](const Tiff& lib) {
        lib.TIFFSetErrorHandler(nullptr);
        lib.TIFFSetWarningHandler(nullptr);
      });
}

const Tiff& lib() { return *tiff_library(); }

// A file in memory for the client procedures: reading over fixed bytes, writing
// into a growing vector.
struct Memory {
  const uint8_t* bytes = nullptr;
  std::vector<uint8_t>* out = nullptr;
  size_t size = 0, at = 0;
};

tmsize_t read_proc(thandle_t h, void* to, tmsize_t want) {
  auto* m = static_cast<Memory*>(h);
  size_t k = std::min(size_t(want), m->size - std::min(m->at, m->size));
  const uint8_t* from = m->out ? m->out->data() : m->bytes;
  if (k) std::memcpy(to, from + m->at, k);
  m->at += k;
  return tmsize_t(k);
}

tmsize_t write_proc(thandle_t h, void* from, tmsize_t count) {
  auto* m = static_cast<Memory*>(h);
  if (!m->out) return 0;
  size_t end = m->at + size_t(count);
  if (end > m->out->size()) m->out->resize(end);
  std::memcpy(m->out->data() + m->at, from, size_t(count));
  m->at = end;
  m->size = std::max(m->size, end);
  return count;
}

toff_t seek_proc(thandle_t h, toff_t offset, int whence) {
  auto* m = static_cast<Memory*>(h);
  int64_t base = whence == SEEK_CUR ? int64_t(m->at) : whence == SEEK_END ? int64_t(m->size) : 0;
  int64_t to = base + int64_t(offset);
  if (to < 0) return toff_t(-1);
  m->at = size_t(to);
  return toff_t(to);
}

int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return static_cast<Memory*>(h)->size; }
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

TIFF* open(Memory* m, const char* mode) {
  return lib().TIFFClientOpen("memory", mode, m, read_proc, write_proc, seek_proc, close_proc,
                        size_proc, map_proc, unmap_proc);
}

uint32_t field32(TIFF* tif, ttag_t tag, uint32_t absent) {
  uint32_t v = absent;
  return lib().TIFFGetField(tif, tag, &v) ? v : absent;
}

uint16_t field16(TIFF* tif, ttag_t tag, uint16_t absent) {
  uint16_t v = absent;
  return lib().TIFFGetFieldDefaulted(tif, tag, &v) ? v : absent;
}

uint8_t unpremultiply(uint32_t c, uint32_t a) {
  return a == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
}

// The pixel word of colours premultiplied by their opacity.
uint32_t unpremultiplied(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return a << 24 | uint32_t(unpremultiply(r, a)) << 16 | uint32_t(unpremultiply(g, a)) << 8 |
         unpremultiply(b, a);
}

Status read_rgba(TIFF* tif, Raster* out) {
  uint32_t* p = out->data;
  // Stopping at the first damaged strip or tile: going on would load its gap as
  // pixels of nothing.
  if (!lib().TIFFReadRGBAImageOriented(tif, out->width, out->height, p, ORIENTATION_TOPLEFT, 1))
    return Status::BAD_MEDIA;
  // The reader packs R in the low byte, then G, B and A.
  for (size_t i = 0, n = size_t(out->width) * out->height; i < n; i++) {
    uint32_t v = p[i];
    p[i] = unpremultiplied(TIFFGetA(v), TIFFGetR(v), TIFFGetG(v), TIFFGetB(v));
  }
  return Status::OK;
}

// What each sample of a pixel gives: a colour channel, all three for grey, the
// opacity, or nothing (samples after the opacity).
enum class Role : uint8_t { NONE, RED, GREEN, BLUE, GREY, OPACITY };

// A file that read_samples takes: unsigned 8- or 16-bit RGB or grey (min-is-black),
// the first sample after the colours its opacity, in an orientation that only
// mirrors or flips.
struct Layout {
  uint32_t width, height;
  uint16_t samples, bits;
  Role roles[8];
  bool opacity;      // one of the samples is opacity; otherwise pixels are opaque
  bool associated;   // the colours are stored premultiplied by it
  bool planar;       // one plane of each sample after another
  bool mirrored, flipped;
};

bool sample_layout(TIFF* tif, Layout* l) {
  uint16_t photometric = field16(tif, TIFFTAG_PHOTOMETRIC, 0xFFFF);
  uint16_t colours = photometric == PHOTOMETRIC_RGB ? 3 : photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0;
  uint16_t orientation = field16(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  l->samples = field16(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  l->bits = field16(tif, TIFFTAG_BITSPERSAMPLE, 1);
  if (colours == 0 || (l->bits != 8 && l->bits != 16) || l->samples < colours || l->samples > 8 ||
      field16(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) != SAMPLEFORMAT_UINT ||
      orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_BOTLEFT)
    return false;
  static const Role COLOUR[] = {Role::RED, Role::GREEN, Role::BLUE};
  for (uint16_t i = 0; i < l->samples; i++)
    l->roles[i] = i >= colours ? Role::NONE : colours == 1 ? Role::GREY : COLOUR[i];
  uint16_t count = 0;
  uint16_t* kinds = nullptr;
  lib().TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds);
  // A sample after the colours of no stated meaning is taken as unassociated
  // opacity, as the tools that write it that way mean it.
  l->opacity = l->samples > colours;
  l->associated = l->opacity && count && kinds && kinds[0] == EXTRASAMPLE_ASSOCALPHA;
  if (l->opacity) l->roles[colours] = Role::OPACITY;
  l->planar = field16(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == PLANARCONFIG_SEPARATE;
  l->mirrored = orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT;
  l->flipped = orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT;
  return true;
}

// Sample `at` of a row as 8 bits (16-bit samples, in the machine's order once
// libtiff has read them, scaled).
uint8_t sample(const uint8_t* row, size_t at, uint16_t bits) {
  if (bits == 8) return row[at];
  uint16_t wide;
  std::memcpy(&wide, row + 2 * at, 2);
  return uint8_t((wide * 255u + 32767) / 65535);
}

// One row of a strip or tile (`count` pixels from column x of image row y, the
// samples `from` to `to` of each) written into the pixel words. Without an opacity
// sample the first plane makes the pixels opaque.
void put_row(const Layout& l, const uint8_t* row, uint32_t x, uint32_t y, uint32_t count,
             uint16_t from, uint16_t to, Raster* out) {
  uint32_t dy = l.flipped ? l.height - 1 - y : y;
  uint8_t* base = reinterpret_cast<uint8_t*>(out->data + size_t(dy) * l.width);
  bool opaque = !l.opacity && from == 0;
  uint16_t per_pixel = to - from;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t dx = l.mirrored ? l.width - 1 - (x + i) : x + i;
    uint8_t* pixel = base + size_t(dx) * 4;   // bytes B, G, R, opacity
    for (uint16_t s = from; s < to; s++) {
      uint8_t v = sample(row, size_t(i) * per_pixel + (s - from), l.bits);
      switch (l.roles[s]) {
        case Role::RED: pixel[2] = v; break;
        case Role::GREEN: pixel[1] = v; break;
        case Role::BLUE: pixel[0] = v; break;
        case Role::GREY: pixel[0] = pixel[1] = pixel[2] = v; break;
        case Role::OPACITY: pixel[3] = v; break;
        case Role::NONE: break;
      }
    }
    if (opaque) pixel[3] = 255;
  }
}

// Reads every strip or tile of every plane into the pixels, then takes associated
// opacity out of the colours. `n` is the file's size: no strip or tile may need a
// buffer larger than that many bytes could decode to.
Status read_samples(TIFF* tif, Layout l, size_t n, Raster* out) {
  l.width = out->width;
  l.height = out->height;
  bool tiled = lib().TIFFIsTiled(tif);
  uint32_t across = tiled ? field32(tif, TIFFTAG_TILEWIDTH, 0) : l.width;
  uint32_t down = tiled ? field32(tif, TIFFTAG_TILELENGTH, 0)
                        : std::min(field32(tif, TIFFTAG_ROWSPERSTRIP, l.height), l.height);
  uint16_t planes = l.planar ? l.samples : 1;
  uint64_t row_bytes = uint64_t(across) * (l.planar ? 1 : l.samples) * (l.bits / 8);
  tmsize_t strile_bytes = tiled ? lib().TIFFTileSize(tif) : lib().TIFFStripSize(tif);
  if (across == 0 || down == 0 || strile_bytes <= 0 || uint64_t(strile_bytes) < row_bytes * down ||
      uint64_t(strile_bytes) > uint64_t(n) * 4096 + 65536)
    return Status::BAD_MEDIA;
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(size_t(strile_bytes));
  } catch (const std::bad_alloc&) {
    return Status::NO_MEMORY;
  }
  for (uint16_t plane = 0; plane < planes; plane++)
    for (uint32_t y = 0; y < l.height; y += down)
      for (uint32_t x = 0; x < l.width; x += across) {
        uint32_t rows = std::min(down, l.height - y), cols = std::min(across, l.width - x);
        tmsize_t want = tiled ? strile_bytes : tmsize_t(row_bytes * rows);
        tmsize_t got =
            tiled ? lib().TIFFReadEncodedTile(tif, lib().TIFFComputeTile(tif, x, y, 0, plane),
                                              buffer.data(), want)
                  : lib().TIFFReadEncodedStrip(tif, lib().TIFFComputeStrip(tif, y, plane),
                                               buffer.data(), want);
        if (got < want) return Status::BAD_MEDIA;
        uint16_t from = l.planar ? plane : 0, to = l.planar ? plane + 1 : l.samples;
        for (uint32_t r = 0; r < rows; r++)
          put_row(l, buffer.data() + r * row_bytes, x, y + r, cols, from, to, out);
      }
  if (l.associated)
    for (size_t i = 0, count = size_t(l.width) * l.height; i < count; i++) {
      uint32_t v = out->data[i];
      out->data[i] = unpremultiplied(v >> 24, v >> 16 & 255, v >> 8 & 255, v & 255);
    }
  return Status::OK;
}

// The bytes the strips or tiles take, or -1 when one of them claims more bytes than
// the file has.
int64_t stored_bytes(TIFF* tif, size_t n) {
  uint32_t striles =
      lib().TIFFIsTiled(tif) ? lib().TIFFNumberOfTiles(tif) : lib().TIFFNumberOfStrips(tif);
  uint64_t total = 0;
  for (uint32_t i = 0; i < striles; i++) {
    uint64_t count = lib().TIFFGetStrileByteCount(tif, i);
    if (count > n) return -1;
    total += count;
  }
  return total > n ? -1 : int64_t(total);
}

// Pixels the stored bytes could hold: uncompressed exactly; fax codings (one bit a
// pixel) at least a bit a row; every other coding at most 4096 bytes a byte (LZW's
// longest string for one code of 9 bits or more; deflate and PackBits expand less).
bool plausible(TIFF* tif, uint64_t width, uint64_t height, size_t n) {
  int64_t stored = stored_bytes(tif, n);
  if (stored < 0) return false;
  uint16_t compression = field16(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  bool fax = compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
             compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
  if (fax) return height <= uint64_t(stored) * 8 + 64;
  uint64_t bits = uint64_t(field16(tif, TIFFTAG_BITSPERSAMPLE, 1)) *
                  std::max<uint16_t>(1, field16(tif, TIFFTAG_SAMPLESPERPIXEL, 1));
  uint64_t raw = width * height * bits / 8;
  uint64_t ratio = compression == COMPRESSION_NONE ? 1 : 4096;
  return raw <= uint64_t(stored) * ratio + 65536;
}

}  // namespace

Status decode_tiff(const uint8_t* bytes, size_t n, Raster* out) {
  if (!tiff_library()) return Status::NO_LIBRARY;
  Memory m;
  m.bytes = bytes;
  m.size = n;
  TIFF* tif = open(&m, "rm");
  if (!tif) return Status::BAD_MEDIA;
  uint32_t width = field32(tif, TIFFTAG_IMAGEWIDTH, 0);
  uint32_t height = field32(tif, TIFFTAG_IMAGELENGTH, 0);
  Status status = check_limits(width, height);
  if (status == Status::OK && !plausible(tif, width, height, n)) status = Status::BAD_MEDIA;
  if (status == Status::OK) status = size_raster(width, height, out);
  Layout layout;
  if (status == Status::OK)
    status = sample_layout(tif, &layout) ? read_samples(tif, layout, n, out) : read_rgba(tif, out);
  lib().TIFFClose(tif);
  return status;
}

Status encode_tiff(const uint32_t* p, uint32_t w, uint32_t h, std::vector<uint8_t>* out) {
  if (!tiff_library()) return Status::NO_LIBRARY;
  out->clear();
  Memory m;
  m.out = out;
  TIFF* tif = open(&m, "wm");
  if (!tif) return Status::NO_MEMORY;
  uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  lib().TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  lib().TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  lib().TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  lib().TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  lib().TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  lib().TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  lib().TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  lib().TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  lib().TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  lib().TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, lib().TIFFDefaultStripSize(tif, 0));
  std::vector<uint8_t> row(size_t(w) * 4);
  bool ok = true;
  for (uint32_t y = 0; ok && y < h; y++) {
    const uint32_t* from = p + size_t(y) * w;
    for (uint32_t x = 0; x < w; x++) {
      row[4 * x] = uint8_t(from[x] >> 16);
      row[4 * x + 1] = uint8_t(from[x] >> 8);
      row[4 * x + 2] = uint8_t(from[x]);
      row[4 * x + 3] = uint8_t(from[x] >> 24);
    }
    ok = lib().TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  }
  ok = ok && lib().TIFFFlush(tif);
  lib().TIFFClose(tif);
  return ok ? Status::OK : Status::BAD_MEDIA;
}

}  // namespace zol::codecs
