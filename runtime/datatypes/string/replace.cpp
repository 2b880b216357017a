// replace/all over text: every match of a pattern replaced by one text.
//
// The matches are found first, in one pass of the search engine (each search
// starts after the previous match, so replacements never overlap). The new text's
// size is then known: it is written once, into a buffer of exactly that size,
// which takes the old buffer's place in the series (series::adopt_content). Changing
// the old buffer instead would write the text twice, the new part into a buffer
// of its own and then that over the old content, and on a large text those writes
// are nearly all of the work.
#include <algorithm>
#include <vector>

#include "platform/platform.h"
#include "runtime/core/error.h"
#include "runtime/core/stack.h"
#include "runtime/datatypes/series/series.h"
#include "runtime/datatypes/string/actions.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/text/search.h"

namespace zol::string {

namespace {

// Writes n characters of `unit` bytes from src at out, in the wider unit of the
// result, and answers the place after them.
uint8_t* put(uint8_t* out, uint32_t to_unit, const uint8_t* src, uint32_t unit, int32_t n) {
  widen_units(out, to_unit, src, unit, uint32_t(n));
  return out + size_t(n) * to_unit;
}

// The result written into `built` (empty, with room for all of it): the old text
// with the insertion in place of every match.
void write_replaced(Cell* built, const Cell* s, const std::vector<int32_t>& places, int32_t size,
                    const Cell* insertion) {
  SeriesBuffer* to = series::buffer(built);
  uint32_t unit = to->unit();
  // Every byte is about to be written: a big buffer's pages come in one call
  // rather than a fault each.
  if (memory::is_big(to)) platform::fill_pages(to->raw_data(), to->size);
  Text old = whole_text(s), with = view(insertion);
  uint8_t* out = to->head();
  int32_t from = 0;
  for (int32_t at : places) {
    out = put(out, unit, old.at + size_t(from) * old.unit, old.unit, at - from);
    out = put(out, unit, with.at, with.unit, with.length);
    from = at + size;
  }
  out = put(out, unit, old.at + size_t(from) * old.unit, old.unit, old.length - from);
  to->set_tail(uint32_t(out - to->data()));
}

}  // namespace

void replace_all(Cell* s, const Cell* pattern, const Cell* insertion, bool case_) {
  Places found = match_places(s, pattern, case_);
  const std::vector<int32_t>& places = found.at;
  if (places.empty()) return;
  int32_t size = found.span;
  Text with = view(insertion);
  uint32_t unit = std::max(series::buffer(s)->unit(), with.unit);
  int64_t total = int64_t(series::buffer_length(s)) +
                  int64_t(places.size()) * (int64_t(with.length) - size);
  if (total * unit > int64_t(MAX_DATA_SIZE)) fire(err::internal::NO_MEMORY);
  Cell* built = stack::push_unset();
  make_at_units(built, uint32_t(total), unit);
  write_replaced(built, s, places, size, insertion);
  if (!series::adopt_content(s, built)) {
    // An owned text: its owner hears one change from the first match on.
    Cell target = *s, new_part = *built;
    series_cell::set_head(&target, places[0]);
    series_cell::set_head(&new_part, places[0]);
    change(&target, &new_part, series::buffer_length(s) - places[0], false, 1);
  }
  stack::pop(1);
}

}  // namespace zol::string
