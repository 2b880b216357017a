// The image codecs from and to memory: round trips over shapes that expose stride
// and channel-order mistakes, PNGs that load with their stored samples, run-length
// BMPs that skip pixels, damaged and truncated files, and the size checks every decoder makes before it
// allocates. Nothing may reach standard error.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/codecs/codecs.h"
#include "platform/codec_files.h"

namespace zol {
namespace {

using codecs::Kind;
using codecs::Raster;
using codecs::Status;

struct Shape {
  uint32_t width, height;
};
// A shape with an odd width and both one-pixel directions, long and short.
constexpr Shape SHAPES[] = {{37, 23}, {1, 1}, {1000, 1}, {1, 1000}};

uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a & 255) << 24 | (r & 255) << 16 | (g & 255) << 8 | (b & 255);
}

// Channels that all differ from one another and vary along both axes, with
// opacity that varies too.
std::vector<uint32_t> varied(Shape s, bool opaque) {
  std::vector<uint32_t> p;
  for (uint32_t y = 0; y < s.height; y++)
    for (uint32_t x = 0; x < s.width; x++)
      p.push_back(argb(opaque ? 255 : x * 37 + y * 11 + 1, x * 7 + y, x ^ (y * 3), x * y + 100));
  return p;
}

// At most 200 colours; every seventh pixel (by a diagonal rule) fully transparent.
std::vector<uint32_t> paletted(Shape s) {
  std::vector<uint32_t> p;
  for (uint32_t y = 0; y < s.height; y++)
    for (uint32_t x = 0; x < s.width; x++) {
      uint32_t c = (x + 3 * y) % 200;
      p.push_back((x + 2 * y) % 7 == 0 ? 0u : argb(255, c, 255 - c, c * 5));
    }
  return p;
}

std::vector<uint8_t> encoded(const std::vector<uint32_t>& p, Shape s, Kind kind) {
  std::vector<uint8_t> out;
  EXPECT_EQ(codecs::encode(p.data(), s.width, s.height, kind, &out), Status::OK);
  return out;
}

Raster decoded(const std::vector<uint8_t>& bytes) {
  Raster r;
  EXPECT_EQ(codecs::decode(bytes.data(), bytes.size(), &r), Status::OK);
  return r;
}

const char* name(Kind k) {
  static const char* const NAMES[] = {"none", "png", "jpeg", "bmp", "gif", "tiff"};
  return NAMES[int(k)];
}

TEST(Codecs, LosslessKindsRoundTripExactly) {
  testing::internal::CaptureStderr();
  for (Kind kind : {Kind::PNG, Kind::BMP, Kind::TIFF})
    for (Shape s : SHAPES) {
      std::vector<uint32_t> p = varied(s, false);
      std::vector<uint8_t> file = encoded(p, s, kind);
      EXPECT_EQ(codecs::sniff(file.data(), file.size()), kind) << name(kind);
      Raster r = decoded(file);
      EXPECT_EQ(r.width, s.width) << name(kind);
      EXPECT_EQ(r.height, s.height) << name(kind);
      EXPECT_EQ(r.pixels, p) << name(kind) << " " << s.width << "x" << s.height;
    }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Codecs, GifKeepsUpTo255ColoursAndTransparency) {
  for (Shape s : SHAPES) {
    std::vector<uint32_t> p = paletted(s);
    Raster r = decoded(encoded(p, s, Kind::GIF));
    EXPECT_EQ(r.pixels, p) << s.width << "x" << s.height;
  }
  // Opacity below 128 takes the transparent index; from 128 on a pixel is opaque.
  std::vector<uint32_t> edge = {argb(127, 1, 2, 3), argb(128, 1, 2, 3)};
  EXPECT_EQ(decoded(encoded(edge, {2, 1}, Kind::GIF)).pixels,
            (std::vector<uint32_t>{0u, argb(255, 1, 2, 3)}));
}

TEST(Codecs, GifQuantisesManyColoursCloseToTheOriginal) {
  Shape s{64, 64};
  std::vector<uint32_t> p = varied(s, true);
  Raster r = decoded(encoded(p, s, Kind::GIF));
  ASSERT_EQ(r.pixels.size(), p.size());
  double error = 0;
  for (size_t i = 0; i < p.size(); i++)
    for (int shift : {0, 8, 16}) error += std::abs(int(p[i] >> shift & 255) - int(r.pixels[i] >> shift & 255));
  EXPECT_LT(error / double(p.size() * 3), 24.0);
}

// A smooth opaque picture, as JPEG is meant for.
std::vector<uint32_t> photo(Shape s) {
  std::vector<uint32_t> p;
  for (uint32_t y = 0; y < s.height; y++)
    for (uint32_t x = 0; x < s.width; x++) p.push_back(argb(255, x * 3, y * 2 + 20, 200 - x - y));
  return p;
}

TEST(Codecs, JpegComesBackWithinASmallError) {
  for (Shape s : {Shape{37, 23}, Shape{64, 48}}) {
    std::vector<uint32_t> p = photo(s);
    // Writing drops opacity: a translucent source loads opaque.
    p[0] = argb(10, p[0] >> 16, p[0] >> 8, p[0]);
    Raster r = decoded(encoded(p, s, Kind::JPEG));
    ASSERT_EQ(r.pixels.size(), p.size());
    int worst = 0;
    for (size_t i = 0; i < p.size(); i++) {
      EXPECT_EQ(r.pixels[i] >> 24, 255u);
      for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(int(p[i] >> shift & 255) - int(r.pixels[i] >> shift & 255)));
    }
    EXPECT_LE(worst, 12) << s.width << "x" << s.height;
  }
}

std::vector<uint8_t> data_file(const std::string& name) {
  std::ifstream in(std::string(ZOL_TEST_DATA) + "/image/" + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Gamma, colour-space and significant-bit chunks say how to show the samples; the
// samples load as stored, in every form of file, and a load and save keeps them.
TEST(Codecs, PngLoadsTheSamplesItStores) {
  using test::Bytes;
  Bytes gamma_one = test::png_chunk("gAMA", {0, 1, 0x86, 0xA0});   // 1.0
  Bytes gamma_dark = test::png_chunk("gAMA", {0, 0, 0x55, 0xF0});  // 0.22
  Bytes chromaticity = test::png_chunk("cHRM", Bytes(32, 1));
  Bytes significant = test::png_chunk("sBIT", {5, 5, 5});
  struct Case {
    const char* name;
    uint8_t depth, colour_type;
    std::vector<Bytes> chunks;
    Bytes row;   // the one row's samples, after its filter byte
    std::vector<uint32_t> pixels;
  };
  std::vector<Case> cases = {
      {"grey", 8, 0, {gamma_one}, {0, 64, 128, 200}, {0xFF000000u, 0xFF404040u, 0xFF808080u, 0xFFC8C8C8u}},
      {"rgb", 8, 2, {gamma_dark, chromaticity, significant},
       {10, 20, 30, 64, 0, 255, 128, 128, 1, 200, 100, 50},
       {0xFF0A141Eu, 0xFF4000FFu, 0xFF808001u, 0xFFC86432u}},
      {"rgba, 16 bits", 16, 6, {gamma_one},
       {0x40, 0x40, 0x80, 0x80, 0xC8, 0xC8, 0x04, 0x04, 0, 0, 0xFF, 0xFF, 0x10, 0x10, 0x80, 0x80,
        0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0},
       {0x044080C8u, 0x8000FF10u, 0xFF010203u, 0x00FFFFFFu}},
      {"palette with transparency", 8, 3,
       {gamma_one, test::png_chunk("PLTE", {200, 100, 50, 0, 64, 128}), test::png_chunk("tRNS", {4})},
       {0, 1, 1, 0}, {0x04C86432u, 0xFF004080u, 0xFF004080u, 0x04C86432u}},
      {"grey, 2 bits", 2, 0, {gamma_one}, {0x1B}, {0xFF000000u, 0xFF555555u, 0xFFAAAAAAu, 0xFFFFFFFFu}},
  };
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    Bytes raw = {0};
    test::append(&raw, c.row);
    Bytes file = test::png_file(test::png_start(4, 1, c.depth, c.colour_type), c.chunks, test::deflated(raw));
    Raster loaded = decoded(file);
    EXPECT_EQ(loaded.pixels, c.pixels) << c.name;
    if (loaded.pixels.size() != 4) continue;
    EXPECT_EQ(decoded(encoded(loaded.pixels, {4, 1}, Kind::PNG)).pixels, c.pixels) << c.name;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// CMYK and YCCK files (made by libjpeg from ink levels: Adobe's inverted form with
// its marker, the plain form without) load as the light their ink leaves: none
// white, each ink taking away its colour, black all of them.
TEST(Codecs, CmykJpegsLoadAsTheLightTheirInkLeaves) {
  for (const char* name : {"cmyk-adobe.jpg", "ycck-adobe.jpg", "cmyk-plain.jpg"}) {
    Raster r = decoded(data_file(name));
    ASSERT_EQ(r.pixels.size(), 64u) << name;
    // Row 0, column 0: no ink. Column 7: cyan 224 of 255, yellow 112. Row 7,
    // column 7: black 147 on top of cyan, magenta and yellow.
    auto near = [](uint32_t got, uint32_t want) {
      for (int shift : {0, 8, 16, 24})
        if (std::abs(int(got >> shift & 255) - int(want >> shift & 255)) > 3) return false;
      return true;
    };
    EXPECT_PRED2(near, r.pixels[0], 0xFFFFFFFFu) << name;
    EXPECT_PRED2(near, r.pixels[7], argb(255, 31, 255, 143)) << name;
    EXPECT_PRED2(near, r.pixels[63], argb(255, 31 * 108 / 255, 31 * 108 / 255, 31 * 108 / 255)) << name;
  }
}

TEST(Codecs, UnknownBytesAreNoKind) {
  for (std::string bytes : {std::string(""), std::string("GIF8"), std::string("GIF88a"),
                            std::string("MM*\0", 4), std::string("\x89PN"), std::string("hello")})
    EXPECT_EQ(codecs::sniff(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), Kind::NONE)
        << bytes;
}

TEST(Codecs, DamagedAndTruncatedFilesFailQuietly) {
  testing::internal::CaptureStderr();
  Shape s{37, 23};
  for (Kind kind : {Kind::PNG, Kind::JPEG, Kind::BMP, Kind::GIF, Kind::TIFF}) {
    std::vector<uint8_t> file = encoded(kind == Kind::GIF ? paletted(s) : varied(s, kind == Kind::JPEG), s, kind);
    size_t signature = kind == Kind::BMP ? 2 : kind == Kind::JPEG ? 3 : 4;
    std::vector<uint8_t> garbage(file.begin(), file.begin() + long(signature));
    for (int i = 0; i < 300; i++) garbage.push_back(uint8_t(0xA5 ^ (i * 29)));
    Raster r;
    EXPECT_EQ(codecs::decode(garbage.data(), garbage.size(), &r), Status::BAD_MEDIA) << name(kind);
    for (size_t length : {signature + 2, file.size() / 4, file.size() / 2, file.size() * 3 / 4}) {
      Raster cut;
      EXPECT_EQ(codecs::decode(file.data(), length, &cut), Status::BAD_MEDIA)
          << name(kind) << " cut to " << length << " of " << file.size();
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A PNG whose header announces another size (its checksum made right again).
std::vector<uint8_t> png_announcing(uint32_t width, uint32_t height) {
  std::vector<uint32_t> one = {0xFF000000u};
  std::vector<uint8_t> file = encoded(one, {1, 1}, Kind::PNG);
  auto put = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; k++) file[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
  };
  put(16, width);
  put(20, height);
  put(29, uint32_t(crc32(0, file.data() + 12, 17)));
  return file;
}

TEST(Codecs, SizesAreCheckedBeforeAllocating) {
  Raster wide;
  std::vector<uint8_t> too_wide = png_announcing(70000, 1);
  EXPECT_EQ(codecs::decode(too_wide.data(), too_wide.size(), &wide), Status::BAD_MEDIA);
  EXPECT_EQ(wide.pixels.capacity(), 0u);
  Raster huge;
  std::vector<uint8_t> too_many = png_announcing(30000, 30000);
  EXPECT_EQ(codecs::decode(too_many.data(), too_many.size(), &huge), Status::NO_MEMORY);
  EXPECT_EQ(huge.pixels.capacity(), 0u);
  // Within the limits, but more rows than a few bytes of deflate data could hold.
  Raster unlikely;
  std::vector<uint8_t> short_data = png_announcing(20000, 20000);
  EXPECT_EQ(codecs::decode(short_data.data(), short_data.size(), &unlikely), Status::BAD_MEDIA);
  EXPECT_EQ(unlikely.pixels.capacity(), 0u);
  // A JPEG frame header announcing far more blocks than its few bytes could code.
  std::vector<uint32_t> grey(64, 0xFF808080u);
  std::vector<uint8_t> jpeg = encoded(grey, {8, 8}, Kind::JPEG);
  for (size_t i = 2; i + 8 < jpeg.size(); i++)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {   // the baseline frame header
      jpeg[i + 5] = 0x4E, jpeg[i + 6] = 0x20;          // height 20000
      jpeg[i + 7] = 0x4E, jpeg[i + 8] = 0x20;          // width 20000
      break;
    }
  Raster tall;
  EXPECT_EQ(codecs::decode(jpeg.data(), jpeg.size(), &tall), Status::BAD_MEDIA);
  EXPECT_EQ(tall.pixels.capacity(), 0u);
  // A TIFF of 1821 bytes announcing 2037x63493 LZW pixels (found by the fuzzer: it
  // once allocated half a gigabyte and read nothing into it).
  std::ifstream in(std::string(ZOL_TEST_DATA) + "/image/tiff-announcing-2037x63493.tif",
                   std::ios::binary);
  std::vector<uint8_t> tiff((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(tiff.size(), 1821u);
  Raster vast;
  EXPECT_EQ(codecs::decode(tiff.data(), tiff.size(), &vast), Status::BAD_MEDIA);
  EXPECT_EQ(vast.pixels.capacity(), 0u);
  // A BMP whose rows would run past the bytes present.
  std::vector<uint32_t> p = varied({4, 4}, false);
  std::vector<uint8_t> bmp = encoded(p, {4, 4}, Kind::BMP);
  bmp[18] = 200;   // width 200
  Raster r;
  EXPECT_EQ(codecs::decode(bmp.data(), bmp.size(), &r), Status::BAD_MEDIA);
  EXPECT_EQ(r.pixels.capacity(), 0u);
}

// Files of a few kilobytes announcing a picture of 2 GB that their data could not
// fill by the densest coding of their kind fail before the pixels are allocated.
// (Those whose data could, but holds junk, are the pixel store's concern: it stays
// untouched until rows arrive; see the image codec's tests.)
TEST(Codecs, FilesThatCannotFillTheirSizeFailBeforeAllocating) {
  std::vector<uint8_t> baseline = encoded(photo({8, 8}), {8, 8}, Kind::JPEG);
  for (const test::Hostile& h : test::hostile_files(baseline, data_file("progressive-8x8.jpg"))) {
    if (h.fillable) continue;
    Raster r;
    EXPECT_EQ(codecs::decode(h.file.data(), h.file.size(), &r), Status::BAD_MEDIA) << h.name;
    EXPECT_EQ(r.pixels.capacity(), 0u) << h.name;
  }
}

// A JPEG scan whose data ends before all its blocks are coded is damaged, as a
// file that ends early is: it fails instead of loading with grey rows.
TEST(Codecs, AJpegScanThatEndsEarlyFails) {
  std::vector<uint8_t> baseline = encoded(photo({8, 8}), {8, 8}, Kind::JPEG);
  for (const std::vector<uint8_t>& jpeg : {baseline, data_file("progressive-8x8.jpg")}) {
    std::vector<uint8_t> wider = test::jpeg_announcing(jpeg, 256, 256, 64 * 1024);
    Raster r;
    EXPECT_EQ(codecs::decode(wider.data(), wider.size(), &r), Status::BAD_MEDIA);
  }
}

// The checks on the data left are bounds, not guesses: pictures as large as the
// sides allow, coded as densely as the writers manage, still load.
TEST(Codecs, DenselyCodedLargePicturesStillLoad) {
  Shape s{65500, 40};   // libjpeg takes no side above 65500
  std::vector<uint32_t> flat(size_t(s.width) * s.height, 0xFF204080u);
  for (Kind kind : {Kind::PNG, Kind::GIF, Kind::JPEG}) {
    std::vector<uint8_t> file = encoded(flat, s, kind);
    Raster r = decoded(file);
    EXPECT_EQ(r.width, s.width) << name(kind) << " of " << file.size() << " bytes";
    EXPECT_EQ(r.height, s.height) << name(kind);
  }
  // Rows of one bit a pixel deflated by zlib: about a thousand raw bytes a byte.
  test::Bytes rows;
  for (uint32_t y = 0; y < 200; y++) {
    rows.push_back(0);
    rows.insert(rows.end(), 65535 / 8 + 1, 0);
  }
  test::Bytes dense = test::png_file(test::png_start(65535, 200, 1, 0), {}, test::deflated(rows));
  Raster r = decoded(dense);
  EXPECT_EQ(r.height, 200u) << dense.size() << " bytes";
  // Run-length rows of the longest runs.
  for (uint32_t bits : {8u, 4u}) {
    Shape wide{65535, 4};
    test::Bytes runs =
        test::run_length_ops(std::vector<uint8_t>(size_t(wide.width) * wide.height, 1), wide.width, bits);
    Raster flat_bmp = decoded(test::bmp_file({wide.width, wide.height, bits, {0, 0x204080}, runs}));
    EXPECT_EQ(flat_bmp.height, wide.height) << bits << "-bit run-length, " << runs.size() << " bytes";
  }
}

// Run-length BMPs whose data skips pixels (a delta, a row or the bitmap ended
// early): the skipped pixels are the palette's first colour, opaque, and the
// data's rows run from the bottom.
TEST(Codecs, RunLengthBmpSkipsTakeThePalettesFirstColour) {
  const std::vector<uint32_t> palette = {0x102030, 0xC80000, 0x00C800, 0x0000C8};
  struct Case {
    const char* name;
    uint32_t width, height, bits;
    test::Bytes data;
    std::vector<uint8_t> indices;   // top row first
  };
  const Case cases[] = {
      {"a delta right and up", 4, 3, 8, {1, 1, 0, 2, 2, 1, 1, 3, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 3, 1, 0, 0, 0}},
      {"a row ended early", 4, 2, 8, {2, 1, 0, 0, 4, 2, 0, 1}, {2, 2, 2, 2, 1, 1, 0, 0}},
      {"the bitmap ended early", 3, 2, 4, {3, 0x12, 0, 1}, {0, 0, 0, 1, 2, 1}},
      {"a delta to a row's end, then that row's end", 3, 3, 4,
       {0, 2, 3, 0, 0, 0, 0, 3, 0x31, 0x20, 0, 1}, {0, 0, 0, 3, 1, 2, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    test::Bytes file = test::bmp_file({c.width, c.height, c.bits, palette, c.data});
    Raster r;
    ASSERT_EQ(codecs::decode(file.data(), file.size(), &r), Status::OK) << c.name;
    std::vector<uint32_t> expected;
    for (uint8_t i : c.indices) expected.push_back(0xFF000000u | palette[i]);
    EXPECT_EQ(r.pixels, expected) << c.name;
  }
}

// Every cut of a run-length file before its end of bitmap fails, wherever in an
// op it falls; each cut stands alone in memory, so a read past it is a fault.
TEST(Codecs, RunLengthBmpsCutShortFail) {
  for (uint32_t bits : {8u, 4u}) {
    Shape s{37, 5};
    std::vector<uint8_t> indices;
    for (uint32_t y = 0; y < s.height; y++)
      for (uint32_t x = 0; x < s.width; x++) indices.push_back(uint8_t((x / (1 + y) + y) % 16));
    test::Bytes data = test::run_length_ops(indices, s.width, bits);
    test::Bytes file = test::bmp_file({s.width, s.height, bits, std::vector<uint32_t>(16, 0x808080), data});
    Raster whole;
    ASSERT_EQ(codecs::decode(file.data(), file.size(), &whole), Status::OK) << bits;
    for (size_t n = file.size() - data.size(); n < file.size(); n++) {
      test::Bytes cut(file.begin(), file.begin() + long(n));
      Raster r;
      EXPECT_EQ(codecs::decode(cut.data(), cut.size(), &r), Status::BAD_MEDIA) << bits << " cut to " << n;
    }
  }
}

TEST(Codecs, EmptyImagesDoNotEncode) {
  std::vector<uint8_t> out;
  uint32_t pixel = 0;
  for (Kind kind : {Kind::PNG, Kind::JPEG, Kind::BMP, Kind::GIF, Kind::TIFF}) {
    EXPECT_EQ(codecs::encode(&pixel, 0, 1, kind, &out), Status::BAD_MEDIA);
    EXPECT_EQ(codecs::encode(&pixel, 1, 0, kind, &out), Status::BAD_MEDIA);
  }
}

}  // namespace
}  // namespace zol
