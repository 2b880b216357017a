// image! and the codecs: bytes of no known kind give none, damaged ones bad-media
// with nothing on standard error, an empty image does not encode, an unknown
// format prints its message, and a pixel poked between two encodings shows in the
// second. Images held in a block keep their pixels through collections, and dropped
// ones give their pixels back. Small files announcing gigabytes fail without the
// process growing by their size.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/core/values.h"
#include "runtime/datatypes/binary/binary.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/image/image.h"
#include "platform/codec_files.h"
#include "runtime/base/asan.h"
#include "runtime/memory/memory.h"
#include "runtime/core/stack.h"
#include "platform/platform.h"
#include "support.h"

namespace zol {
namespace {

Cell decode(const Cell& bytes) {
  Cell out;
  image::load_binary(&bytes, &out);
  return out;
}

Cell encode(const Cell& picture, int format) {
  Cell out = values::none;
  image::encode(&picture, format, &out);
  return out;
}

Cell bytes_of(const std::string& s) {
  Cell out;
  binary::load(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()), &out);
  return out;
}

TEST(ImageCodec, EveryFormatRoundTripsThroughBinaries) {
  test::boot();
  Cell picture = test::eval_value("make image! [5x3 #{0102030405060708090A0B0C0D0E0F} #{00FF10}]");
  test::HeldCells held(&picture);
  for (int format : {image::BMP, image::PNG, image::TIFF}) {
    Cell file = encode(picture, format);
    ASSERT_TRUE(file.is(T_BINARY)) << format;
    Cell back = decode(file);
    EXPECT_EQ(test::mold(back), test::mold(picture)) << format;
  }
}

TEST(ImageCodec, APokeBetweenTwoEncodingsShowsInTheSecond) {
  test::boot();
  Cell picture = test::eval_value("make image! [3x2 10.20.30]");
  test::HeldCells held(&picture);
  Cell first = encode(picture, image::PNG);
  image::pixels(&picture)[4] = 0xFF010203u;
  Cell second = decode(encode(picture, image::PNG));
  EXPECT_EQ(test::mold(decode(first)), "make image! [3x2 #{0A141E0A141E0A141E0A141E0A141E0A141E}]");
  EXPECT_EQ(test::mold(second), "make image! [3x2 #{0A141E0A141E0A141E0A141E0102030A141E}]");
}

TEST(ImageCodec, FailuresRaiseAndStayQuiet) {
  test::boot();
  EXPECT_TRUE(decode(bytes_of("not an image at all")).is(T_NONE));
  EXPECT_TRUE(decode(bytes_of("")).is(T_NONE));
  testing::internal::CaptureStderr();
  for (std::string bytes : {std::string("\x89PNG\r\n\x1A\n garbage"), std::string("\xFF\xD8\xFF garbage"),
                            std::string("BM garbage, garbage"), std::string("GIF89a garbage"),
                            std::string("II*\0garbage", 11), std::string("MM\0*garbage", 11)})
    EXPECT_EQ(test::raised([&] { decode(bytes_of(bytes)); }), test::error_name(err::access::BAD_MEDIA));
  Cell empty = test::eval_value("make image! 0x4");
  EXPECT_EQ(test::raised([&] { encode(empty, image::PNG); }), test::error_name(err::access::BAD_MEDIA));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ImageCodec, AnUnknownFormatPrintsItsMessage) {
  test::ChildResult r = test::run_in_child([] {
    test::boot();
    Cell picture = test::eval_value("make image! 1x1");
    Cell out = values::none;
    bool made = image::encode(&picture, 5, &out);
    if (made || !out.is(T_NONE)) std::abort();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Cannot find image encoder\n");
}

// A store the memory manager refuses (an address-space limit) raises no-memory
// once: the error make_at raised inside the decoder comes out of load-binary as
// it was, not swallowed by the library's frames and raised again past the try
// that received it, which ended the process.
TEST(ImageCodec, AStoreRefusedInsideTheDecoderRaisesNoMemoryOnce) {
  test::ChildResult r = test::run_in_child([] {
    test::boot();
    std::vector<test::Hostile> files;
    for (const test::Hostile& h : test::hostile_files({}, {}))
      if (h.fillable && h.name.rfind("jpeg", 0) != 0 && h.name.rfind("progressive", 0) != 0)
        files.push_back(h);
    std::vector<Cell> binaries(files.size(), values::none);
    test::HeldCells held(binaries.data(), binaries.size());
    for (size_t i = 0; i < files.size(); i++)
      binaries[i] = bytes_of(std::string(files[i].file.begin(), files[i].file.end()));
    platform::limit_pages(platform::pages_mapped() + (size_t(16) << 20));
    Cell* top = stack::top;
    stack::Frame* frame_top = stack::frame_top;
    for (const Cell& file : binaries)
      std::printf("%s\n", test::raised([&] { decode(file); }).c_str());
    platform::limit_pages(0);
    std::printf("stacks back: %d\n", stack::top == top && stack::frame_top == frame_top);
  });
  ASSERT_EQ(r.status, 0) << r.out;
  std::string no_memory = test::error_name(err::internal::NO_MEMORY) + "\n";
  EXPECT_EQ(r.out, no_memory + no_memory + no_memory + "stacks back: 1\n");
}

size_t nodes_in_use() {
  size_t n = 0;
  for (NodeFrame* f = memory::root.node_head; f; f = f->next) n += f->in_use;
  return n;
}

TEST(ImageCodec, HeldImagesKeepTheirPixelsAndDroppedOnesAreFreed) {
  test::boot();
  // One image above 2 MB (a big series), the others in the frames.
  Cell held = test::eval_value(
      "b: reduce [make image! [800x700 1.2.3.4] make image! [3x3 5.6.7] make image! [1x1 8.9.10]]");
  test::HeldCells keep(&held);
  // Counted in nodes: the series frames' figures keep the bytes of a frame that
  // is not compacted, whatever lives in it.
  test::collect_on_clean_stack();
  size_t before = nodes_in_use();
  test::eval_value("d: copy [] loop 20 [append d make image! [300x300 0.0.0]]");
  test::collect_on_clean_stack();
  size_t holding = nodes_in_use();
  ASSERT_GE(holding, before + 20);
  test::eval_value("d: none");
  // Two cycles: under the stress mode the first may leave counted a node or two
  // that the next one frees; what this checks is that the images do go.
  test::collect_on_clean_stack();
  test::collect_on_clean_stack();
  // The block and its twenty stores go; a stray word on the scanned stack may keep
  // one of them.
  EXPECT_GE(holding - nodes_in_use(), 20u);
  EXPECT_EQ(test::eval("b/1/size"), "800x700");
  EXPECT_EQ(test::eval("pick b/1 560000"), "1.2.3.4");
  EXPECT_EQ(test::eval("b/2/rgb"), "#{050607050607050607050607050607050607050607050607050607}");
  EXPECT_EQ(test::eval("pick b/3 1"), "8.9.10.0");
}

// A figure of /proc/self/status in kB ("VmRSS", the resident size, or "VmHWM",
// its peak).
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(line.find(':') + 1));
  return -1;
}

// How far the peak resident size may grow over the hostile files. Under
// AddressSanitizer the shadow of the coefficient arrays libjpeg reserves for a
// progressive file (1.6 GB of address space, untouched) takes about 130 MB more;
// a store written through would still take 2 GB.
#if defined(ZOL_ASAN)
constexpr long GROWTH_LIMIT_MB = 300;
#else
constexpr long GROWTH_LIMIT_MB = 100;
#endif

// The hostile files of codec_files.h through the real pixel store: some fail before
// it is allocated, the others once their junk or their data runs out, and the
// store, which holds 2 GB, is never touched beyond the rows that arrived. The
// child's peak resident size must not grow by more than GROWTH_LIMIT_MB over the lot.
TEST(ImageCodec, HostileFilesFailWithoutCommittingTheirSize) {
  test::ChildResult r = test::run_in_child([] {
    test::boot();
    std::vector<uint32_t> grey(64, 0xFF808080u);
    std::vector<uint8_t> baseline;
    codecs::encode(grey.data(), 8, 8, codecs::Kind::JPEG, &baseline);
    std::ifstream in(std::string(ZOL_TEST_DATA) + "/image/progressive-8x8.jpg", std::ios::binary);
    std::vector<uint8_t> progressive((std::istreambuf_iterator<char>(in)), {});
    std::vector<test::Hostile> files = test::hostile_files(baseline, progressive);
    std::vector<Cell> binaries(files.size(), values::none);
    test::HeldCells held(binaries.data(), binaries.size());
    for (size_t i = 0; i < files.size(); i++)
      binaries[i] = bytes_of(std::string(files[i].file.begin(), files[i].file.end()));
    std::ofstream("/proc/self/clear_refs") << "5";   // the peak starts again from here
    long before = status_kb("VmRSS");
    for (size_t i = 0; i < files.size(); i++)
      std::printf("%s: %s\n", files[i].name.c_str(), test::raised([&] { decode(binaries[i]); }).c_str());
    std::printf("grew by at most %ld MB\n", (status_kb("VmHWM") - before) / 1024);
  });
  ASSERT_EQ(r.status, 0) << r.out;
  std::string expected;
  for (const test::Hostile& h : test::hostile_files({}, {}))
    expected += h.name + ": " + test::error_name(err::access::BAD_MEDIA) + "\n";
  ASSERT_EQ(r.out.substr(0, r.out.rfind("grew")), expected);
  long grown = std::stol(r.out.substr(r.out.rfind("by at most ") + 11));
  EXPECT_LT(grown, GROWTH_LIMIT_MB) << r.out;
}

}  // namespace
}  // namespace zol
