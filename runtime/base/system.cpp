// Tracked allocation, the fatal runtime error report and the typed printer.
#include "runtime/base/system.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "runtime/base/asan.h"
#include "runtime/base/assert.h"
#include "runtime/base/output.h"

namespace zol::system {
namespace {

// Header in front of every tracked block; the caller sees the address just past it.
// 32 bytes on a 64-bit build keeps the caller's memory 16-byte aligned.
struct TrackedBlock {
  TrackedBlock* prev;
  TrackedBlock* next;
  size_t size;       // bytes the caller asked for
  size_t reserved;   // always 0
};
static_assert(sizeof(TrackedBlock) == 32);

struct AllocationList {
  TrackedBlock* head = nullptr;
  TrackedBlock* tail = nullptr;
} allocations;

// Half of SIZE_MAX, so that adding the 32-byte header can never wrap: a request of SIZE_MAX - 10
// would otherwise become a 21-byte block.
constexpr size_t MAX_TRACKED_SIZE = SIZE_MAX / 2;

// Indexed by fatal code, so entry 19 is the text of FATAL_STACK_OVERFLOW; runtime_error_message
// reads only 1 to 34, and entry 0 is never read.
const char* const messages[] = {
    nullptr,                              // 0: quit
    "access violation", "invalid alignment", "breakpoint", "single step",
    "bounds exceeded", "float denormal operan", "float divide by zero",
    "float inexact result", "float invalid operation", "float overflow",
    "float stack check", "float underflow", "integer divide by zero",
    "integer overflow", "privileged instruction", "invalid virtual address",
    "illegal instruction", "non-continuable exception", "stack error or overflow",
    "invalid disposition", "guard page", "invalid handle", "illegal operand",
    "illegal addressing mode", "illegal trap", "coprocessor error",
    "non-existent physical address", "object specific hardware error",
    "hardware memory error consumed AR", "hardware memory error consumed AO",
    "privileged register", "segmentation fault", "FPU error", "Bus error",
};

[[noreturn]] void out_of_memory() {
  // The address reported is where this call returns to, inside the allocating function that gave
  // up.
  runtime_error(FATAL_OUT_OF_MEMORY, reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}

// Inverse of try_allocate's `b + 1`; only meaningful for addresses that came from this file's
// allocators.
TrackedBlock* header_of(void* address) {
  return reinterpret_cast<TrackedBlock*>(static_cast<char*>(address) - sizeof(TrackedBlock));
}

// Blocks join in allocation order, so heap_report lists them oldest first; an empty list has both
// head and tail null.
void link_at_tail(TrackedBlock* b) {
  b->prev = allocations.tail;
  b->next = nullptr;
  if (allocations.tail) allocations.tail->next = b; else allocations.head = b;
  allocations.tail = b;
}

void unlink(TrackedBlock* b) {
  if (b->prev) b->prev->next = b->next; else allocations.head = b->next;
  if (b->next) b->next->prev = b->prev; else allocations.tail = b->prev;
}

// A linear walk over every tracked block, so each free costs time in proportion to the number of
// live blocks.
bool is_tracked(TrackedBlock* b) {
  for (TrackedBlock* p = allocations.head; p; p = p->next)
    if (p == b) return true;
  return false;
}

// Appends text to a fixed buffer without allocating (signal-safe).
struct Writer {
  char* buf;
  size_t size;
  size_t len = 0;
  void put(const char* s) { while (*s) put(*s++); }
  // One byte is always kept spare for the terminator that format_runtime_error adds; text past
  // that is dropped, and with size 0 nothing is written.
  void put(char c) { if (len + 1 < size) buf[len++] = c; }
  void decimal(long v) {
    char tmp[24];
    int n = 0;
    // Negating in unsigned arithmetic also handles LONG_MIN, whose magnitude has no signed form.
    unsigned long u = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    // Digits come out least significant first and are printed in reverse; the do-while makes 0
    // print as "0".
    do { tmp[n++] = static_cast<char>('0' + u % 10); u /= 10; } while (u);
    if (v < 0) put('-');
    while (n) put(tmp[--n]);
  }
  void hex(uint64_t v, int digits) {
    static const char hexdigits[] = "0123456789ABCDEF";
    // Fixed width with leading zeros: on a 64-bit build the address takes 16 digits.
    for (int i = digits - 1; i >= 0; i--) put(hexdigits[(v >> (i * 4)) & 15]);
  }
};

}  // namespace

const char* runtime_error_message(int code) {
  // Code 0 falls through to the switch, which has no case for it, and gets "unknown error code!".
  if (code >= 1 && code <= 34) return messages[code];
  switch (code) {
    case FATAL_OUT_OF_MEMORY: return "out of memory";
    case FATAL_NO_CATCH: return "no CATCH for THROW";
    case FATAL_ASSERTION: return "assertion failed";
    case FATAL_UNKNOWN: return "unknown error";
    case FATAL_NO_CASE: return "no value matched in CASE";
    case FATAL_NO_SWITCH: return "no value matched in SWITCH";
    default: return "unknown error code!";
  }
}

size_t format_runtime_error(char* buf, size_t size, int code, uintptr_t address) {
  Writer w{buf, size};
  if (code != FATAL_QUIT) {
    w.put("\n*** Runtime Error ");
    w.decimal(code);
    w.put(": ");
    w.put(runtime_error_message(code));
    w.put("\n*** at: ");
    w.hex(address, static_cast<int>(sizeof(uintptr_t) * 2));
    w.put("h\n");
  }
  // The Writer keeps len below size, so the terminator always fits when there is room at all.
  if (size) buf[w.len] = '\0';
  return w.len;
}

namespace {

bool start_running = false;
std::new_handler handler_before_start = nullptr;

void no_memory_to_start() { cannot_start(); }

}  // namespace

void begin_start() {
  // A second begin_start is a no-op, so the saved handler is never replaced by no_memory_to_start
  // itself.
  if (start_running) return;
  start_running = true;
  // operator new calls this handler when it finds no memory; it ends the process instead of
  // returning to retry.
  handler_before_start = std::set_new_handler(no_memory_to_start);
}

void end_start() {
  if (!start_running) return;
  start_running = false;
  std::set_new_handler(handler_before_start);
}

bool starting() { return start_running; }

// Written with write(2) from a fixed buffer and ended with _exit: there is no
// memory to spare, and nothing has been shown yet that exit handlers would restore.
void cannot_start() {
  char line[160];
  Writer w{line, sizeof line};
  w.put("zol: cannot start: ");
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    w.put("the address-space limit (ulimit -v) of ");
    // rlim_cur counts bytes; dividing by 1024 gives the KiB the message names.
    w.decimal(long(limit.rlim_cur / 1024));
    w.put(" KiB is too small\n");
  } else {
    w.put("not enough memory\n");
  }
  ssize_t ignored = ::write(STDERR_FILENO, line, w.len);
  (void)ignored;
  _exit(CANNOT_START_STATUS);
}

void (*at_end)() = nullptr;

void end_program() {
  // The hook is cleared before it is called, so a second end_program, even one reached from inside
  // the hook, does nothing.
  if (auto told = std::exchange(at_end, nullptr)) told();
}

void runtime_error(int code, uintptr_t address) {
  // Checked first: an out-of-memory during start-up leaves through cannot_start with
  // CANNOT_START_STATUS, never reaching the report below.
  if (code == FATAL_OUT_OF_MEMORY && start_running) cannot_start();
  if (code == FATAL_QUIT) end_program();
  if (code != FATAL_QUIT) {
    char report[160];
    size_t n = format_runtime_error(report, sizeof report, code, address);
    output::write(report, n);
  }
  // The exit status is the code itself, unless output::exit_status turns a 0 into 1 after a failed
  // write.
  quit(code);
}

void quit(int status) {
  // Pending output goes out before the tracked blocks are freed and before exit_status takes any
  // write failure.
  output::flush();
  free_all();
  std::exit(output::exit_status(status));
}

void assertion_failed(const char* condition, const char* file, int line) {
  print_line({PrintItem::str("*** Assertion: "), PrintItem::str(condition), PrintItem::str(" ("),
              PrintItem::str(file), PrintItem::str(":"), PrintItem::integer(line),
              PrintItem::str(")")});
  // The reported address lies in the caller of assertion_failed, after the condition line has been
  // printed.
  runtime_error(FATAL_ASSERTION, reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}

uint32_t thrown_code = 0;

void top_catch() {
  if (thrown_code == QUIT_MARKER) runtime_error(FATAL_QUIT, 0);
  // The address given is top_catch's own, as no throw site is known here.
  runtime_error(FATAL_NO_CATCH, reinterpret_cast<uintptr_t>(&top_catch));
}

bool (*make_room)() = nullptr;

size_t heap_bytes(const void* block) {
  // glibc's chunk header: the size word in front of what malloc_usable_size counts.
  return block ? malloc_usable_size(const_cast<void*>(block)) + sizeof(size_t) : 0;
}

void* try_allocate(size_t size) {
  if (size > MAX_TRACKED_SIZE) return nullptr;
  auto* b = static_cast<TrackedBlock*>(std::malloc(size + sizeof(TrackedBlock)));
  // The retry happens only once, and only when make_room says it freed something.
  if (!b && make_room && make_room()) b = static_cast<TrackedBlock*>(std::malloc(size + sizeof(TrackedBlock)));
  if (!b) return nullptr;
  b->size = size;
  b->reserved = 0;
  link_at_tail(b);
  // The caller's pointer is 32 bytes past malloc's, which keeps malloc's 16-byte alignment.
  return b + 1;
}

void* allocate(size_t size) {
  void* p = try_allocate(size);
  if (!p) out_of_memory();
  return p;
}

void* try_allocate_zeroed(size_t size) {
  void* p = try_allocate(size);
  if (p) std::memset(p, 0, size);
  return p;
}

void* allocate_zeroed(size_t size) {
  void* p = allocate(size);
  std::memset(p, 0, size);
  return p;
}

void* resize(void* address, size_t new_size) {
  // A null address makes resize an allocate, and a new size of 0 makes it a free that answers
  // null.
  if (!address) return allocate(new_size);
  if (new_size == 0) {
    free(address);
    return nullptr;
  }
  if (new_size > MAX_TRACKED_SIZE) out_of_memory();
  TrackedBlock* old = header_of(address);
  // The neighbours are read before realloc, which may move the header, and are then repointed at
  // the new one so the block keeps its place in the list.
  TrackedBlock* prev = old->prev;
  TrackedBlock* next = old->next;
  auto* b = static_cast<TrackedBlock*>(std::realloc(old, new_size + sizeof(TrackedBlock)));
  // On failure realloc leaves the old block intact, but the program ends anyway.
  if (!b) out_of_memory();
  // reserved is carried over by realloc with the rest of the old header.
  b->size = new_size;
  if (prev) prev->next = b; else allocations.head = b;
  if (next) next->prev = b; else allocations.tail = b;
  return b + 1;
}

void free(void* address) {
  if (!address) return;
  TrackedBlock* b = header_of(address);
  // Only blocks on the list are released; anything else is ignored rather than
  // handed to the C library.
  if (!is_tracked(b)) return;
  // The block is unlinked before its memory goes back to the C library, so the list never points
  // at freed memory.
  unlink(b);
  std::free(b);
}

void free_all() {
  TrackedBlock* b = allocations.head;
  while (b) {
    // next is read before the block is freed; afterwards every pointer the allocators handed out
    // is dangling.
    TrackedBlock* next = b->next;
    std::free(b);
    b = next;
  }
  allocations.head = allocations.tail = nullptr;
}

size_t tracked_count() {
  size_t n = 0;
  for (TrackedBlock* b = allocations.head; b; b = b->next) n++;
  return n;
}

size_t tracked_bytes() {
  size_t n = 0;
  // Real bytes: the asked size plus the 32-byte header each block carries.
  for (TrackedBlock* b = allocations.head; b; b = b->next) n += b->size + sizeof(TrackedBlock);
  return n;
}

void heap_report() {
  output::print_c_string("-- Heap-allocations --\nAsked   Real\n");
  size_t sum = 0;
  char line[64];
  for (TrackedBlock* b = allocations.head; b; b = b->next) {
    size_t real = b->size + sizeof(TrackedBlock);
    // Each row fits the 64-byte line: two size_t decimals take at most 40 characters.
    std::snprintf(line, sizeof line, "%zu\t%zu\n", b->size, real);
    output::print_c_string(line);
    sum += real;
  }
  std::snprintf(line, sizeof line, "-- Sum: %zu --\n", sum);
  output::print_c_string(line);
}

namespace {
void print_item(const PrintItem& item) {
  switch (item.tag) {
    case P_LOGIC: output::print_c_string(item.i ? "true" : "false"); break;
    case P_INT: output::print_integer(static_cast<int32_t>(item.i)); break;
    case P_CHAR: print_char(static_cast<char>(item.i)); break;
    case P_FLOAT32: output::print_float32(item.f); break;
    case P_FLOAT64: output::print_float(item.d); break;
    case P_STRING: output::print_c_string(item.s ? item.s : ""); break;
    // P_HEX and any unknown tag land here, printed as eight hex digits of the value's low 32 bits.
    default: output::print_hex(static_cast<uint32_t>(item.i)); break;
  }
}

void print_typed(std::initializer_list<PrintItem> items, bool line) {
  for (const PrintItem& item : items) print_item(item);
  // The line feed, if any, follows the last item; one flush covers the whole list.
  if (line) output::write("\n", 1);
  output::flush();
}
}  // namespace

void print(std::initializer_list<PrintItem> items) { print_typed(items, false); }
void print_line(std::initializer_list<PrintItem> items) { print_typed(items, true); }

void print_char(char c) { output::write(&c, 1); }

const char* print_n(const char* s, size_t n) {
  // strnlen stops at the first NUL within n, so fewer than n bytes may be written.
  output::write(s, strnlen(s, n));
  return s;
}

// Writes the character as molded source: 0 is #"^@", 9 is #"^-", 10 is #"^/", 1 is #"^A", and 200
// is #"^(C8)".
void print_char_molded(unsigned char c) {
  char buf[8];
  size_t n = 0;
  buf[n++] = '#';
  buf[n++] = '"';
  if (c == 0) { buf[n++] = '^'; buf[n++] = '@'; }
  else if (c == 9) { buf[n++] = '^'; buf[n++] = '-'; }
  else if (c == 10) { buf[n++] = '^'; buf[n++] = '/'; }
  else if (c == 27) { buf[n++] = '^'; buf[n++] = ']'; }
  else if (c < 32) { buf[n++] = '^'; buf[n++] = static_cast<char>('@' + c); }
  else if (c < 128) { buf[n++] = static_cast<char>(c); }
  else {
    static const char hex[] = "0123456789ABCDEF";
    // For bytes of 128 and up the opening is written first, then the hex escape; n is reset so
    // only the closing quote remains.
    output::write(buf, n);
    char esc[5] = {'^', '(', hex[c >> 4], hex[c & 15], ')'};
    output::write(esc, 5);
    n = 0;
  }
  buf[n++] = '"';
  output::write(buf, n);
}

double normalize_angle(double x, int mode) {
  x = std::fmod(x, 360.0);
  // fmod keeps the sign, leaving x in -360..360; one turn more or less brings it into -180..180,
  // so 270 becomes -90.
  if (x > 180.0 || x < -180.0) x += x < 0 ? 360.0 : -360.0;
  if (x > 90.0 || x < -90.0) {
    // Mode 0 turns 120 into -60 by a half turn, mode 2 mirrors it to 60, and any other mode keeps
    // 120.
    if (mode == 0) x += x < 0 ? 180.0 : -180.0;
    else if (mode == 2) x = x < 0 ? -180.0 - x : 180.0 - x;
  }
  return x * 3.141592653589793 / 180.0;
}

}  // namespace zol::system

#if defined(ZOL_ASAN)
// Allocation failures must reach our own out-of-memory report rather than
// AddressSanitizer's abort, and the collector's stack scan needs locals on the real
// stack (no fake stacks).
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:detect_stack_use_after_return=0";
}
#endif
