// The comparison operation codes that every compare implementation takes and the
// hash tables' lookups pass on to it.
#pragma once

namespace zol {

enum CompareOp : int {
  C_EQUAL = 0, C_NOT_EQUAL = 1, C_STRICT_EQUAL = 2, C_LESSER = 3, C_LESSER_EQUAL = 4,
  C_GREATER = 5, C_GREATER_EQUAL = 6, C_SORT = 7, C_CASE_SORT = 8, C_SAME = 9,
  C_WORD_CASE = 10, C_WORD = 11, C_FIND = 12,
};
constexpr int COMPARE_NOT_COMPARABLE = -2;

}  // namespace zol
