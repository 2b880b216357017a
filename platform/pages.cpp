// Page-granular memory for the memory manager's frames, and the argument vector.
//
// A block large enough to hold a huge page asks the kernel for transparent huge
// pages: one fault (and one TLB entry) per 2 MB instead of 512. The kernel only
// gives one to an aligned 2 MB stretch, so such a block is mapped that much larger
// and trimmed to start on a 2 MB boundary. Where the system offers huge pages to no
// one ('never') or the caller turned them off, blocks are mapped as before.
//
// The blocks are counted as they are mapped and given back, so that a test can see
// a runtime give back all it took, and may be held under a limit of their own: a
// stand-in for an address-space limit where none can be set (a sanitizer's shadow
// memory reserves terabytes of address space), refused as the kernel would refuse.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace zol::platform {

namespace {

bool huge_pages_wanted = true;

// The bytes of the blocks allocate_pages handed out and free_pages has not taken
// back; the limit on them (0: none) and the requests it refused.
size_t mapped_bytes = 0;
size_t mapped_limit = 0;
uint64_t refusals = 0;

// Whether `more` bytes may be mapped beside those mapped now; a refusal is counted.
bool within_limit(size_t more) {
  if (mapped_limit == 0 || (more <= mapped_limit && mapped_bytes <= mapped_limit - more)) return true;
  refusals++;
  return false;
}

// Whether the kernel gives huge pages to a mapping that asks: its setting is
// "always [madvise] never", the chosen one in brackets. Read once.
bool system_offers_huge_pages() {
  static const bool offered = [] {
    int fd = open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[128] = {};
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    return n > 0 && std::strstr(text, "[never]") == nullptr;
  }();
  return offered;
}

bool asks_huge_pages(size_t bytes) {
  return bytes >= HUGE_PAGE_SIZE && huge_pages_wanted && system_offers_huge_pages();
}

void* map_pages(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// A block of `bytes` whose start lies on a huge-page boundary, marked for huge
// pages: the slack mapped around it goes back at once.
void* map_huge_pages(size_t bytes) {
  size_t slack = HUGE_PAGE_SIZE - PAGE_SIZE;
  auto* wide = static_cast<uint8_t*>(map_pages(bytes + slack));
  if (!wide) return nullptr;
  uintptr_t start = (uintptr_t(wide) + HUGE_PAGE_SIZE - 1) & ~uintptr_t(HUGE_PAGE_SIZE - 1);
  auto* p = reinterpret_cast<uint8_t*>(start);
  if (p > wide) munmap(wide, size_t(p - wide));
  if (wide + bytes + slack > p + bytes) munmap(p + bytes, size_t(wide + bytes + slack - (p + bytes)));
  madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

// A block of `bytes`, not counted.
void* map_block(size_t bytes, PageFill fill, HugePages huge) {
  if (huge == HugePages::WHEN_LARGE && asks_huge_pages(bytes)) {
    // The aligned block maps 2 MB more than it keeps: near an address-space limit
    // that may be refused where the block itself fits, so a refusal falls back.
    void* p = map_huge_pages(bytes);
    if (p) {
      if (fill == PageFill::AT_ONCE) fill_pages(p, bytes);
      return p;
    }
  }
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | (fill == PageFill::AT_ONCE ? MAP_POPULATE : 0);
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// Moves or grows a block's pages; nullptr when the kernel refuses.
void* remap_block(void* address, size_t old_bytes, size_t new_bytes, bool move) {
  if (!move) {
    void* p = mremap(address, old_bytes, new_bytes, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return nullptr;
    // A block that grew past a huge page asks as a fresh one of its size would.
    if (old_bytes < HUGE_PAGE_SIZE && asks_huge_pages(new_bytes)) madvise(p, new_bytes, MADV_HUGEPAGE);
    return p;
  }
  // A fresh mapping reserves the new place; MREMAP_FIXED replaces it with the pages.
  void* fresh = map_block(new_bytes, PageFill::ON_TOUCH, HugePages::WHEN_LARGE);
  if (!fresh) return nullptr;
  void* p = mremap(address, old_bytes, new_bytes, MREMAP_MAYMOVE | MREMAP_FIXED, fresh);
  if (p != MAP_FAILED) return p;
  munmap(fresh, new_bytes);
  return nullptr;
}

}  // namespace

void want_huge_pages(bool wanted) { huge_pages_wanted = wanted; }

void* allocate_pages(size_t bytes, PageFill fill, HugePages huge) {
  if (!within_limit(bytes)) return nullptr;
  void* p = map_block(bytes, fill, huge);
  if (p) mapped_bytes += bytes;
  return p;
}

bool free_pages(void* address, size_t bytes) {
  if (munmap(address, bytes) != 0) return false;
  mapped_bytes -= std::min(bytes, mapped_bytes);
  return true;
}

void* resize_pages(void* address, size_t old_bytes, size_t new_bytes, bool move) {
  if (new_bytes > old_bytes && !within_limit(new_bytes - old_bytes)) return nullptr;
  void* p = remap_block(address, old_bytes, new_bytes, move);
  if (p) mapped_bytes = mapped_bytes - std::min(old_bytes, mapped_bytes) + new_bytes;
  return p;
}

size_t pages_mapped() { return mapped_bytes; }

void limit_pages(size_t bytes) { mapped_limit = bytes; }

size_t pages_limit() { return mapped_limit; }

uint64_t pages_refused() { return refusals; }

void discard_pages(void* address, size_t bytes) {
  if (bytes) madvise(address, bytes, MADV_DONTNEED);
}

void fill_pages(void* address, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  // The system takes only a page-aligned start: a buffer's data begins after its
  // header, so the start goes down to its page, which lies in the same mapping.
  uintptr_t from = reinterpret_cast<uintptr_t>(address);
  uintptr_t start = from & ~uintptr_t(PAGE_SIZE - 1);
  if (bytes) madvise(reinterpret_cast<void*>(start), bytes + (from - start), MADV_POPULATE_WRITE);
#else
  (void)address, (void)bytes;
#endif
}

namespace {
int saved_argc = 0;
char** saved_argv = nullptr;
}  // namespace

void init_argv(int argc, char** argv) {
  saved_argc = argc;
  saved_argv = argv;
}
int arg_count() { return saved_argc; }
char** arg_vector() { return saved_argv; }

}  // namespace zol::platform
