// Page blocks for the memory manager: resizing keeps the contents, a resize asked
// to move leaves nothing mapped at the old place, a large block that asks for
// huge pages starts where one can begin, and the blocks are counted and may be
// held under a limit.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace zol {
namespace {

constexpr size_t PAGE = platform::PAGE_SIZE;

uint8_t byte_at(size_t i) { return uint8_t(i * 13 + 5); }

void write_pattern(void* block, size_t bytes) {
  auto* p = static_cast<uint8_t*>(block);
  for (size_t i = 0; i < bytes; i++) p[i] = byte_at(i);
}

// How many bytes from the start hold the pattern (stops at the first other byte).
size_t pattern_length(const void* block, size_t bytes) {
  auto* p = static_cast<const uint8_t*>(block);
  size_t i = 0;
  while (i < bytes && p[i] == byte_at(i)) i++;
  return i;
}

// msync fails with ENOMEM on a range with no mapping.
bool mapped(const void* address) {
  auto* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~uintptr_t(PAGE - 1));
  return msync(page, PAGE, MS_ASYNC) == 0 || errno != ENOMEM;
}

TEST(PlatformPages, ResizingKeepsTheContentsAndMovingLeavesTheOldPlaceUnmapped) {
  struct Case { const char* what; size_t from_pages, to_pages; bool move; };
  const Case cases[] = {
      {"grown where the kernel likes", 3, 700, false},
      {"grown to a fresh place", 3, 700, true},
      {"shrunk to a fresh place", 600, 2, true},
  };
  for (const Case& c : cases) {
    size_t from = c.from_pages * PAGE, to = c.to_pages * PAGE;
    void* block = platform::allocate_pages(from);
    ASSERT_NE(block, nullptr) << c.what;
    write_pattern(block, from);
    void* resized = platform::resize_pages(block, from, to, c.move);
    ASSERT_NE(resized, nullptr) << c.what;
    EXPECT_EQ(pattern_length(resized, to), std::min(from, to)) << c.what;
    static_cast<uint8_t*>(resized)[to - 1] = 1;   // the whole new size is writable
    if (c.move) {
      EXPECT_NE(resized, block) << c.what;
      EXPECT_FALSE(mapped(block)) << c.what << ": a pointer kept into the old place faults";
    }
    EXPECT_TRUE(platform::free_pages(resized, to)) << c.what;
  }
}

// The system's huge-page setting, read as the platform layer reads it.
bool huge_pages_offered() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string setting((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return !setting.empty() && setting.find("[never]") == std::string::npos;
}

TEST(PlatformPages, LargeBlocksThatAskForHugePagesStartOnAHugePage) {
  constexpr size_t HUGE = platform::HUGE_PAGE_SIZE;
  struct Case {
    const char* what;
    size_t bytes;
    platform::PageFill fill;
    platform::HugePages huge;
    bool wanted;    // want_huge_pages
    bool aligned;   // on a huge-page boundary where the system offers them
  };
  using platform::HugePages, platform::PageFill;
  const Case cases[] = {
      {"a frame's size", HUGE + PAGE, PageFill::ON_TOUCH, HugePages::WHEN_LARGE, true, true},
      {"filled at once", 3 * HUGE, PageFill::AT_ONCE, HugePages::WHEN_LARGE, true, true},
      {"too small for one", HUGE - PAGE, PageFill::ON_TOUCH, HugePages::WHEN_LARGE, true, false},
      {"a stack's block", 2 * HUGE, PageFill::ON_TOUCH, HugePages::NO, true, false},
      {"turned off", 2 * HUGE, PageFill::ON_TOUCH, HugePages::WHEN_LARGE, false, false},
  };
  bool offered = huge_pages_offered();
  for (const Case& c : cases) {
    platform::want_huge_pages(c.wanted);
    void* block = platform::allocate_pages(c.bytes, c.fill, c.huge);
    platform::want_huge_pages(true);
    ASSERT_NE(block, nullptr) << c.what;
    if (c.aligned && offered)
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % HUGE, 0u) << c.what;
    write_pattern(block, c.bytes);   // the whole block is there and writable
    EXPECT_EQ(pattern_length(block, c.bytes), c.bytes) << c.what;
    EXPECT_TRUE(platform::free_pages(block, c.bytes)) << c.what;
    EXPECT_FALSE(mapped(block)) << c.what << ": nothing of it is left mapped";
  }
}

// The count follows every block handed out, resized (moved or not) and given back;
// under a limit a request past it is refused and counted, a refused resize leaves
// the block as it was, and what the limit refuses it takes again once blocks are
// given back. Counted from what the runtime of the test program holds.
TEST(PlatformPages, BlocksAreCountedAndHeldUnderTheLimit) {
  struct LimitOff {
    ~LimitOff() { platform::limit_pages(0); }
  } limit_off;
  const size_t base = platform::pages_mapped();
  const uint64_t refused = platform::pages_refused();
  auto held = [&] { return (platform::pages_mapped() - base) / PAGE; };

  void* a = platform::allocate_pages(3 * PAGE);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(held(), 3u);
  a = platform::resize_pages(a, 3 * PAGE, 700 * PAGE, false);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(held(), 700u) << "grown where the kernel likes";
  a = platform::resize_pages(a, 700 * PAGE, 5 * PAGE, true);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(held(), 5u) << "shrunk to a fresh place: the reserving mapping is not counted twice";
  write_pattern(a, 5 * PAGE);

  platform::limit_pages(base + 10 * PAGE);
  EXPECT_EQ(platform::allocate_pages(6 * PAGE), nullptr) << "5 held and 6 asked pass 10";
  EXPECT_EQ(platform::resize_pages(a, 5 * PAGE, 11 * PAGE, false), nullptr);
  EXPECT_EQ(platform::resize_pages(a, 5 * PAGE, 11 * PAGE, true), nullptr);
  EXPECT_EQ(platform::pages_refused(), refused + 3);
  EXPECT_EQ(held(), 5u);
  EXPECT_EQ(pattern_length(a, 5 * PAGE), 5 * PAGE) << "a refused resize leaves the block in place";

  void* b = platform::allocate_pages(5 * PAGE);
  ASSERT_NE(b, nullptr) << "up to the limit itself";
  EXPECT_EQ(held(), 10u);
  EXPECT_TRUE(platform::free_pages(a, 5 * PAGE));
  a = platform::resize_pages(b, 5 * PAGE, 10 * PAGE, false);
  ASSERT_NE(a, nullptr) << "the pages given back make room again";
  EXPECT_EQ(held(), 10u);

  platform::limit_pages(0);
  b = platform::allocate_pages(20 * PAGE);
  ASSERT_NE(b, nullptr) << "no limit";
  EXPECT_TRUE(platform::free_pages(a, 10 * PAGE));
  EXPECT_TRUE(platform::free_pages(b, 20 * PAGE));
  EXPECT_EQ(platform::pages_mapped(), base);
  EXPECT_EQ(platform::pages_refused(), refused + 3);
}

}  // namespace
}  // namespace zol
