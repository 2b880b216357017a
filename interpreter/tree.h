// Function bodies compiled into trees: what the evaluator derives once from a body
// it runs often (which cells are calls, operators, locals, literal branches...), so
// that later runs skip the lookups and the dispatch that the general path does at
// every step. tree.cpp describes the nodes, when a tree is made, what it trusts and
// how it hands over to the general path when that trust fails.
#pragma once
#include <cstddef>

#include "runtime/cell/cell.h"

namespace zol::interpreter::tree {

// Runs a function's body (the current frame is the function's, its arguments and
// locals in place) through the body's tree, its value left at base, and answers
// true; answers false, having done nothing, when the general path should run it
// (no tree yet, none possible, a trace running). Makes the tree at the second run.
bool run_body(const Cell* body, Cell* base);

// Frees a tree the prepared-form registry dropped (prepared::init's free function).
void free(void* tree);

// The bytes held by live trees, for stats.
size_t bytes();

}  // namespace zol::interpreter::tree
