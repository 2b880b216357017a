// The digests and HMAC through libcrypto, opened on first use: published vectors,
// and the HMAC key at the block's edges.
#include "platform/digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support.h"

namespace zol {
namespace {

using checksum::Method;
using test::pseudo_bytes;

// Writes each of the first d.size bytes as two lowercase hex digits, so a 16-byte MD5 digest
// becomes a 32-character string that can be compared with the vectors as text.
std::string hex(const checksum::Digest& d) {
  std::string out;
  // Two digits plus the terminator that snprintf always writes.
  char two[3];
  for (size_t i = 0; i < d.size; i++) {
    std::snprintf(two, sizeof two, "%02x", d.bytes[i]);
    out += two;
  }
  return out;
}

TEST(Digest, StandardVectors) {
  struct Row {
    Method method;
    size_t size;
    const char* abc;
  };
  const Row rows[] = {
      {Method::MD5, 16, "900150983cd24fb0d6963f7d28e17f72"},
      {Method::SHA1, 20, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {Method::SHA256, 32, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {Method::SHA384, 48,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {Method::SHA512, 64,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feeb"
       "bd454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const Row& r : rows) {
    // The size reported for a method must agree with the size of the digest it actually produces.
    EXPECT_EQ(checksum::digest_size(r.method), r.size);
    checksum::Digest d = checksum::digest("abc", 3, r.method);
    EXPECT_EQ(d.size, r.size);
    EXPECT_EQ(hex(d), r.abc);
  }
  // Zero-length input must still give a full digest.
  EXPECT_EQ(hex(checksum::digest("", 0, Method::SHA256)),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // TCP and CRC32 are methods without a digest: size 0 from digest_size, digest and hmac alike,
  // whatever the key.
  for (Method m : {Method::TCP, Method::CRC32}) {
    EXPECT_EQ(checksum::digest_size(m), 0u);
    EXPECT_EQ(checksum::digest("abc", 3, m).size, 0u);
    EXPECT_EQ(checksum::hmac("abc", 3, "k", 1, m).size, 0u);
  }
}

TEST(Digest, HmacVectors) {
  const std::string jefe = "Jefe", question = "what do ya want for nothing?";
  // The key length is given explicitly as 4, which equals jefe.size().
  EXPECT_EQ(hex(checksum::hmac(question.data(), question.size(), jefe.data(), 4, Method::MD5)),
            "750c783e6ab0b503eaa86e310a5db738");
  EXPECT_EQ(hex(checksum::hmac(question.data(), question.size(), jefe.data(), 4, Method::SHA256)),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hex(checksum::hmac(question.data(), question.size(), jefe.data(), 4, Method::SHA512)),
            "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d03"
            "4f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737");
  // An empty key and empty data.
  EXPECT_EQ(hex(checksum::hmac("", 0, "", 0, Method::SHA256)),
            "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
  // SHA1 has a 64-byte block, like SHA256, but a 20-byte output.
  EXPECT_EQ(hex(checksum::hmac("", 0, "", 0, Method::SHA1)),
            "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
  // A key longer than the block is digested first.
  const std::string long_key(131, '\xAA');
  const std::string text = "Test Using Larger Than Block-Size Key - Hash Key First";
  // The 131 bytes of 0xAA exceed SHA256's 64-byte block, so this exercises the path where the key
  // is digested first.
  EXPECT_EQ(hex(checksum::hmac(text.data(), text.size(), long_key.data(), long_key.size(),
                               Method::SHA256)),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(Digest, AKeyOfExactlyTheBlockIsUsedAsItIsAndOneByteMoreIsDigested) {
  struct Row {
    Method method;
    size_t block;
  };
  for (Row r : {Row{Method::SHA1, 64}, Row{Method::SHA256, 64}, Row{Method::SHA384, 128},
                Row{Method::SHA512, 128}}) {
    // The two keys straddle the block length: exact has block bytes, longer has block+1.
    std::string exact = pseudo_bytes(r.block, 1), longer = pseudo_bytes(r.block + 1, 1);
    checksum::Digest d_exact = checksum::digest(exact.data(), exact.size(), r.method);
    checksum::Digest d_longer = checksum::digest(longer.data(), longer.size(), r.method);
    // Fixes the data and the method so that only the key varies between the MACs compared.
    auto mac = [&](const void* key, size_t n) {
      return hex(checksum::hmac("data", 4, key, n, r.method));
    };
    // A key of exactly the block length is used as it is, so keying with its digest must give a
    // different MAC.
    EXPECT_NE(mac(exact.data(), exact.size()), mac(d_exact.bytes, d_exact.size));
    // One byte past the block, the key is replaced by its digest, so both MACs match.
    EXPECT_EQ(mac(longer.data(), longer.size()), mac(d_longer.bytes, d_longer.size));
    // A shorter key is padded with zeros: the same key with zeros added gives the same MAC.
    std::string padded = "key" + std::string(r.block - 3, '\0');
    // For SHA256, padded is "key" plus 61 zero bytes, 64 in all: the zeros HMAC would add to "key"
    // anyway.
    EXPECT_EQ(mac("key", 3), mac(padded.data(), padded.size()));
  }
}

}  // namespace
}  // namespace zol
