// The codecs against independent tools (netpbm, libtiff's tiffcp and tiffset,
// libpng's pngfix): files we write decode with the tools to the pixels we wrote,
// and files the tools write in the forms we do not write ourselves (16-bit,
// grey-alpha, palette, interlaced and linear-gamma PNGs; 1-, 4-, 8- and 24-bit
// BMPs; interlaced transparent GIFs; tiled, planar, 16-bit, big-endian, deflate,
// PackBits, palette, mirrored and associated-opacity TIFFs; progressive, grey and
// CMYK JPEGs) load to the pixels the tools read back from them. Run-length BMPs,
// which the tools do not write, are built here: those bmptopnm reads load to its
// pixels, and the damaged ones it refuses fail here too.
//
// References are netpbm files (PAM, PPM, PGM) read by a small reader here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codec_files.h"
#include "platform/codecs/codecs.h"

namespace zol {
namespace {

using codecs::Kind;
using codecs::Raster;
using codecs::Status;
namespace fs = std::filesystem;

uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a & 255) << 24 | (r & 255) << 16 | (g & 255) << 8 | (b & 255);
}

// A picture of `colours` distinct colours (0: as many as the rule gives), with
// varied opacity when `alpha`.
Raster picture(uint32_t w, uint32_t h, uint32_t colours, bool alpha) {
  Raster r;
  r.width = w;
  r.height = h;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      uint32_t a = alpha ? (x * 37 + y * 11 + 1) & 255 : 255;
      if (colours) {
        uint32_t c = (x + 3 * y) % colours;
        r.pixels.push_back(argb(a, c * 53, 255 - c * 17, c * 101));
      } else {
        r.pixels.push_back(argb(a, x * 7 + y, x ^ (y * 3), x * y + 100));
      }
    }
  return r;
}

// A smooth opaque picture, as JPEG is meant for.
Raster gradient(uint32_t w, uint32_t h) {
  Raster r;
  r.width = w;
  r.height = h;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) r.pixels.push_back(argb(255, x * 3, y * 2 + 20, 200 - x - y));
  return r;
}

class Oracle : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zol-codec-oracle-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs a shell command in the scratch folder; answers its exit status.
  int run(const std::string& command) const {
    std::string line = "cd '" + dir_.string() + "' && (" + command + ") 2>/dev/null";
    return std::system(line.c_str());
  }

  void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  std::vector<uint8_t> read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  // The picture as a PAM (RGB_ALPHA, or RGB without alpha).
  void write_pam(const std::string& name, const Raster& r, bool alpha) const {
    std::ostringstream out;
    out << "P7\nWIDTH " << r.width << "\nHEIGHT " << r.height << "\nDEPTH " << (alpha ? 4 : 3)
        << "\nMAXVAL 255\nTUPLTYPE " << (alpha ? "RGB_ALPHA" : "RGB") << "\nENDHDR\n";
    for (uint32_t p : r.pixels) {
      out << char(p >> 16) << char(p >> 8) << char(p);
      if (alpha) out << char(p >> 24);
    }
    std::string s = out.str();
    write(name, std::vector<uint8_t>(s.begin(), s.end()));
  }

  // A netpbm file (P5, P6 or P7, maxval 255 or 65535) as pixels; grey becomes
  // R = G = B, a missing alpha opaque.
  Raster read_pnm(const std::string& name) const {
    std::vector<uint8_t> b = read(name);
    Raster r;
    if (b.size() < 2 || b[0] != 'P') return r;
    size_t at = 2;
    uint32_t depth = b[1] == '5' ? 1 : 3, maxval = 255;
    auto token = [&] {
      while (at < b.size() && (isspace(b[at]) || b[at] == '#')) {
        if (b[at] == '#') while (at < b.size() && b[at] != '\n') at++;
        else at++;
      }
      std::string t;
      while (at < b.size() && !isspace(b[at])) t += char(b[at++]);
      return t;
    };
    if (b[1] == '7') {
      for (std::string t = token(); t != "ENDHDR" && !t.empty(); t = token()) {
        if (t == "WIDTH") r.width = uint32_t(std::stoul(token()));
        else if (t == "HEIGHT") r.height = uint32_t(std::stoul(token()));
        else if (t == "DEPTH") depth = uint32_t(std::stoul(token()));
        else if (t == "MAXVAL") maxval = uint32_t(std::stoul(token()));
        else if (t == "TUPLTYPE") token();
      }
    } else {
      r.width = uint32_t(std::stoul(token()));
      r.height = uint32_t(std::stoul(token()));
      maxval = uint32_t(std::stoul(token()));
    }
    at++;   // the one white-space byte before the samples
    uint32_t bytes = maxval > 255 ? 2 : 1;
    auto sample = [&](size_t i) {
      uint32_t v = bytes == 2 ? uint32_t(b[at + 2 * i]) << 8 | b[at + 2 * i + 1] : b[at + i];
      return (v * 255 + maxval / 2) / maxval;
    };
    size_t n = size_t(r.width) * r.height;
    if (b.size() < at + n * depth * bytes) return Raster{};
    for (size_t i = 0; i < n; i++) {
      size_t s = i * depth;
      uint32_t grey = depth <= 2;
      uint32_t red = sample(s), green = grey ? red : sample(s + 1), blue = grey ? red : sample(s + 2);
      uint32_t alpha = depth == 2 ? sample(s + 1) : depth == 4 ? sample(s + 3) : 255;
      r.pixels.push_back(argb(alpha, red, green, blue));
    }
    return r;
  }

  Raster load(const std::string& name) const {
    std::vector<uint8_t> bytes = read(name);
    Raster r;
    EXPECT_EQ(codecs::decode(bytes.data(), bytes.size(), &r), Status::OK) << name;
    return r;
  }

  std::vector<uint8_t> save(const Raster& r, Kind kind) const {
    std::vector<uint8_t> out;
    EXPECT_EQ(codecs::encode(r.pixels.data(), r.width, r.height, kind, &out), Status::OK);
    return out;
  }

  fs::path dir_;
};

std::vector<uint32_t> opaque(const std::vector<uint32_t>& p) {
  std::vector<uint32_t> out;
  for (uint32_t v : p) out.push_back(v | 0xFF000000u);
  return out;
}

int worst_difference(const Raster& a, const Raster& b) {
  if (a.pixels.size() != b.pixels.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.pixels.size(); i++)
    for (int shift : {0, 8, 16, 24})
      worst = std::max(worst, std::abs(int(a.pixels[i] >> shift & 255) - int(b.pixels[i] >> shift & 255)));
  return worst;
}

TEST_F(Oracle, ToolsReadWhatWeWrite) {
  Raster varied = picture(37, 23, 0, true);
  write("ours.png", save(varied, Kind::PNG));
  EXPECT_EQ(run("pngfix ours.png > /dev/null"), 0);
  EXPECT_EQ(run("pngtopam -alphapam ours.png > png.pam"), 0);
  EXPECT_EQ(read_pnm("png.pam").pixels, varied.pixels);

  write("ours.bmp", save(varied, Kind::BMP));
  EXPECT_EQ(run("bmptopnm ours.bmp > bmp.ppm"), 0);
  EXPECT_EQ(read_pnm("bmp.ppm").pixels, opaque(varied.pixels));

  write("ours.tif", save(varied, Kind::TIFF));
  EXPECT_EQ(run("tifftopnm -alphaout=tif-alpha.pgm ours.tif > tif.ppm"), 0);
  Raster colour = read_pnm("tif.ppm"), alpha = read_pnm("tif-alpha.pgm");
  ASSERT_EQ(colour.pixels.size(), varied.pixels.size());
  ASSERT_EQ(alpha.pixels.size(), varied.pixels.size());
  // tifftopnm serves the colours premultiplied by the unassociated alpha.
  for (size_t i = 0; i < varied.pixels.size(); i++) {
    uint32_t a = varied.pixels[i] >> 24;
    EXPECT_EQ(alpha.pixels[i] & 0xFF, a) << i;
    for (int shift : {0, 8, 16}) {
      int premultiplied = int(((varied.pixels[i] >> shift & 255) * a + 127) / 255);
      EXPECT_LE(std::abs(int(colour.pixels[i] >> shift & 255) - premultiplied), 1) << i;
    }
  }

  Raster few = picture(37, 23, 200, false);
  write("ours.gif", save(few, Kind::GIF));
  EXPECT_EQ(run("giftopnm ours.gif > gif.ppm"), 0);
  EXPECT_EQ(read_pnm("gif.ppm").pixels, few.pixels);

  Raster smooth = gradient(64, 48);
  write("ours.jpg", save(smooth, Kind::JPEG));
  EXPECT_EQ(run("jpegtopnm ours.jpg > jpg.ppm"), 0);
  EXPECT_EQ(read_pnm("jpg.ppm").pixels, load("ours.jpg").pixels);
  EXPECT_LE(worst_difference(read_pnm("jpg.ppm"), smooth), 12);
}

TEST_F(Oracle, WeReadTheToolsPngs) {
  Raster varied = picture(37, 23, 0, true);
  write_pam("rgba.pam", varied, true);
  ASSERT_EQ(run("pamdepth 65535 rgba.pam | pamtopng > deep.png"), 0);
  EXPECT_EQ(load("deep.png").pixels, varied.pixels);
  // A gAMA chunk calling the samples linear: they load as stored, as pngtopam reads them.
  ASSERT_EQ(run("pamtopng -gamma=1.0 rgba.pam > linear.png && pngtopam -alphapam linear.png > back.pam"), 0);
  ASSERT_EQ(read_pnm("back.pam").pixels, varied.pixels);
  EXPECT_EQ(load("linear.png").pixels, varied.pixels);
  ASSERT_EQ(run("pamtopng rgba.pam > plain.png && pngtopam -alphapam plain.png > back.pam"), 0);
  // Grey with alpha: the tools' own reading is the reference.
  ASSERT_EQ(run("pamchannel -infile rgba.pam -tupletype GRAYSCALE_ALPHA 0 3 > ga.pam && pamtopng ga.pam > ga.png"), 0);
  EXPECT_EQ(load("ga.png").pixels, read_pnm("ga.pam").pixels);
  Raster few = picture(37, 23, 40, false);
  write_pam("few.pam", few, false);
  ASSERT_EQ(run("pnmtopng few.pam > palette.png && pnmtopng -interlace few.pam > interlaced.png"), 0);
  EXPECT_EQ(load("palette.png").pixels, few.pixels);
  EXPECT_EQ(load("interlaced.png").pixels, few.pixels);
}

TEST_F(Oracle, WeReadTheToolsBmps) {
  struct Case {
    int bits;
    uint32_t colours;
  };
  for (Case c : {Case{1, 2}, Case{4, 16}, Case{8, 200}, Case{24, 0}}) {
    Raster r = picture(37, 23, c.colours, false);
    write_pam("in.pam", r, false);
    std::string file = "bits" + std::to_string(c.bits) + ".bmp";
    ASSERT_EQ(run("pamtopnm in.pam | ppmtobmp -bpp=" + std::to_string(c.bits) + " > " + file), 0) << c.bits;
    EXPECT_EQ(load(file).pixels, r.pixels) << c.bits;
  }
}

// Runs of one index and of alternating pairs, literals of odd and even lengths
// (their padding), runs longer than 255, an end of line after every row.
TEST_F(Oracle, WeReadRunLengthBmpsAsBmptopnmDoes) {
  std::vector<uint32_t> palette;
  for (uint32_t i = 0; i < 256; i++) palette.push_back((i * 53) << 16 | (255 - i * 17) << 8 | (i * 101 & 255));
  for (uint32_t bits : {8u, 4u}) {
    uint32_t width = 300, height = 7, colours = bits == 8 ? 200 : 16;
    std::vector<uint8_t> indices;
    for (uint32_t y = 0; y < height; y++)
      for (uint32_t x = 0; x < width; x++) {
        bool band = x >= 20 && x < 290 && y == 3;                  // a run longer than 255
        bool pairs = x >= 10 && x < 20 && y % 2 == 0;              // alternating pixels
        uint32_t i = band ? 5 : pairs ? x % 2 + 1 : (x / (1 + y % 5) + y * 7 + x * (y == 6)) % colours;
        indices.push_back(uint8_t(i));
      }
    std::string file = "rle" + std::to_string(bits) + ".bmp";
    write(file, test::bmp_file({width, height, bits, std::vector<uint32_t>(palette.begin(), palette.begin() + (1 << bits)),
                                test::run_length_ops(indices, width, bits)}));
    ASSERT_EQ(run("bmptopnm " + file + " > " + file + ".ppm"), 0) << file;
    Raster tools = read_pnm(file + ".ppm");
    EXPECT_EQ(load(file).pixels, tools.pixels) << file;
    std::vector<uint32_t> meant;
    for (uint8_t i : indices) meant.push_back(0xFF000000u | palette[i]);
    EXPECT_EQ(tools.pixels, meant) << file << ": the fixture is not what it was meant to be";
  }
}

// Run-length data that breaks its own rules: we refuse it as bmptopnm does.
TEST_F(Oracle, DamagedRunLengthBmpsFailAsBmptopnmSays) {
  struct Case {
    const char* name;
    uint32_t width, height, bits;
    test::Bytes data;
    uint32_t compression = 0;
    bool top_down = false;
  };
  const Case cases[] = {
      {"a run past the row's end", 4, 2, 8, {5, 1, 0, 0, 4, 1, 0, 1}},
      {"a 4-bit run past the row's end", 4, 1, 4, {5, 0x12, 0, 1}},
      {"a row filled, then a run with no end of line", 4, 2, 8, {4, 1, 4, 2, 0, 1}},
      {"literals past the row's end", 4, 1, 8, {0, 5, 1, 2, 3, 1, 2, 0, 0, 1}},
      {"4-bit literals past the row's end", 4, 1, 4, {0, 5, 0x12, 0x31, 0x20, 0, 0, 1}},
      {"a delta past the row's end", 4, 2, 8, {0, 2, 5, 0, 0, 1}},
      {"a delta past the top row", 4, 2, 8, {0, 2, 0, 2, 0, 1}},
      {"a row past the last", 4, 1, 8, {4, 1, 0, 0, 4, 1, 0, 1}},
      {"no end of the bitmap", 4, 1, 8, {4, 1, 0, 0}},
      {"literals cut short", 4, 1, 8, {0, 4, 1, 2}},
      {"a delta cut short", 4, 1, 8, {0, 2, 1}},
      {"8 bits with the 4-bit coding", 4, 1, 8, {4, 1, 0, 1}, 2},
      {"4 bits with the 8-bit coding", 4, 1, 4, {4, 1, 0, 1}, 1},
      {"rows top-down", 4, 1, 8, {4, 1, 0, 1}, 0, true},
  };
  const std::vector<uint32_t> palette = {0x102030, 0xC80000, 0x00C800, 0x0000C8};
  for (const Case& c : cases) {
    test::Bytes file = test::bmp_file({c.width, c.height, c.bits, palette, c.data, c.compression, c.top_down});
    Raster r;
    EXPECT_EQ(codecs::decode(file.data(), file.size(), &r), Status::BAD_MEDIA) << c.name;
    write("damaged.bmp", file);
    EXPECT_NE(run("bmptopnm damaged.bmp > /dev/null"), 0) << c.name;
  }
}

TEST_F(Oracle, WeReadTheToolsInterlacedTransparentGif) {
  Raster few = picture(37, 23, 30, false);
  write_pam("few.pam", few, false);
  uint32_t clear = few.pixels[5] & 0xFFFFFF;
  char colour[16];
  std::snprintf(colour, sizeof colour, "#%06X", clear);
  ASSERT_EQ(run(std::string("pamtopnm few.pam | ppmtogif -interlace -transparent='") + colour + "' > t.gif"), 0);
  std::vector<uint32_t> expected;
  for (uint32_t p : few.pixels) expected.push_back((p & 0xFFFFFF) == clear ? clear : p);
  EXPECT_EQ(load("t.gif").pixels, expected);
}

TEST_F(Oracle, WeReadTheToolsTiffs) {
  Raster varied = picture(37, 23, 0, true);
  varied.pixels[40] = argb(4, 200, 100, 50);   // faint: premultiplying would lose its colour
  write("ours.tif", save(varied, Kind::TIFF));
  // Strips and tiles, contiguous and planar, re-packed: the samples stay exact,
  // however translucent the pixel.
  for (std::string options : {"-B", "-c zip", "-c packbits", "-L -c none", "-t -w 16 -l 16",
                              "-p separate", "-t -w 16 -l 32 -p separate -c zip"}) {
    ASSERT_EQ(run("tiffcp " + options + " ours.tif repacked.tif"), 0) << options;
    EXPECT_EQ(load("repacked.tif").pixels, varied.pixels) << options;
  }
  // 16-bit samples, the fourth of no stated meaning: opacity, as tifftopnm reads it;
  // tiled and big-endian too.
  write_pam("rgba.pam", varied, true);
  ASSERT_EQ(run("pamdepth 65535 rgba.pam | pamtotiff -truecolor -output=deep.tif && "
                "tiffcp -B -t deep.tif deep-tiled.tif"), 0);
  EXPECT_EQ(load("deep.tif").pixels, varied.pixels);
  EXPECT_EQ(load("deep-tiled.tif").pixels, varied.pixels);
  // Mirrored and upside down, as tifftopnm turns them.
  write("upright.tif", save(picture(37, 23, 0, false), Kind::TIFF));
  for (std::string orientation : {"2", "3", "4"}) {
    ASSERT_EQ(run("cp upright.tif turned.tif && tiffset -s 274 " + orientation +
                  " turned.tif && tifftopnm turned.tif > turned.ppm"), 0) << orientation;
    EXPECT_EQ(load("turned.tif").pixels, read_pnm("turned.ppm").pixels) << orientation;
  }
  Raster few = picture(37, 23, 60, false);
  write_pam("few.pam", few, false);
  ASSERT_EQ(run("pamtopnm few.pam | pnmtotiff -lzw > palette.tif"), 0);
  EXPECT_EQ(load("palette.tif").pixels, few.pixels);
  ASSERT_EQ(run("pamtopnm few.pam | ppmtopgm > grey.pgm && pnmtotiff -truecolor grey.pgm > grey.tif"), 0);
  EXPECT_EQ(load("grey.tif").pixels, read_pnm("grey.pgm").pixels);
}

// Associated opacity: colours stored premultiplied, here by opacities that divide
// them exactly, so that each pixel's colour is known before it was multiplied.
TEST_F(Oracle, WeReadAssociatedOpacityOnce) {
  Raster colours = picture(37, 23, 0, true), stored = colours;
  for (size_t i = 0; i < colours.pixels.size(); i++) {
    uint32_t p = colours.pixels[i], a = 51 * (i % 6), k = a / 51;
    uint32_t r = (p >> 16 & 255) / 5 * 5, g = (p >> 8 & 255) / 5 * 5, b = (p & 255) / 5 * 5;
    colours.pixels[i] = argb(a, a ? r : 0, a ? g : 0, a ? b : 0);
    stored.pixels[i] = argb(a, r * k / 5, g * k / 5, b * k / 5);
  }
  write("stored.tif", save(stored, Kind::TIFF));
  ASSERT_EQ(run("tiffset -s 338 1 1 stored.tif"), 0);
  for (std::string options : {"-c none", "-t -w 16 -l 16 -p separate"}) {
    ASSERT_EQ(run("tiffcp " + options + " stored.tif repacked.tif"), 0) << options;
    EXPECT_EQ(load("repacked.tif").pixels, colours.pixels) << options;
  }
}

// CMYK and YCCK JPEGs (tests/data/image) load as jpegtopnm reads them: inverted ink
// where Adobe's marker says so, plain ink where there is none.
TEST_F(Oracle, WeReadCmykJpegsAsTheToolsDo) {
  struct Case {
    const char* file;
    const char* form;
  };
  for (Case c : {Case{"cmyk-adobe.jpg", "-adobe"}, Case{"ycck-adobe.jpg", "-adobe"},
                 Case{"cmyk-plain.jpg", "-notadobe"}}) {
    std::string source = std::string(ZOL_TEST_DATA) + "/image/" + c.file;
    ASSERT_EQ(run(std::string("jpegtopnm ") + c.form + " '" + source + "' > cmyk.ppm"), 0) << c.file;
    Raster tools = read_pnm("cmyk.ppm");
    std::ifstream in(source, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    Raster ours;
    ASSERT_EQ(codecs::decode(bytes.data(), bytes.size(), &ours), Status::OK) << c.file;
    // jpegtopnm truncates the product of two levels where we round it.
    EXPECT_LE(worst_difference(ours, tools), 1) << c.file;
  }
}

TEST_F(Oracle, WeReadTheToolsJpegs) {
  Raster smooth = gradient(64, 48);
  write_pam("in.pam", smooth, false);
  ASSERT_EQ(run("pamtopnm in.pam | pnmtojpeg --progressive > progressive.jpg"), 0);
  ASSERT_EQ(run("pamtopnm in.pam | ppmtopgm | pnmtojpeg --grayscale > grey.jpg"), 0);
  for (std::string file : {"progressive", "grey"}) {
    ASSERT_EQ(run("jpegtopnm " + file + ".jpg > " + file + ".pnm"), 0);
    EXPECT_EQ(load(file + ".jpg").pixels, read_pnm(file + ".pnm").pixels) << file;
  }
}

}  // namespace
}  // namespace zol
