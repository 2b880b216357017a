// Page-granular memory for the memory manager's frames, and the argument vector.
//
// Blocks ask for no transparent huge pages. A huge page is one fault and one TLB
// entry per 2 MB instead of 512, but on the virtual machines we run on the host
// takes back free 2 MB blocks (free page reporting), and a huge page is such a
// block: the first touch of one that was handed back costs the host's faults as
// well, 0.45 to 0.6 GB/s where small pages come at 2.4 to 3.5 GB/s (they are
// taken from the small free blocks, which the host never takes back). Only a huge
// page freed a moment before comes faster. bench/recase.sh spent a third of its
// time in the kernel clearing fresh huge pages; without them its kernel time
// fell from 0.44 to 0.12 s. Reading 100 MB into lines got faster too, marking a
// million strings 25 times did not change, and the smaller reads and blocks lose
// up to 10 ms only when the huge pages they took were still warm. Where the system
// gives huge pages unasked ('always'), its setting holds.
#include <sys/mman.h>

#include <cstdint>

#include "platform/platform.h"

namespace zol::platform {

void* allocate_pages(size_t bytes, PageFill fill) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | (fill == PageFill::AT_ONCE ? MAP_POPULATE : 0);
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool free_pages(void* address, size_t bytes) { return munmap(address, bytes) == 0; }

void* resize_pages(void* address, size_t old_bytes, size_t new_bytes, bool move) {
  if (!move) {
    void* p = mremap(address, old_bytes, new_bytes, MREMAP_MAYMOVE);
    return p == MAP_FAILED ? nullptr : p;
  }
  // A fresh mapping reserves the new place; MREMAP_FIXED replaces it with the pages.
  void* fresh = allocate_pages(new_bytes);
  if (!fresh) return nullptr;
  void* p = mremap(address, old_bytes, new_bytes, MREMAP_MAYMOVE | MREMAP_FIXED, fresh);
  if (p != MAP_FAILED) return p;
  free_pages(fresh, new_bytes);
  return nullptr;
}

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
