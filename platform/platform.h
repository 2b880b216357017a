// The Linux layer beneath the runtime: hardware-fault reporting, the native stack,
// page-granular memory for frames, the current directory, sleeping, the
// environment, the cache folder, start-up, and the program's argument vector.
// Files and directories are in files.h, the clock in clock.h. Thread and console
// wrappers are left out: nothing in the system would call them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zol::platform {

// Installs SIGSEGV, SIGBUS, SIGFPE and SIGILL handlers that run on an alternate
// signal stack and end the program through the fatal runtime report with the code
// the fault maps to. Must be called on every thread that runs Zol code (the
// alternate stack is per thread). Idempotent per thread.
void install_fault_handlers();

// Maps a hardware signal and its si_code to a fatal runtime error code.
int fault_code(int signal, int si_code, bool near_stack_limit);

// The granule of every mapping this layer makes.
constexpr size_t PAGE_SIZE = 4096;

// Bounds of the calling thread's stack: [low, high).
struct StackBounds {
  uintptr_t low = 0;
  uintptr_t high = 0;
};
StackBounds current_stack_bounds();

// Runs fn(arg) on a new thread whose stack is `stack_bytes` large (reserved, not
// committed up front) and returns its result once it finishes. When no such thread
// can be made, fn runs on the calling thread, within that thread's own stack.
int run_on_large_stack(int (*fn)(void*), void* arg, size_t stack_bytes);

// The most the runtime thread's stack takes: deep enough for the interpreter's
// nesting limits, also under AddressSanitizer, whose frames are much larger.
constexpr size_t RUNTIME_STACK_BYTES = size_t(1) << 30;

// The large reservations made at start (the runtime thread's stack, the memory
// manager's node region) are sized from the process's address-space limit
// (RLIMIT_AS, `ulimit -v`): without one each takes its full size, under one at most
// this share of the limit, so that code, heap and series keep the rest.
constexpr size_t RESERVATION_SHARE = 8;
// What a reservation of `full` bytes may take: `full` without a limit, else the
// limit's share rounded down to a multiple of `granule`, never more than `full`.
size_t reservation_bytes(size_t full, size_t granule);
// The runtime thread's stack: RUNTIME_STACK_BYTES, or its share of the limit.
inline size_t runtime_stack_bytes() { return reservation_bytes(RUNTIME_STACK_BYTES, PAGE_SIZE); }

// Page-granular blocks for memory frames. Returns nullptr on failure. Pages come
// as they are first touched, or all at once when the caller is about to fill the
// block (one call instead of a fault a page). With HugePages::WHEN_LARGE a block
// of HUGE_PAGE_SIZE or more starts on a huge-page boundary and asks for
// transparent huge pages, where the system offers them and want_huge_pages has not
// turned them off: right for a block that is written through, wrong for one
// touched only at one end (a stack), whose every touch would then take 2 MB.
constexpr size_t HUGE_PAGE_SIZE = size_t(2) << 20;
enum class PageFill { ON_TOUCH, AT_ONCE };
enum class HugePages { NO, WHEN_LARGE };
void want_huge_pages(bool wanted);
void* allocate_pages(size_t bytes, PageFill fill = PageFill::ON_TOUCH,
                     HugePages huge = HugePages::WHEN_LARGE);
bool free_pages(void* address, size_t bytes);
// Resizes a block from allocate_pages to new_bytes (page multiples both), keeping
// its contents: the kernel extends the mapping where it lies or moves its pages to
// another address without copying them. With `move` the block always lands at a
// fresh address, so that the old one faults when used. Returns the block's address,
// or nullptr on failure (the block is then unchanged).
void* resize_pages(void* address, size_t old_bytes, size_t new_bytes, bool move);
// Gives the physical pages of a range back to the OS; the range stays mapped and
// reads as zeros. The range must be page-aligned.
void discard_pages(void* address, size_t bytes);
// Makes the pages of a range present at once, for memory about to be written: one
// call instead of a fault a page. Only a hint: where the kernel cannot, the pages
// still come as they are touched. Every page the range touches is filled, so the
// range need not be aligned, but those pages must all lie in one mapping.
void fill_pages(void* address, size_t bytes);
// The bytes of the blocks allocate_pages (and resize_pages) handed out that
// free_pages has not taken back.
size_t pages_mapped();
// Holds those blocks to `bytes` together (0: no limit): a request past it is
// refused as under an address-space limit, which a sanitizer build cannot set. The
// refusals are counted, so that a run can tell it met the limit.
void limit_pages(size_t bytes);
size_t pages_limit();   // the bound limit_pages set; 0: none
uint64_t pages_refused();

// The process's current directory as UTF-8; empty when the system cannot give it
// (the folder was removed), the reason (an errno) then in *failure when given.
std::string current_directory(int* failure = nullptr);
bool set_current_directory(const char* path);

// Platform start-up, once, early in the runtime's start, before the first output.
// On Linux it only starts the output layer.
void init();

// Environment variables. get_env answers false when the variable is not set;
// set_env with a null value removes the variable.
bool get_env(const char* name, std::string* value);
bool set_env(const char* name, const char* value);

// The folder for the program's cached files: $XDG_CACHE_HOME/zol/, or
// $HOME/.cache/zol/ when XDG_CACHE_HOME is unset or empty; ends in "/". Empty when
// neither variable is set.
std::string cache_directory();

// The argument vector, already UTF-8 on this system.
void init_argv(int argc, char** argv);
int arg_count();
char** arg_vector();

}  // namespace zol::platform
