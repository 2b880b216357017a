// The digests through libcrypto, and HMAC built on them (see digest.h). HMAC is
// ours rather than libcrypto's so that a key longer than the block is digested
// with the same digest the caller chose, in one place that the tests can follow.
#include "platform/digest.h"

#include <openssl/evp.h>

#include <cstring>
#include <new>

#include "platform/shared_library.h"

namespace zol::checksum {
namespace {

#define CRYPTO_FUNCTIONS(F)                                                                   \
  F(EVP_md5) F(EVP_sha1) F(EVP_sha256) F(EVP_sha384) F(EVP_sha512) F(EVP_MD_CTX_new)          \
  F(EVP_MD_CTX_free) F(EVP_DigestInit_ex) F(EVP_DigestUpdate) F(EVP_DigestFinal_ex)

struct Crypto {
  CRYPTO_FUNCTIONS(ZOL_LIBRARY_FUNCTION)
};

const Crypto* crypto_library() {
  return platform::load_library<Crypto>(ZOL_SONAME_CRYPTO, [](platform::Binder& bind, Crypto& t) {
    CRYPTO_FUNCTIONS(ZOL_BIND_FUNCTION)
  });
}

const EVP_MD* algorithm(const Crypto& c, Method method) {
  switch (method) {
    case Method::MD5: return c.EVP_md5();
    case Method::SHA1: return c.EVP_sha1();
    case Method::SHA256: return c.EVP_sha256();
    case Method::SHA384: return c.EVP_sha384();
    case Method::SHA512: return c.EVP_sha512();
    default: return nullptr;
  }
}

// Bytes the digest works on per compression step: the HMAC key block.
size_t block_size(Method method) {
  return method == Method::SHA384 || method == Method::SHA512 ? 128 : 64;
}

// A failed step of a digest the library offers means it has no memory left: the
// same end as any other failed allocation.
void check(bool ok) {
  if (!ok) throw std::bad_alloc();
}

}  // namespace

const char* digest_missing_library() { return crypto_library() ? nullptr : ZOL_SONAME_CRYPTO; }

size_t digest_size(Method method) {
  switch (method) {
    case Method::MD5: return 16;
    case Method::SHA1: return 20;
    case Method::SHA256: return 32;
    case Method::SHA384: return 48;
    case Method::SHA512: return 64;
    default: return 0;
  }
}

Digest digest(const void* data, size_t length, Method method) {
  DigestStream stream(method);
  stream.add(data, length);
  return stream.finish();
}

Digest hmac(const void* data, size_t length, const void* key, size_t key_length, Method method) {
  DigestStream stream(method, key, key_length);
  stream.add(data, length);
  return stream.finish();
}

DigestStream::DigestStream(Method method) : method_(method) {
  const Crypto* c = crypto_library();
  const EVP_MD* md = c ? algorithm(*c, method) : nullptr;
  if (!md) return;
  auto* context = c->EVP_MD_CTX_new();
  bool ready = context && c->EVP_DigestInit_ex(context, md, nullptr) == 1;
  if (!ready) c->EVP_MD_CTX_free(context);
  check(ready);
  context_ = context;
}

DigestStream::DigestStream(Method method, const void* key, size_t key_length)
    : DigestStream(method) {
  if (!context_) return;
  keyed_ = true;
  size_t block = block_size(method);
  uint8_t inner_pad[128] = {};
  Digest short_key{};
  if (key_length > block) {
    short_key = checksum::digest(key, key_length, method);
    key = short_key.bytes;
    key_length = short_key.size;
  }
  if (key_length) std::memcpy(inner_pad, key, key_length);
  std::memcpy(outer_pad_, inner_pad, block);
  for (size_t i = 0; i < block; i++) {
    inner_pad[i] ^= 0x36;
    outer_pad_[i] ^= 0x5C;
  }
  add(inner_pad, block);
}

DigestStream::~DigestStream() {
  if (context_) crypto_library()->EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
}

void DigestStream::add(const void* data, size_t length) {
  if (context_ && length)
    check(crypto_library()->EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, length) == 1);
}

Digest DigestStream::finish() {
  Digest d{};
  if (!context_) return d;
  unsigned int size = 0;
  check(crypto_library()->EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), d.bytes, &size) == 1);
  d.size = size;
  if (!keyed_) return d;
  DigestStream outer(method_);
  outer.add(outer_pad_, block_size(method_));
  outer.add(d.bytes, d.size);
  return outer.finish();
}

}  // namespace zol::checksum
