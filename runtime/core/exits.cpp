// Raising exits (see exits.h for the rules).
#include "runtime/core/exits.h"

#include "runtime/collector/collector.h"

namespace zol::exits {

Cell value{T_UNSET, 0, 0, 0};
Status status;

namespace {
collector::Cells value_cells() { return {&value, &value + 1}; }
}  // namespace

void init() { collector::keep(value_cells); }

void raise(uint32_t code) { throw Unwind{code}; }

void raise_with(uint32_t code, const Cell& carried) {
  value = carried;
  throw Unwind{code};
}

}  // namespace zol::exits
