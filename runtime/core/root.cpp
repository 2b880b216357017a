// The root block and shutdown (see root.h).
#include "runtime/core/root.h"

#include "runtime/base/system.h"
#include "runtime/collector/collector.h"
#include "runtime/memory/memory.h"

namespace zol::runtime {

NodeRef root_block = 0;
bool initialized = false;

namespace {
// Marks the root block's node and then every value cell it holds, from its first cell up to its
// tail, so the series those cells name stay reachable.
void mark_root_block() {
  if (!memory::is_live_node(root_block)) return;
  collector::mark_node(root_block);
  const SeriesBuffer& read = *memory::buffer_of(root_block);
  collector::mark_values(read.cells(), read.cell_tail());
}
}  // namespace

void make_root_block() {
  root_block = memory::alloc_cells(ROOT_BLOCK_CELLS);
  // Registered with the collector so that each marking pass calls mark_root_block.
  collector::keep(mark_root_block);
}

void cleanup() {
  // The collector is switched off and its callbacks dropped before the frames and system memory
  // are freed.
  collector::enabled = 0;
  collector::forget_registrations();
  memory::free_all_frames();
  system::free_all();
  root_block = 0;
  initialized = false;
}

bool is_initialized() { return initialized; }

}  // namespace zol::runtime
