// The registry of prepared forms (see prepared.h).
//
// Entries live in one vector indexed by id - LINK_FIRST_ID; the ids of freed
// entries go to a free list and are handed out again first. An entry's form is
// freed when a link naming it is dropped and it is not pinned, or at its last unpin
// after a drop; its id is handed out again once no buffer's link names it (an entry
// shared by several blocks keeps its id until each of them has dropped its link).
#include "interpreter/prepared.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "runtime/collector/collector.h"

namespace zol::interpreter::prepared {

bool verify = false;
void* const* forms = nullptr;
uint32_t form_count = 0;

namespace {

// One registry entry: 16 bytes, since a program that makes objects holds one for
// each method copy that shares a code (tens of thousands). `holders` counts the
// buffers whose link names it: one, or each block of a copy (share).
struct Entry {
  void* form = nullptr;
  uint32_t pins = 0;
  uint32_t holders : 30 = 0;
  uint32_t in_use : 1 = 0;
  uint32_t dropped : 1 = 0;
};
static_assert(sizeof(Entry) == 16);

// Verify mode's copy of a block an entry names: its node, its cells from its head to
// its tail at attach, and the buffer's offset then. Kept beside the entries, by the
// same index (one per holder), only in verify mode.
struct Snapshot {
  NodeRef node = 0;
  uint32_t head = 0;
  std::vector<Cell> cells;
};

Forms held_forms;
std::vector<Entry> entries;
std::vector<std::vector<Snapshot>> snapshots;
std::vector<uint32_t> free_ids;
// Each entry's form while it is in use and not dropped, else null: what form_of
// reads, beside the entries.
std::vector<void*> live_forms_table;

Entry& entry(uint32_t id) { return entries[id - LINK_FIRST_ID]; }
std::vector<Snapshot>& snapshots_of(uint32_t id) {
  if (snapshots.size() < entries.size()) snapshots.resize(entries.size());
  return snapshots[id - LINK_FIRST_ID];
}
// The copy of the block of node `node` among an entry's, or null.
Snapshot* snapshot(uint32_t id, NodeRef node) {
  for (Snapshot& s : snapshots_of(id))
    if (s.node == node) return &s;
  return nullptr;
}

// Forms still attached when the process ends are freed then, before the entries go
// with the static vector that holds them, so that a leak check finds none.
struct FormsFreedAtExit {
  ~FormsFreedAtExit() {
    for (Entry& e : entries)
      if (e.in_use && e.form && held_forms.free) held_forms.free(std::exchange(e.form, nullptr));
  }
};

FormsFreedAtExit forms_freed_at_exit;

void set_form(uint32_t id, void* form) {
  live_forms_table[id - LINK_FIRST_ID] = form;
  forms = live_forms_table.data();
  form_count = uint32_t(live_forms_table.size());
}

bool names_entry(uint32_t id) {
  return id >= LINK_FIRST_ID && id - LINK_FIRST_ID < entries.size() && entry(id).in_use;
}

// A dropped entry that nobody runs: its form is freed, and its id handed out again
// once no link names it.
void release(uint32_t id) {
  void* form = std::exchange(entry(id).form, nullptr);
  if (form && held_forms.free) held_forms.free(form);   // may share or drop other entries
  Entry& e = entry(id);
  if (e.holders > 0) return;
  e = Entry{};
  if (verify) snapshots_of(id).clear();
  free_ids.push_back(id);
}

void dropped(uint32_t id) {
  if (!names_entry(id)) return;
  Entry& e = entry(id);
  if (e.holders > 0) e.holders--;
  e.dropped = true;
  set_form(id, nullptr);
  if (e.pins == 0) release(id);
}

uint32_t new_id() {
  if (!free_ids.empty()) {
    uint32_t id = free_ids.back();
    free_ids.pop_back();
    return id;
  }
  entries.emplace_back();
  live_forms_table.push_back(nullptr);
  return uint32_t(entries.size() - 1) + LINK_FIRST_ID;
}

void take_snapshot(uint32_t id, const SeriesBuffer* b) {
  Snapshot* s = snapshot(id, b->node);
  if (!s) s = &snapshots_of(id).emplace_back();
  s->node = b->node;
  s->head = b->offset;
  s->cells.assign(b->cells(), b->cell_tail());
}

[[noreturn]] void missed_barrier(const SeriesBuffer* b, const Snapshot& e, const char* what,
                                 size_t at) {
  std::fprintf(stderr, "prepared forms: missed barrier on block node %u (%s)\n", b->node, what);
  std::fprintf(stderr, "  head offset %u -> %u, length %zu -> %u\n", e.head, b->offset,
               e.cells.size(), b->length());
  if (at < e.cells.size() && at < b->length()) {
    const Cell& was = e.cells[at];
    const Cell& now = b->cells()[at];
    std::fprintf(stderr, "  position %zu: %08x %08x %08x %08x -> %08x %08x %08x %08x\n", at + 1,
                 was.header, was.w1, was.w2, was.w3, now.header, now.w1, now.w2, now.w3);
  }
  std::abort();
}

// Verify mode: the copies follow the node moves the collector makes in the blocks
// (which keep their links where the forms follow moves), so that they still match.
void rewrite_snapshots(collector::ForwardFn forward) {
  if (!verify) return;
  for (std::vector<Snapshot>& held : snapshots)
    for (Snapshot& s : held) {
      s.node = forward(s.node);
      collector::rewrite(s.cells.data(), s.cells.data() + s.cells.size(), forward);
    }
}

}  // namespace

void init(const Forms& forms) {
  held_forms = forms;
  memory::link_dropped = dropped;
  memory::links_follow_moves = forms.follow_moves;
  const char* v = std::getenv("ZOL_VERIFY_FORMS");
  verify = v && std::strcmp(v, "1") == 0;
  memory::verify_links = verify;
  collector::on_move(rewrite_snapshots);
}

const Forms& installed() { return held_forms; }

uint32_t attach(SeriesBuffer* b, void* form) {
  memory::drop_link(b);   // a form already there would be lost: it goes first
  uint32_t id = new_id();
  Entry& e = entry(id);
  e.form = form;
  e.in_use = true;
  e.holders = 1;
  set_form(id, form);
  if (verify) take_snapshot(id, b);
  b->link = id;
  return id;
}

void share(SeriesBuffer* b, uint32_t id) {
  if (std::as_const(*b).link == id || !names_entry(id) || entry(id).dropped) return;
  memory::drop_link(b);   // what it named goes first (it may free forms, never this one)
  entry(id).holders++;
  if (verify) take_snapshot(id, b);
  b->link = id;
}

uint32_t hold(SeriesBuffer* b, void* form) {
  uint32_t id = std::as_const(*b).link;
  // A shared entry stands for its other blocks too: this one leaves it (dropping it
  // for all of them, as an edit would) and gets its own.
  if (!names_entry(id) || entry(id).dropped || entry(id).holders > 1) return attach(b, form);
  void* before = std::exchange(entry(id).form, form);
  set_form(id, form);
  if (before && before != form && held_forms.free) held_forms.free(before);
  return id;
}

void pin(uint32_t id) {
  if (names_entry(id)) entry(id).pins++;
}

void unpin(uint32_t id) {
  if (!names_entry(id)) return;
  Entry& e = entry(id);
  if (e.pins > 0 && --e.pins == 0 && e.dropped) release(id);
}

void check(const SeriesBuffer* b) {
  if (!verify || !names_entry(b->link) || entry(b->link).dropped) return;
  const Snapshot* held = snapshot(b->link, b->node);
  if (!held) return;
  const Snapshot& e = *held;
  if (e.head != b->offset) missed_barrier(b, e, "head moved", 0);
  const Cell* now = b->cells();
  size_t n = b->length();
  for (size_t i = 0; i < e.cells.size() && i < n; i++)
    if (std::memcmp(&e.cells[i], now + i, sizeof(Cell)) != 0) missed_barrier(b, e, "cell changed", i);
  if (n != e.cells.size()) missed_barrier(b, e, "length changed", std::min(n, e.cells.size()));
}

void rewritten(const SeriesBuffer* b) {
  if (verify && names_entry(b->link)) take_snapshot(b->link, b);
}

size_t live_forms() { return entries.size() - free_ids.size(); }

}  // namespace zol::interpreter::prepared
