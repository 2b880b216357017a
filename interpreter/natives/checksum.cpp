// The `checksum` native: turns its data and key into bytes, picks the method by
// its word and shapes what runtime/numeric/checksum.h and platform/digest.h compute
// into a value: an integer! for the sums, a binary! of the digest's bytes for the
// digests and HMAC.
#include <optional>
#include <string>

#include "interpreter/natives/natives.h"
#include "interpreter/natives/natives_internal.h"
#include "platform/digest.h"
#include "runtime/base/output.h"
#include "runtime/core/error.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/simple_io.h"
#include "runtime/core/symbol.h"
#include "runtime/core/words.h"
#include "runtime/datatypes/binary/binary.h"
#include "runtime/datatypes/integer.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/datatypes/url.h"
#include "runtime/datatypes/word.h"
#include "runtime/numeric/checksum.h"

namespace zol::natives {
namespace {

enum class Kind { TCP, CRC32, ADLER32, MD5, SHA1, SHA256, SHA384, SHA512, HASH, NONE };

Kind method_of(const Cell* word) {
  uint32_t s = symbol::resolve(word_cell::symbol(word));
  struct Row {
    const uint32_t& symbol;
    Kind kind;
  };
  const Row rows[] = {{words::tcp, Kind::TCP},       {words::crc32, Kind::CRC32},
                      {words::adler32, Kind::ADLER32}, {words::md5, Kind::MD5},
                      {words::sha1, Kind::SHA1},     {words::sha256, Kind::SHA256},
                      {words::sha384, Kind::SHA384}, {words::sha512, Kind::SHA512},
                      {words::hash_, Kind::HASH}};
  for (const Row& r : rows)
    if (symbol::resolve(r.symbol) == s) return r.kind;
  return Kind::NONE;
}

checksum::Method digest_method(Kind k) {
  switch (k) {
    case Kind::MD5: return checksum::Method::MD5;
    case Kind::SHA1: return checksum::Method::SHA1;
    case Kind::SHA256: return checksum::Method::SHA256;
    case Kind::SHA384: return checksum::Method::SHA384;
    default: return checksum::Method::SHA512;
  }
}

// The bytes of a key value from the head: a binary!'s, or those a string stands
// for.
std::string bytes_from_head(const Cell* value) {
  if (value->is(T_BINARY)) return binary::bytes_of(value, -1, false);
  return string::to_bytes(value);
}

// Hands the data's bytes to `take` in order without gathering them: a binary!'s
// from its head as they lie, the bytes a string stands for in pieces (those a file
// written from it holds), a file's contents as they are read.
void data_pieces(const Cell* value, const unicode::ByteTaker& take) {
  if (value->is(T_FILE)) return simple_io::read_pieces(value, take);
  if (value->is(T_STRING)) return unicode::byte_pieces(value, take);
  take(binary::head_bytes(value), size_t(binary::length(value)));
}

// The sums that continue over pieces; the TCP checksum, over 16-bit words, takes
// its bytes whole.
uint32_t plain_sum(const Cell* data, Kind kind) {
  if (kind == Kind::TCP) {
    std::string bytes;
    data_pieces(data, [&](const uint8_t* p, size_t n) { bytes.append(reinterpret_cast<const char*>(p), n); });
    return checksum::tcp(bytes.data(), bytes.size());
  }
  uint32_t sum = kind == Kind::CRC32 ? 0 : 1;
  data_pieces(data, [&](const uint8_t* p, size_t n) {
    sum = kind == Kind::CRC32 ? checksum::crc32(p, n, sum) : checksum::adler32(p, n, sum);
  });
  return sum;
}

Cell with_word() { return word::make_global(words::with); }

void set_binary_result(NativeCall call, const checksum::Digest& digest) {
  Cell result;
  binary::load(digest.bytes, uint32_t(digest.size), &result);
  call.result(result);
}

}  // namespace

void checksum_(NativeCall call) {
  Cell* data = call.arg(0);
  Cell* method = call.arg(1);
  if (!data->is(T_STRING) && !data->is(T_BINARY) && !data->is(T_FILE))
    fire(err::script::INVALID_ARG, data);
  Kind kind = method->is(T_WORD) ? method_of(method) : Kind::NONE;
  if (kind == Kind::NONE) fire(err::script::INVALID_ARG, method);
  Cell* spec = call.refinement_arg(CHECKSUM_WITH);
  bool plain = kind == Kind::CRC32 || kind == Kind::TCP || kind == Kind::ADLER32;
  if (spec && plain) {
    Cell name = with_word();
    fire(err::script::INVALID_REFINE_ARG, &name, spec);
  }
  if (kind == Kind::HASH && !(spec && spec->is(T_INTEGER))) {
    Cell name = with_word();
    fire(err::script::INVALID_REFINE_ARG, &name, spec ? spec : method);
  }
  Cell result;
  if (spec && spec->is(T_INTEGER)) {
    // A table size asks for the hash method, which has no algorithm yet.
    static const char NOTICE[] = "** /hash support not yet implemented; algorithm TBD.\n";
    output::write(NOTICE, sizeof NOTICE - 1);
    output::flush();
    integer::make_at(&result, 0);
  } else if (plain) {
    integer::make_at(&result, static_cast<int32_t>(plain_sum(data, kind)));
  } else {
    if (const char* missing = checksum::digest_missing_library())
      file::fire_missing_library(missing);
    checksum::Method m = digest_method(kind);
    std::string key = spec ? bytes_from_head(spec) : std::string();
    std::optional<checksum::DigestStream> stream;
    if (spec) stream.emplace(m, key.data(), key.size());
    else stream.emplace(m);
    data_pieces(data, [&](const uint8_t* p, size_t n) { stream->add(p, n); });
    set_binary_result(call, stream->finish());
    return;
  }
  call.result(result);
}

}  // namespace zol::natives
