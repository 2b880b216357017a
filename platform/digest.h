// The digests MD5, SHA-1 and SHA-2 through libcrypto, opened on first use
// (shared_library.h), and HMAC built here on top of them. Nothing here knows cells
// or raises: the `checksum` native shapes the results and reports a missing
// library.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/numeric/checksum.h"

namespace zol::checksum {

constexpr size_t MAX_DIGEST = 64;

// A digest: its bytes are the first `size`; size 0 when the method has no digest.
struct Digest {
  uint8_t bytes[MAX_DIGEST];
  size_t size;
};

// 16, 20, 32, 48 or 64 for the digests, 0 for any other method.
size_t digest_size(Method method);
// True for the five methods that have a digest (and so an HMAC).
inline bool has_digest(Method method) { return digest_size(method) != 0; }

// The file name of libcrypto when it cannot be opened, else null (the first call
// opens it). The digests of a missing library have size 0.
const char* digest_missing_library();

// The digest of the bytes; size 0 when the method has none.
Digest digest(const void* data, size_t length, Method method);
// HMAC of RFC 2104 with the method's digest; size 0 when the method has none.
Digest hmac(const void* data, size_t length, const void* key, size_t key_length, Method method);

// A digest or HMAC fed its bytes in pieces, so that a file or a long text goes
// through without being gathered in one place: add the pieces in order, then
// finish once. Its digest has size 0 when the method has none or the library is
// missing.
class DigestStream {
 public:
  explicit DigestStream(Method method);
  // HMAC with the key.
  DigestStream(Method method, const void* key, size_t key_length);
  ~DigestStream();
  DigestStream(const DigestStream&) = delete;
  DigestStream& operator=(const DigestStream&) = delete;
  void add(const void* data, size_t length);
  Digest finish();

 private:
  Method method_;
  void* context_ = nullptr;    // libcrypto's context, null when there is no digest
  uint8_t outer_pad_[128] = {};  // HMAC's outer key block
  bool keyed_ = false;
};

}  // namespace zol::checksum
