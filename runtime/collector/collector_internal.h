// What the collector's files share: which words of a cell refer to nodes, the
// marking primitives, and the phases of a cycle that live in their own files
// (stack_scan.cpp scans the native stack, compact.cpp moves nodes and
// buffers).
#pragma once
#include <array>
#include <cstdint>

#include "runtime/cell/cell.h"
#include "runtime/memory/memory.h"

namespace zol::collector::detail {

// How a cell word that refers to something is followed.
enum class Follow : uint8_t {
  NONE,
  NODE,     // a series: marked, and its cells too when its unit is 16
  TABLE,    // a hash table: marked, then handed to the hash-table engine's hook
  EXTREF,   // an index into the external-reference table
};

// The words a datatype's cell refers through, and whether its header changes them
// (settled in for_each_reference): one load answers both for every cell walked.
struct Layout {
  Follow w1, w2, w3;
  bool from_header;
};

constexpr uint32_t HEADER_CONTEXT_ON_STACK = 0x400000u;  // context!: values on the stack
constexpr uint32_t HEADER_CONTEXT_LIST_ONLY = 0x2000000u;  // context!: word 1 is a block
constexpr uint32_t HEADER_EVENT_HAS_BLOCK = 0x1000u;     // event!: word 2 is a block
constexpr int HEADER_OP_KIND_SHIFT = 16;                 // op!: type of the wrapped code

// The words each datatype's cell uses for references; the conditional ones are
// settled in for_each_reference.
constexpr std::array<Layout, 256> make_layouts() {
  std::array<Layout, 256> t{};
  constexpr Follow N = Follow::NODE, T = Follow::TABLE, X = Follow::EXTREF, _ = Follow::NONE;
  for (uint8_t id : {T_BLOCK, T_PAREN, T_PATH, T_LIT_PATH, T_SET_PATH, T_GET_PATH, T_BITSET,
                     T_VECTOR, T_BINARY, T_IMAGE, T_EVENT})
    t[id] = {_, N, _};
  for (uint8_t id : {T_STRING, T_FILE, T_URL, T_TAG, T_EMAIL, T_REF, T_SYMBOL}) t[id] = {_, N, N};
  t[T_CONTEXT] = {T, N, _};
  for (uint8_t id : {T_WORD, T_SET_WORD, T_LIT_WORD, T_GET_WORD, T_REFINEMENT}) t[id] = {N, _, _};
  t[T_NATIVE] = t[T_ACTION] = {_, N, N};
  t[T_OP] = t[T_FUNCTION] = t[T_ROUTINE] = {N, N, N};
  t[T_OBJECT] = t[T_ERROR] = t[T_PORT] = {N, _, N};
  t[T_HASH] = t[T_MAP] = {_, N, T};
  t[T_HANDLE] = {_, _, X};
  for (uint8_t id : {T_CONTEXT, T_OP, T_EVENT}) t[id].from_header = true;
  return t;
}
inline constexpr std::array<Layout, 256> LAYOUTS = make_layouts();

// Whether a datatype's cell may refer to anything: most cells of a big block are
// scalars, and one byte tells so.
constexpr std::array<bool, 256> make_refers() {
  std::array<bool, 256> t{};
  for (size_t i = 0; i < t.size(); i++)
    t[i] = LAYOUTS[i].w1 != Follow::NONE || LAYOUTS[i].w2 != Follow::NONE ||
           LAYOUTS[i].w3 != Follow::NONE;
  return t;
}
inline constexpr std::array<bool, 256> REFERS = make_refers();

// Whether a datatype's reference words depend on its cell's header as well as its
// type (settled in for_each_reference below): a walk that reads LAYOUTS alone must
// leave these to it.
constexpr bool layout_read_from_header(size_t type) { return LAYOUTS[type].from_header; }

// The reference words of the datatypes whose header changes them (from_header).
inline void settle_from_header(uint32_t header, uint8_t type, uint32_t container_flags, Layout& l) {
  if (type == T_CONTEXT) {
    if ((header & HEADER_CONTEXT_ON_STACK) || (container_flags & FLAG_STACK_CONTEXT))
      l.w2 = Follow::NONE;
    if (header & HEADER_CONTEXT_LIST_ONLY) l.w1 = Follow::NODE;
  } else if (type == T_OP) {
    uint8_t kind = static_cast<uint8_t>(header >> HEADER_OP_KIND_SHIFT);
    if (kind != T_FUNCTION && kind != T_ROUTINE) l.w1 = Follow::NONE;
  } else if (type == T_EVENT && !(header & HEADER_EVENT_HAS_BLOCK)) {
    l.w2 = Follow::NONE;
  }
}

// Calls fn(word, follow) for each reference word of the cell. `container_flags`
// are the flags of the buffer holding the cell (0 elsewhere): a context record
// marked as keeping its values on the stack has no values block to follow.
template <class CellT, class Fn>
inline void for_each_reference(CellT* c, uint32_t container_flags, Fn&& fn) {
  uint8_t type = c->type();
  if (!REFERS[type]) return;
  Layout l = LAYOUTS[type];
  if (l.from_header) settle_from_header(c->header, type, container_flags, l);
  if (l.w1 != Follow::NONE) fn(c->w1, l.w1);
  if (l.w2 != Follow::NONE) fn(c->w2, l.w2);
  if (l.w3 != Follow::NONE) fn(c->w3, l.w3);
}

// Marking. `pin` keeps the node in place (its holder is outside the cells the
// collector rewrites). Cells of newly marked 16-byte-unit buffers are queued;
// drain() walks the queue.
bool mark_ref(NodeRef ref, bool pin);
void mark_cells(const Cell* first, const Cell* end, uint32_t container_flags, bool pin);
// A buffer found through a pointer on the native stack: marked, and pinned when it
// lives in a series frame.
void mark_found_buffer(SeriesBuffer* b, bool pin);
void drain();
// Marks what the cells of a marked buffer name (a buffer of cells).
void walk_cells(SeriesBuffer* b);
// The old region's part of a cycle (old_region.cpp): marks what the region may
// name that is not old; in verify mode, once marking is done, checks that every
// buffer of it that was not remembered names only what the cycle marked.
void mark_old_region();
void check_old_region();
// The cycle after make_old_region, before it marks: start-up's buffers flagged old
// and marked, and those of them that name what was made since remembered.
void make_pending_region();
// What the collector's figures tell of the region: the bytes of its buffers, and
// the nodes remembered with the bytes their buffers use (what each cycle walks).
struct OldFigures {
  size_t bytes = 0, remembered = 0, remembered_bytes = 0;
};
OldFigures old_figures();
// The most buffers the marking queue holds: beyond it the queue overflows as it
// does when memory runs out, and marking takes the slower walk. Unbounded but in
// the tests of that walk.
extern size_t queue_limit;
bool frame_pinned(const NodeFrame* f);

// Phases.
// Runs `cycle(move_all)` from a frame that holds the callee-saved registers as the
// program's code left them; the stack scan starts at that frame, so the collector's
// own frames below it are not read.
void run_from_scanned_frame(void (*cycle)(bool), bool move_all);
void scan_native_stack();
// After all marking: pins the last buffers of frames whose top a stack word named,
// those found live (stack_scan.cpp).
void pin_frame_ends_found_live();
// Moves the live nodes of sparse node frames (of every frame when `all`) and
// rewrites every reference to them. Answers whether any node moved.
bool move_nodes(bool all);
// Slides live buffers down (evacuates every movable one when `all`), frees dead
// buffers' nodes and empty frames. Answers the bytes of the live buffers.
size_t compact_series_frames(bool all);
// Rewrites the node words of the root cells registered with keep(CellsFn), and
// hands the map to the holders registered with on_move.
void rewrite_root_cells(NodeRef (*forward)(NodeRef));

}  // namespace zol::collector::detail
