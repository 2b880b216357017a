// The conservative scan of the runtime thread's native stack.
//
// C++ code may keep NodeRefs, cells and pointers into buffers in its locals across
// any allocation. The callee-saved registers are spilled where the cycle is entered
// (run_from_scanned_frame), then every word from there to the thread's stack top (or
// the lower end a host set: scan_stack_up_to) is read:
//   - a 4-byte aligned word that names a live node marks its series and pins the
//     node (it keeps its ref);
//   - an 8-byte aligned word that points into a series frame's used area marks and
//     pins the buffer it falls in (the buffer keeps its address). A pointer just
//     past a buffer's end pins that buffer as well, since loops hold end pointers;
//     one at a frame's top (the end of its last buffer) pins that buffer only when
//     the marking finds it live some other way (pin_frame_ends_found_live): the
//     top is also allocation's own cursor, which the code its fast path is inlined
//     into keeps in a callee-saved register, and taken for a root it kept the
//     newest buffer alive at every cycle run from an allocation, with all it named
//     (in a cache whose evicted entries name each other, every entry evicted since);
//   - an 8-byte aligned word that points into a big series marks it.
// Pointers into frames are gathered first, sorted, and resolved in one walk over
// each frame's buffers.
//
// A scan never ends in std::bad_alloc: without memory for the sorted lists it
// searches the frame and big-series lists themselves, and a pointer it has no
// room to gather is resolved at once by a walk of its frame.
#include <algorithm>
#include <new>
#include <vector>

#include "platform/platform.h"
#include "runtime/base/asan.h"
#include "runtime/collector/collector.h"
#include "runtime/collector/collector_internal.h"

namespace zol::collector::detail {
namespace {

struct Extent {
  uintptr_t low;    // first byte a pointer may address
  uintptr_t high;   // last byte (a frame's top, a big series' data end)
};

std::vector<SeriesFrame*> frames;       // ascending addresses
std::vector<BigSeries*> bigs;           // ascending addresses
std::vector<uintptr_t> frame_pointers;  // stack words pointing into frames
std::vector<SeriesBuffer*> frame_ends;  // last buffers of frames whose top a word names
bool lists_taken = false;               // frames and bigs hold the lists this cycle
Extent span;                            // covers every frame and big series
thread_local platform::StackBounds thread_stack;
thread_local uintptr_t scan_top = 0;    // a host's lower end of the scan (0: none)
// Where the scan starts: the frame that entered the cycle (0: the scan's own frame).
// The collector's frames below it are fresh, and their slots not yet written hold
// what the program's deeper calls left there: a ref to a node since dropped, read
// as live, kept it and all it names (an evicted entry of a linked list kept every
// entry evicted after it, doubling a cache's live data at every other cycle).
thread_local uintptr_t scan_bottom = 0;

Extent extent_of(SeriesFrame* f) {
  return {reinterpret_cast<uintptr_t>(f->data()), reinterpret_cast<uintptr_t>(f->top)};
}

Extent extent_of(BigSeries* big) {
  SeriesBuffer* b = big->buffer();
  return {reinterpret_cast<uintptr_t>(b), reinterpret_cast<uintptr_t>(b->end())};
}

// The last element whose extent starts at or below v, or nullptr.
template <class T>
T* containing(const std::vector<T*>& sorted, uintptr_t v) {
  auto it = std::upper_bound(sorted.begin(), sorted.end(), v,
                             [](uintptr_t x, T* e) { return x < extent_of(e).low; });
  if (it == sorted.begin()) return nullptr;
  T* e = *(it - 1);
  return v <= extent_of(e).high ? e : nullptr;
}

// The same, when the sorted lists could not be made: a walk of the list itself.
template <class T>
T* containing(T* head, uintptr_t v) {
  for (T* e = head; e; e = e->next)
    if (v >= extent_of(e).low && v <= extent_of(e).high) return e;
  return nullptr;
}

SeriesFrame* frame_containing(uintptr_t v) {
  return lists_taken ? containing(frames, v) : containing(memory::root.series_head, v);
}
BigSeries* big_containing(uintptr_t v) {
  return lists_taken ? containing(bigs, v) : containing(memory::root.big_head, v);
}

bool room_for_lists() {
  size_t frame_count = 0, big_count = 0;
  for (SeriesFrame* f = memory::root.series_head; f; f = f->next) frame_count++;
  for (BigSeries* b = memory::root.big_head; b; b = b->next) big_count++;
  try {
    frames.reserve(frame_count);
    bigs.reserve(big_count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Not inlined: it restores every callee-saved register it uses, so that none is
// left holding a frame's or a big series' address when the registers are spilled.
__attribute__((noinline)) void take_frame_lists() {
  frames.clear();
  bigs.clear();
  lists_taken = room_for_lists();
  if (lists_taken) {
    for (SeriesFrame* f = memory::root.series_head; f; f = f->next) frames.push_back(f);
    for (BigSeries* b = memory::root.big_head; b; b = b->next) bigs.push_back(b);
    std::sort(bigs.begin(), bigs.end());
  }
  span = {UINTPTR_MAX, 0};
  auto widen = [](Extent e) { span = {std::min(span.low, e.low), std::max(span.high, e.high)}; };
  for (SeriesFrame* f = memory::root.series_head; f; f = f->next) widen(extent_of(f));
  for (BigSeries* b = memory::root.big_head; b; b = b->next) widen(extent_of(b));
}

void pin_if_live(SeriesBuffer* b) {
  if (b && (b->flags & FLAG_IN_USE)) mark_found_buffer(b, true);
}

// A word at a frame's top names the end of its last buffer, or allocation's cursor
// (above): the buffer is pinned once marking is done if it was found live. Without
// memory to list it, it is pinned and kept now, as any other pointer.
void pin_frame_end_if_found_live(SeriesBuffer* last) {
  if (!last || !(last->flags & FLAG_IN_USE)) return;
  try {
    frame_ends.push_back(last);
  } catch (const std::bad_alloc&) {
    mark_found_buffer(last, true);
  }
}

bool gathered(uintptr_t v) {
  try {
    frame_pointers.push_back(v);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// One pointer resolved at once, by a walk of its frame: the buffer it falls in, and
// the one before when it points at a buffer's start (the end of the one before).
void pin_pointed_buffer(SeriesFrame* f, uintptr_t v) {
  SeriesBuffer* previous = nullptr;
  for (uint8_t* p = f->data(); p < f->top;) {
    auto* b = reinterpret_cast<SeriesBuffer*>(p);
    uint8_t* after = p + BUFFER_OVERHEAD + b->size;
    if (v < reinterpret_cast<uintptr_t>(after)) {
      if (v == reinterpret_cast<uintptr_t>(p)) pin_if_live(previous);
      pin_if_live(b);
      return;
    }
    previous = b;
    p = after;
  }
  pin_frame_end_if_found_live(previous);   // the frame's top
}

void consider_ref(NodeRef ref) {
  if (memory::is_live_node(ref)) mark_ref(ref, true);
}

// A 4-byte word may hold a NodeRef itself or its slot's offset from node_base.
static_assert(NODE_REF_END * sizeof(uintptr_t) <= (uint64_t(1) << 32),
              "a slot offset must fit in a 4-byte word for the scan to see it there");
void consider_word(uint32_t w) {
  consider_ref(w);
  if ((w & 7) == 0) consider_ref(w >> 3);
}

// An 8-byte word may address a node slot, a series frame's data or a big series.
void consider_pointer(uintptr_t v) {
  uintptr_t slots = memory::node_region_start();
  if (v - slots < memory::node_region_bytes) {
    if ((v & 7) == 0) consider_ref(NODE_REF_BASE + static_cast<NodeRef>((v - slots) >> 3));
    return;
  }
  if (v < span.low || v > span.high) return;
  if (SeriesFrame* f = frame_containing(v)) {
    if (!gathered(v)) pin_pointed_buffer(f, v);
  } else if (BigSeries* big = big_containing(v)) {
    mark_found_buffer(big->buffer(), false);
  }
}

// Walks the frame's buffers up to the last gathered pointer that falls in it,
// pinning each buffer such a pointer falls in (or ends at). `next` indexes the
// sorted pointers; returns the index past those of this frame. A frame no pointer
// falls in is not walked at all: walking every frame below the last pointer read
// one header per buffer of the whole heap, a cache miss each, and beside a live
// heap of a million series that was a tenth of a loop making garbage.
size_t pin_pointed_buffers(SeriesFrame* f, size_t next) {
  const size_t count = frame_pointers.size();
  auto address = [](uint8_t* p) { return reinterpret_cast<uintptr_t>(p); };
  auto in_frame = [&] { return next < count && frame_pointers[next] <= address(f->top); };
  SeriesBuffer* previous = nullptr;
  for (uint8_t* p = f->data(); p < f->top && in_frame();) {
    auto* b = reinterpret_cast<SeriesBuffer*>(p);
    uint8_t* after = p + BUFFER_OVERHEAD + b->size;
    for (; in_frame() && frame_pointers[next] < address(after); next++) {
      if (frame_pointers[next] == address(p)) pin_if_live(previous);
      pin_if_live(b);
    }
    previous = b;
    p = after;
  }
  if (in_frame()) pin_frame_end_if_found_live(previous);   // the frame's top
  while (in_frame()) next++;
  return next;
}

void resolve_frame_pointers() {
  std::sort(frame_pointers.begin(), frame_pointers.end());
  size_t next = 0;
  // The frame list is in ascending address order, as the pointers are now.
  for (SeriesFrame* f = memory::root.series_head; f; f = f->next) {
    while (next < frame_pointers.size() && frame_pointers[next] < extent_of(f).low) next++;
    next = pin_pointed_buffers(f, next);
  }
  frame_pointers.clear();
}

// Reads the stack from the entry frame (or this function's frame, without one) up to
// the top. Not instrumented: the stack holds the sanitizer's redzones between locals.
ZOL_NO_ASAN __attribute__((noinline)) void scan_words(uintptr_t top) {
  uintptr_t own = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  uintptr_t here = std::max(own, scan_bottom) & ~uintptr_t(7);
  for (uintptr_t p = here; p + sizeof(uintptr_t) <= top; p += sizeof(uintptr_t)) {
    uintptr_t v = *reinterpret_cast<const volatile uintptr_t*>(p);
    consider_word(static_cast<uint32_t>(v));
    consider_word(static_cast<uint32_t>(v >> 32));
    consider_pointer(v);
  }
}

// Spills the callee-saved registers into this frame, so that values living only in
// registers are seen too where the scan starts at its own frame (no entry frame set;
// one that is has saved them, and the scan starts there, above this frame).
// They are spilled before the collector does any work of its own: the frame lists
// are taken after, below this frame. Taken before, they left the addresses they are
// made of in those registers (a frame's top, the header of the big series mapped
// right after a frame), and the scan read its own bookkeeping as pointers to the end
// of a frame's last buffer and pinned it, with its whole frame, in every cycle.
ZOL_NO_ASAN __attribute__((noinline)) void spill_registers_and_scan(uintptr_t top) {
  __builtin_unwind_init();
  take_frame_lists();
  scan_words(top);
  asm volatile("" ::: "memory");   // no tail call: this frame must stay below the scan
}

}  // namespace

namespace {
// The frame address of a call made from the caller: at or below the caller's lowest
// word, whatever its layout puts at the bottom (saved registers or locals).
__attribute__((noinline)) uintptr_t frame_below_caller() {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}
}  // namespace

// Not inlined, and not a tail call: its frame must lie between the program's frames
// and the collector's. __builtin_unwind_init makes it save every callee-saved
// register in its frame, which the scan reads whole.
ZOL_NO_ASAN __attribute__((noinline)) void run_from_scanned_frame(void (*cycle)(bool), bool move_all) {
  __builtin_unwind_init();
  uintptr_t outer = scan_bottom;
  scan_bottom = frame_below_caller();
  cycle(move_all);
  scan_bottom = outer;
  asm volatile("" ::: "memory");
}

void scan_native_stack() {
  if (thread_stack.high == 0) thread_stack = platform::current_stack_bounds();
  if (thread_stack.high == 0) return;
  spill_registers_and_scan(scan_top ? scan_top : thread_stack.high);
  resolve_frame_pointers();
}

void pin_frame_ends_found_live() {
  for (SeriesBuffer* b : frame_ends)
    if (b->flags & FLAG_MARK) mark_found_buffer(b, true);
  frame_ends.clear();
}

}  // namespace zol::collector::detail

namespace zol::collector {

void scan_stack_up_to(uintptr_t top) { detail::scan_top = top; }

}  // namespace zol::collector
