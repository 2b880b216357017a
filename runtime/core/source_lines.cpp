// The lines of the blocks loaded from script files (see source_lines.h).
//
// Each load keeps its batch as the lexer made it: the steps of all its blocks in
// one run and its list of blocks, taken over without a copy, and freed when its
// last block has gone. The lists are looked through only when an error is
// reported, and walked once a cycle by the sweeper, which costs no more than
// marking the blocks themselves.
#include "runtime/core/source_lines.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "runtime/collector/collector.h"
#include "runtime/memory/memory.h"

namespace zol::source_lines {

// One byte a step, written in place; a step that needs escaping (a value many
// lines below the one before it) ends the fast loop, and the rest go one by one.
void Batch::add(NodeRef node, const uint32_t* lines, uint32_t count) {
  blocks.push_back({node, lines[0], uint32_t(steps.size()), count});
  size_t at = steps.size();
  steps.resize(at + count - 1);
  uint8_t* out = steps.data() + at;
  uint32_t i = 1;
  for (; i < count && lines[i] - lines[i - 1] < STEP_ESCAPE; i++) *out++ = uint8_t(lines[i] - lines[i - 1]);
  if (i == count) return;
  steps.resize(size_t(out - steps.data()));
  for (; i < count; i++) {
    uint32_t step = lines[i] - lines[i - 1];
    if (step < STEP_ESCAPE) {
      steps.push_back(uint8_t(step));
      continue;
    }
    uint8_t escaped[5] = {STEP_ESCAPE};
    std::memcpy(escaped + 1, &lines[i], 4);
    steps.insert(steps.end(), escaped, escaped + 5);
  }
}

uint32_t Batch::line_of(const Block& block, uint32_t index) const {
  uint32_t line = block.line;
  const uint8_t* at = steps.data() + block.first;
  for (uint32_t i = 1; i <= index; i++) {
    if (*at != STEP_ESCAPE) {
      line += *at++;
      continue;
    }
    std::memcpy(&line, at + 1, 4);
    at += 5;
  }
  return line;
}

namespace {

struct Load {
  std::u32string file;
  Batch batch;   // no blocks: a free place in `loads`, listed in `free_places`
};

std::vector<Load> loads;
// The places of `loads` whose blocks have all gone, for the next loads to take, so
// that keeping a load costs the same however many others are kept (a program that
// keeps something of every file it runs).
std::vector<size_t> free_places;

// The bodies methods were copied from, by spec node (see copied_method). The
// specs noted last, which a run of objects made from one prototype notes again
// and again, are in noted::specs, cleared whenever a node may have gone or moved.
struct Original {
  NodeRef body;
  int32_t head;
};
std::unordered_map<NodeRef, Original> originals;

void forget_noted() { std::fill(std::begin(noted::specs), std::end(noted::specs), 0); }

void sweep_originals() {
  std::erase_if(originals, [](const auto& entry) {
    return !collector::survives(entry.first) || !collector::survives(entry.second.body);
  });
  forget_noted();
}

void move_originals(collector::ForwardFn forward) {
  std::unordered_map<NodeRef, Original> moved;
  for (auto& [spec, original] : originals)
    moved.emplace(forward(spec), Original{forward(original.body), original.head});
  originals.swap(moved);
  forget_noted();
}

// Drops the entries of the blocks this cycle frees, and the loads left with none.
void sweep() {
  for (size_t i = 0; i < loads.size(); i++) {
    std::vector<Batch::Block>& blocks = loads[i].batch.blocks;
    if (blocks.empty()) continue;
    std::erase_if(blocks, [](const Batch::Block& b) { return !collector::survives(b.node); });
    if (!blocks.empty()) continue;
    loads[i] = Load{};
    free_places.push_back(i);
  }
  sweep_originals();
}

void follow_moves(collector::ForwardFn forward) {
  for (Load& l : loads)
    for (Batch::Block& b : l.batch.blocks) b.node = forward(b.node);
  move_originals(forward);
}

// A free place for a load: one its blocks left, else a new one.
Load& free_place() {
  if (free_places.empty()) return loads.emplace_back();
  Load& l = loads[free_places.back()];
  free_places.pop_back();
  return l;
}

}  // namespace

void init() {
  loads.clear();
  free_places.clear();
  originals.clear();
  forget_noted();
  collector::add_sweeper(sweep);
  collector::on_move(follow_moves);
}

void keep(const std::u32string& file, Batch&& batch) {
  if (batch.blocks.empty()) return;
  Load& l = free_place();
  l.file = file;
  l.batch = std::move(batch);
}

bool place_of(const Cell* at, Place* place) {
  if (!at->is(T_BLOCK) && !at->is(T_PAREN)) return false;
  NodeRef node = series_cell::node(at);
  if (!memory::is_live_node(node)) return false;
  uint32_t length = memory::buffer_of(node)->length();
  int32_t index = series_cell::head(at);
  for (const Load& l : loads)
    for (const Batch::Block& b : l.batch.blocks) {
      if (b.node != node) continue;
      if (length != b.count || index < 0) return false;
      place->file = l.file;
      place->line = l.batch.line_of(b, std::min(uint32_t(index), length - 1));
      return true;
    }
  return false;
}

namespace {

bool nested_block(uint8_t type) {
  return type == T_BLOCK || type == T_PAREN || (type >= T_PATH && type <= T_GET_PATH);
}

constexpr uint32_t WALK_BUDGET = 1u << 20;

// A block of the copy and where its copied values start in the original's block.
struct Pair {
  NodeRef copy;
  NodeRef original;
  uint32_t from;
};

}  // namespace

namespace noted {

NodeRef specs[SLOTS];

void note(NodeRef spec, const Cell* body) {
  if (!body->is(T_BLOCK)) return;
  originals.try_emplace(spec, Original{series_cell::node(body), series_cell::head(body)});
  slot(spec) = spec;
}

}  // namespace noted

bool original_body(const Cell* spec, Cell* body) {
  auto found = originals.find(series_cell::node(spec));
  if (found == originals.end() || !memory::is_live_node(found->second.body)) return false;
  *body = Cell{T_BLOCK, uint32_t(found->second.head), found->second.body, 0};
  return true;
}

bool to_original(const Cell* copy, const Cell* original, Cell* at) {
  NodeRef wanted = series_cell::node(at);
  // Walked side by side, without recursion (a body may nest deeply), and for a
  // bounded number of blocks (a block edited to hold itself would never end).
  std::vector<Pair> pending{{series_cell::node(copy), series_cell::node(original),
                             uint32_t(series_cell::head(original))}};
  for (uint32_t budget = WALK_BUDGET; !pending.empty() && budget > 0; budget--) {
    Pair p = pending.back();
    pending.pop_back();
    if (!memory::is_live_node(p.copy) || !memory::is_live_node(p.original)) continue;
    const SeriesBuffer* c = memory::buffer_of(p.copy);
    const SeriesBuffer* o = memory::buffer_of(p.original);
    if (p.copy == wanted) {
      uint32_t index = p.from + uint32_t(series_cell::head(at));
      if (index > o->length()) return false;
      series_cell::set_head(at, int32_t(index));
      at->w2 = p.original;
      return true;
    }
    uint32_t n = c->length();
    for (uint32_t i = 0; i < n && p.from + i < o->length(); i++) {
      const Cell& v = c->cells()[i];
      const Cell& w = o->cells()[p.from + i];
      if (nested_block(v.type()) && w.type() == v.type() && series_cell::node(&v) != series_cell::node(&w))
        pending.push_back({series_cell::node(&v), series_cell::node(&w), uint32_t(series_cell::head(&w))});
    }
  }
  return false;
}

size_t blocks_kept() {
  size_t n = 0;
  for (const Load& l : loads) n += l.batch.blocks.size();
  return n;
}

}  // namespace zol::source_lines
