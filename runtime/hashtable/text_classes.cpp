// Numbering the distinct texts of one operation (TextClasses, hashtable.h).
//
// The buckets are an array of 8-byte words, the hash beside the class's number,
// probed linearly and kept at most half full; the classes are a dense array in the
// order first met. A text met again costs one bucket and one class entry,
// both in memory the operation owns, and its own characters (read for its hash,
// or its kept hash from its buffer).
#include "runtime/hashtable/hashtable.h"

#include "runtime/cell/compare_ops.h"
#include "runtime/cell/raise.h"
#include "runtime/hashtable/hashtable_internal.h"

namespace zol::hashtable {

using namespace detail;

namespace {

// The first eight bytes of a text, zeros past its end.
uint64_t head_of(const text_search::Units& text) {
  size_t bytes = size_t(text.length) * text.unit;
  if (bytes >= 8) return load8(text.at);
  uint64_t head = 0;
  std::memcpy(&head, text.at, bytes);
  return head;
}

}  // namespace

void TextClasses::grow() {
  size_t count = bucket_count_ ? bucket_count_ * 2 : 64;
  if (count > (size_t(1) << 31)) fire(err::internal::NO_MEMORY);
  const uint64_t* old = buckets_;
  bucket_series_ = new_buckets(int32_t(count));
  static_assert(sizeof(Bucket) == sizeof(uint64_t));
  buckets_ = reinterpret_cast<uint64_t*>(memory::buffer_of(bucket_series_)->raw_data());
  for (size_t b = 0; b < bucket_count_; b++) {
    uint64_t held = old[b];
    if (!held) continue;
    size_t i = size_t(held >> 32) & (count - 1);
    while (buckets_[i]) i = (i + 1) & (count - 1);
    buckets_[i] = held;
  }
  bucket_count_ = count;
}

int32_t TextClasses::classify(const Cell* text) {
  if (classes_.size() * 2 >= bucket_count_) grow();
  TextKey key = text_key(text);
  const text_search::Units& units = key.text;
  uint32_t hash = key.hash;
  uint64_t head = head_of(units);
  size_t bytes = size_t(units.length) * units.unit;
  int op = op_ ? C_STRICT_EQUAL : C_EQUAL;
  size_t mask = bucket_count_ - 1;
  size_t i = hash & mask;
  for (; buckets_[i]; i = (i + 1) & mask) {
    uint64_t held = buckets_[i];
    if (uint32_t(held >> 32) != hash) continue;
    int32_t number = int32_t(uint32_t(held)) - 1;
    const Class& c = classes_[size_t(number)];
    if (c.length != units.length) continue;
    // Equal bytes decide a hit; for a 1-byte text of up to eight characters the
    // class's own head holds all of them.
    if (c.unit == units.unit && c.head == head &&
        (bytes <= 8 || equal_bytes(c.at + 8, units.at + 8, bytes - 8)))
      return number;
    if (same_unlike_bytes({c.at, c.unit, c.length}, units, op)) return number;
  }
  int32_t number = count();
  classes_.push_back({head, units.at, units.length, units.unit});
  buckets_[i] = uint64_t(hash) << 32 | uint32_t(number + 1);
  return number;
}

}  // namespace zol::hashtable
