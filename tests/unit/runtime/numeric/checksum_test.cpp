// Checksums: CRC-32, Adler-32 and the Internet checksum against plain
// one-byte-at-a-time references (long inputs included, where chunking and carries
// matter), and the `checksum` native through Zol source (its digests too; the
// digests themselves are tested in tests/unit/platform/digest_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/error.h"
#include "runtime/numeric/checksum.h"
#include "support.h"

namespace zol {
namespace {

using checksum::Method;
using test::pseudo_bytes;
using test::check;
using test::eval_error_text;

uint32_t crc32_bitwise(const std::string& s) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : s) {
    crc ^= c;
    for (int k = 0; k < 8; k++) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

uint32_t adler32_plain(const std::string& s) {
  uint64_t a = 1, b = 0;
  for (unsigned char c : s) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return uint32_t(b << 16 | a);
}

uint32_t tcp_plain(const std::string& s) {
  uint32_t sum = 0;
  for (size_t i = 0; i < s.size(); i += 2) {
    uint32_t word = uint32_t(uint8_t(s[i])) << 8 | (i + 1 < s.size() ? uint8_t(s[i + 1]) : 0);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);   // ones' complement: carries back in at once
  }
  return ~sum & 0xFFFF;
}

TEST(Checksum, KnownValues) {
  struct Row {
    std::string data;
    uint32_t crc, adler, tcp;
  };
  const Row rows[] = {
      {"", 0u, 1u, 0xFFFFu},
      {"abc", 0x352441C2u, 0x024D0127u, 0x3B9Du},
      {"123456789", 0xCBF43926u, 0x091E01DEu, tcp_plain("123456789")},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(checksum::crc32(r.data.data(), r.data.size()), r.crc) << r.data;
    EXPECT_EQ(checksum::adler32(r.data.data(), r.data.size()), r.adler) << r.data;
    EXPECT_EQ(checksum::tcp(r.data.data(), r.data.size()), r.tcp) << r.data;
  }
}

TEST(Checksum, AgreeWithThePlainReferencesAtEveryLengthAndAlignment) {
  std::string big = pseudo_bytes(70000, 7);
  // Lengths around the eight-byte steps, the shortest input that is folded, its
  // 16- and 64-byte steps, the Adler chunk and odd tails, from
  // unaligned starts.
  for (size_t length : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 255u, 256u, 257u, 271u, 319u,
                        320u, 3854u, 3855u, 5552u, 5553u, 11104u, 65537u}) {
    for (size_t start : {0u, 1u, 3u}) {
      std::string s = big.substr(start, length);
      EXPECT_EQ(checksum::crc32(s.data(), s.size()), crc32_bitwise(s)) << length << "+" << start;
      EXPECT_EQ(checksum::adler32(s.data(), s.size()), adler32_plain(s)) << length << "+" << start;
      EXPECT_EQ(checksum::tcp(s.data(), s.size()), tcp_plain(s)) << length << "+" << start;
    }
  }
}

TEST(Checksum, LargestBytesPassEveryLimit) {
  // All 0xFF: Adler's b is as large as it gets and the TCP word sum passes 2^31.
  std::string ff(1u << 17, '\xFF');
  ff += std::string(40000, '\xFF');
  EXPECT_EQ(checksum::adler32(ff.data(), ff.size()), adler32_plain(ff));
  EXPECT_EQ(checksum::tcp(ff.data(), ff.size()), tcp_plain(ff));
  EXPECT_EQ(checksum::crc32(ff.data(), ff.size()), crc32_bitwise(ff));
}

TEST(Checksum, ContinuingAResultEqualsTheWhole) {
  std::string s = pseudo_bytes(10001, 3);
  for (size_t cut : {0u, 1u, 4999u, 10001u}) {
    uint32_t crc = checksum::crc32(s.data(), cut);
    EXPECT_EQ(checksum::crc32(s.data() + cut, s.size() - cut, crc), crc32_bitwise(s));
    uint32_t adler = checksum::adler32(s.data(), cut);
    EXPECT_EQ(checksum::adler32(s.data() + cut, s.size() - cut, adler), adler32_plain(s));
  }
}

TEST(ChecksumNative, IntegerMethodsAndRefusals) {
  check({
      {"checksum \"abc\" 'crc32", std::to_string(int32_t(0x352441C2u))},
      {"checksum \"123456789\" 'crc32", std::to_string(int32_t(0xCBF43926u))},
      {"checksum \"\" 'crc32", "0"},
      {"checksum \"abc\" 'adler32", std::to_string(0x024D0127)},
      {"checksum \"\" 'adler32", "1"},
      {"checksum \"abc\" 'tcp", std::to_string(0x3B9D)},
      {"checksum \"\" 'tcp", "65535"},
      // Method words are compared as words: letter case does not matter.
      {"checksum \"abc\" 'CRC32", std::to_string(int32_t(0x352441C2u))},
      // From the string's index; the text goes in as UTF-8.
      {"checksum next \"xabc\" 'crc32", std::to_string(int32_t(0x352441C2u))},
      {"checksum \"\u00e9\" 'adler32", std::to_string(adler32_plain("\xc3\xa9"))},
      {"checksum \"abc\" 'sha999", eval_error_text(err::script::INVALID_ARG)},
      {"checksum/with \"abc\" 'crc32 \"k\"", eval_error_text(err::script::INVALID_REFINE_ARG)},
      {"checksum/with \"abc\" 'tcp 5", eval_error_text(err::script::INVALID_REFINE_ARG)},
      {"checksum/with \"abc\" 'adler32 \"k\"", eval_error_text(err::script::INVALID_REFINE_ARG)},
      {"checksum \"abc\" 'hash", eval_error_text(err::script::INVALID_REFINE_ARG)},
      {"checksum/with \"abc\" 'hash \"key\"", eval_error_text(err::script::INVALID_REFINE_ARG)},
      {"checksum [1] 'crc32", eval_error_text(err::script::EXPECT_ARG)},
      // A table size asks for the hash method, which gives 0 after its notice.
      {"checksum/with \"abc\" 'hash 16", "0"},
      {"checksum/with \"abc\" 'md5 16", "0"},
      // A binary! is summed byte for byte, from its head.
      {"checksum #{616263} 'crc32", std::to_string(int32_t(0x352441C2u))},
      {"checksum next #{FF616263} 'adler32", std::to_string(0x024D0127)},
  });
}

// The digests and HMAC answer a binary! of the digest's bytes (published values;
// the key and data may be strings or binaries).
TEST(ChecksumNative, DigestsAreBinaries) {
  check({
      {"checksum \"abc\" 'md5", "#{900150983CD24FB0D6963F7D28E17F72}"},
      {"checksum #{} 'sha1", "#{DA39A3EE5E6B4B0D3255BFEF95601890AFD80709}"},
      {"enbase/base checksum \"abc\" 'sha256 16",
       "{BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD}"},
      {"copy/part checksum #{616263} 'sha512 8", "#{DDAF35A193617ABA}"},
      {"length? checksum \"abc\" 'sha384", "48"},
      {"checksum/with \"abc\" 'sha1 \"key\"", "#{4FD0B215276EF12F2B3E4C8ECAC2811498B656FC}"},
      {"checksum/with #{616263} 'sha1 #{6B6579}", "#{4FD0B215276EF12F2B3E4C8ECAC2811498B656FC}"},
  });
}

}  // namespace
}  // namespace zol
