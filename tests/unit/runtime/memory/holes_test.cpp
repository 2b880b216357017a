// Holes: the dead space a cycle leaves in front of a pinned buffer, which
// allocation takes from before it looks further. Where a series is carved from a
// hole, the filler left behind it, the sizes a hole refuses, the holes too small to
// list, the poisoning of what is left, and the list forgotten.
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/base/asan.h"
#include "runtime/memory/memory.h"
#include "support.h"

namespace zol {
namespace {

// Holds the collector off, and starts and ends with no hole listed.
class Holes : public ::testing::Test {
 protected:
  void SetUp() override {
    memory::collection.held++;
    memory::forget_holes();
  }
  void TearDown() override {
    memory::forget_holes();
    memory::collection.held--;
  }
};

struct Span {
  uint8_t* from;
  uint8_t* to;
  bool holds(const void* p) const { return p >= from && p < to; }
};

// A hole of `bytes` (headers and data) where a dead series stood: its space made a
// filler and listed, as a cycle does in front of a pinned buffer.
Span make_hole(size_t bytes) {
  NodeRef n = memory::alloc_bytes(int64_t(bytes - BUFFER_OVERHEAD));
  auto* b = memory::buffer_of(n);
  Span hole{reinterpret_cast<uint8_t*>(b), reinterpret_cast<uint8_t*>(b) + BUFFER_OVERHEAD + b->size};
  memory::free_node(n);
  memory::add_hole(hole.from, hole.to);
  return hole;
}

// A byte series of `bytes` (header and data), made where the current frame has no
// room: holes, then the other frames, then a new one.
SeriesBuffer* made_elsewhere(size_t bytes) {
  memory::root.series_current = nullptr;
  return memory::buffer_of(memory::alloc_bytes(int64_t(bytes - BUFFER_OVERHEAD)));
}

// Every frame is walkable from its start to its top.
void expect_frames_walk() {
  for (SeriesFrame* f = memory::root.series_head; f; f = f->next) {
    uint8_t* p = f->data();
    while (p < f->top) p += BUFFER_OVERHEAD + reinterpret_cast<SeriesBuffer*>(p)->size;
    ASSERT_EQ(p, f->top);
  }
}

constexpr size_t HOLE = BUFFER_OVERHEAD + 16 * 40;   // 664 bytes

// Series are carved one after another from the hole's start; what is left is a
// dead filler, walkable and poisoned, until a series takes the last byte. A size
// that would leave 8 or 16 bytes (no room for a filler's header) or that is larger
// than what is left goes elsewhere, and the hole keeps its room for a later one.
// (Series take 24 + 16k bytes, so what is left alternates between 8 and 0 modulo 16.)
TEST_F(Holes, SeriesAreCarvedFromAHoleAndLeaveAFillerBehind) {
  struct Step {
    const char* what;
    size_t bytes;
    bool in_hole;
  };
  const Step steps[] = {
      {"its start", BUFFER_OVERHEAD + 16 * 10, true},   // 480 left
      {"leaving 8 bytes", BUFFER_OVERHEAD + 16 * 28, false},
      {"larger than what is left", HOLE, false},
      {"the next", BUFFER_OVERHEAD + 16 * 5, true},     // 376 left
      {"leaving 16 bytes", BUFFER_OVERHEAD + 16 * 21, false},
      {"all that is left", BUFFER_OVERHEAD + 16 * 22, true},
  };
  Span hole = make_hole(HOLE);
  EXPECT_EQ(memory::room_in_holes(), HOLE);
  uint8_t* next = hole.from;
  uint64_t reused = memory::figures.holes_reused;
  for (const Step& s : steps) {
    size_t room = memory::room_in_holes();
    SeriesBuffer* b = made_elsewhere(s.bytes);
    auto* at = reinterpret_cast<uint8_t*>(b);
    EXPECT_EQ(hole.holds(at), s.in_hole) << s.what;
    if (s.in_hole) {
      EXPECT_EQ(at, next) << s.what;
      next += BUFFER_OVERHEAD + b->size;
      EXPECT_EQ(memory::room_in_holes(), room - (BUFFER_OVERHEAD + b->size)) << s.what;
      reused++;
    }
    if (next < hole.to) {
      auto* filler = reinterpret_cast<const SeriesBuffer*>(next);
      EXPECT_EQ(filler->flags & FLAG_IN_USE, 0u) << s.what;
      EXPECT_EQ(next + BUFFER_OVERHEAD + filler->size, hole.to) << s.what << ": the filler ends the hole";
#if defined(ZOL_ASAN)
      if (filler->size) EXPECT_TRUE(__asan_address_is_poisoned(next + BUFFER_OVERHEAD)) << s.what;
      EXPECT_FALSE(__asan_address_is_poisoned(at)) << s.what;
#endif
    }
    expect_frames_walk();
  }
  EXPECT_EQ(next, hole.to) << "the hole is used to its last byte";
  EXPECT_EQ(memory::room_in_holes(), 0u);
  EXPECT_EQ(memory::figures.holes_reused, reused);
}

// A hole smaller than MIN_HOLE stays a filler, unlisted, and so does what is left
// of one once it is smaller; the listed ones are forgotten (a cycle's compaction
// walks them as dead space again).
TEST_F(Holes, SmallHolesAreNotListedAndTheListIsForgotten) {
  Span small = make_hole(memory::MIN_HOLE - 16 - 8);
  EXPECT_EQ(memory::room_in_holes(), 0u);
  EXPECT_FALSE(small.holds(made_elsewhere(BUFFER_OVERHEAD + 16)));
  Span used = make_hole(HOLE);
  EXPECT_TRUE(used.holds(made_elsewhere(BUFFER_OVERHEAD + 16 * 26)));   // 224 bytes left
  EXPECT_EQ(memory::room_in_holes(), 0u) << "what is left is too small to list";
  EXPECT_FALSE(used.holds(made_elsewhere(BUFFER_OVERHEAD + 16)));
  Span hole = make_hole(HOLE);
  memory::forget_holes();
  EXPECT_EQ(memory::room_in_holes(), 0u);
  EXPECT_FALSE(hole.holds(made_elsewhere(BUFFER_OVERHEAD + 16)));
  expect_frames_walk();
}

// Allocation after a cycle takes the first listed hole without searching when the
// request fits it, and searches the later ones only when it does not: every
// request lands in the first hole, in order, that fits it, and one that fits none
// goes to a frame.
TEST_F(Holes, EachRequestTakesTheFirstHoleThatFitsIt) {
  struct Step {
    const char* what;
    size_t bytes;
    int hole;   // index into the holes made, -1 for none
  };
  const Step steps[] = {
      {"small, the first", BUFFER_OVERHEAD + 16 * 4, 0},     // 552 left in the first
      {"fits the second only", BUFFER_OVERHEAD + 16 * 40, 1},  // 200 left, not listed
      {"small again, the first", BUFFER_OVERHEAD + 16 * 4, 0},
      {"fits the third only", BUFFER_OVERHEAD + 16 * 60, 2},
      {"fits none", BUFFER_OVERHEAD + 16 * 90, -1},
      {"the first once more", BUFFER_OVERHEAD + 16 * 4, 0},
  };
  const Span holes[] = {make_hole(HOLE), make_hole(HOLE + 16 * 12), make_hole(HOLE + 16 * 30)};
  for (const Step& s : steps) {
    auto* at = reinterpret_cast<uint8_t*>(made_elsewhere(s.bytes));
    for (int i = 0; i < 3; i++) EXPECT_EQ(holes[i].holds(at), i == s.hole) << s.what << ", hole " << i;
    expect_frames_walk();
  }
}

}  // namespace
}  // namespace zol
