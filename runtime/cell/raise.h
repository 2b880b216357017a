// Raising a language error by its catalogue id: what every layer of the runtime
// needs, from the memory manager up, to report a failure.
//
// Every failure the language reports is an error! value made from a category and an
// id of the catalogue, plus up to three argument values. Runtime code raises one
// with fire(), which never returns: the error travels as an exit to the nearest
// guard that takes errors. The categories and ids are the positions of the
// categories in the catalogue and of the ids in their category (ids start at 2;
// an error's code is category * 100 + id - 2), listed once in error_ids.h. The
// message templates themselves belong to the catalogue, which the standard library
// defines.
//
// fire() is declared here and defined with the error! values (runtime/core/error.h),
// which build the error from the catalogue: the layers below only name the id.
#pragma once
#include "runtime/cell/cell.h"
#include "runtime/cell/error_ids.h"

namespace zol::err {

#define ZOL_ERR_CATEGORY(CATEGORY, type, name) CATEGORY,
enum Category : int { ZOL_ERROR_CATEGORIES(ZOL_ERR_CATEGORY) CATEGORY_COUNT };
#undef ZOL_ERR_CATEGORY

// One id type per category (err::script::NO_VALUE, ...). An id's value is its
// position in the category's object, after the words `code` and `type`.
#define ZOL_ERR_ID(ID, name) ID,
#define ZOL_ERR_ID_TYPE(CATEGORY, type, name) \
  enum class type : int { CODE_WORD_, TYPE_WORD_, ZOL_ERRORS_##CATEGORY(ZOL_ERR_ID) };
ZOL_ERROR_CATEGORIES(ZOL_ERR_ID_TYPE)
#undef ZOL_ERR_ID_TYPE
#undef ZOL_ERR_ID

// A category and an id of the catalogue. It is made only from an id of one of the
// types above, which gives its category, so the two cannot disagree.
struct Id {
  Category category;
  int id;
#define ZOL_ERR_FROM(CATEGORY, type, name) \
  constexpr Id(type i) : category(CATEGORY), id(int(i)) {}
  ZOL_ERROR_CATEGORIES(ZOL_ERR_FROM)
#undef ZOL_ERR_FROM
  // The error's code: category * 100 + id - 2.
  constexpr int code() const { return category * 100 + id - 2; }
  friend constexpr bool operator==(Id, Id) = default;
};

}  // namespace zol::err

namespace zol {

// Builds the error! value and raises it. Missing arguments are null.
[[noreturn]] void fire(err::Id id, const Cell* arg1 = nullptr,
                       const Cell* arg2 = nullptr, const Cell* arg3 = nullptr);

// The same error started as a pending exit (runtime/core/exits.h), for a raiser that
// returns at once and whose callers pass a pending exit on: no C++ exception.
void signal_error(err::Id id, const Cell* arg1 = nullptr, const Cell* arg2 = nullptr,
                  const Cell* arg3 = nullptr);

}  // namespace zol
