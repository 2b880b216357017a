// replace/all over text: every match of a pattern replaced by one text.
//
// The matches are found first, in one pass of the search engine (each search
// starts after the previous match, so replacements never overlap). The new text's
// size is then known, and the text is rewritten once, in the series' own buffer
// where it can be: front to back when the insertion is no longer than a match,
// else back to front after the buffer has grown to the final size (a big buffer
// grows in its own pages). Writing into the buffer the text already occupies
// touches memory that is present; a fresh buffer of 10 MB is 2,500 new pages, and
// their faults cost more than the copy. Where the buffer cannot be rewritten (the
// insertion is wider than the text, or lies in the same buffer) the new text is
// written into a buffer of exactly its size, which takes the old buffer's place in
// the series (series::adopt_content); an owned text's owner hears one change.
#include <algorithm>
#include <cstring>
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
  memory::make_present(to);   // every byte is about to be written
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

// Whether the series' own buffer can take the new text: the insertion's units fit
// the text's, the insertion is not read from the buffer being rewritten, and no
// owner waits to hear the edit.
bool rewrites_in_place(const Cell* s, const Text& with) {
  const SeriesBuffer* b = series::buffer(s);
  const uint8_t* from = b->data();
  bool aliased = with.at >= from && with.at < from + b->size;
  return with.unit <= b->unit() && !aliased && !series::owned(s);
}

// The insertion no longer than a match: every kept stretch moves toward the front.
void shrink_in_place(SeriesBuffer* b, const std::vector<int32_t>& places, int32_t span,
                     const Text& with) {
  uint32_t unit = b->unit();
  uint8_t* base = b->head();
  int64_t length = b->length(), out = places[0];
  for (size_t i = 0; i < places.size(); i++) {
    put(base + out * unit, unit, with.at, with.unit, with.length);
    out += with.length;
    int64_t from = int64_t(places[i]) + span;
    int64_t kept = (i + 1 < places.size() ? places[i + 1] : length) - from;
    if (out != from) std::memmove(base + out * unit, base + from * unit, size_t(kept) * unit);
    out += kept;
  }
  b->set_tail(b->offset + uint32_t(out * unit));
}

// The insertion longer than a match: the buffer holds the final size, and the kept
// stretches move toward the end, last first, so none is overwritten before it moves.
void grow_in_place(Cell* s, const Cell* insertion, const std::vector<int32_t>& places,
                   int32_t span, int64_t total) {
  SeriesBuffer* b = series::buffer(s);
  uint32_t unit = b->unit();
  int64_t length = b->length();
  if (int64_t(b->size - b->offset) < total * unit) {
    memory::expand_series_copy(b, total * unit);
    b = series::buffer(s);   // a collection may have moved every buffer
  }
  Text with = view(insertion);
  uint8_t* base = b->head();
  int64_t end = length, out = total;
  for (size_t i = places.size(); i-- > 0;) {
    int64_t from = int64_t(places[i]) + span;
    out -= end - from;
    std::memmove(base + out * unit, base + from * unit, size_t(end - from) * unit);
    out -= with.length;
    put(base + out * unit, unit, with.at, with.unit, with.length);
    end = places[i];
  }
  b->set_tail(b->offset + uint32_t(total * unit));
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
  if (rewrites_in_place(s, with)) {
    if (with.length <= size) shrink_in_place(series::buffer(s), places, size, with);
    else grow_in_place(s, insertion, places, size, total);
    return;
  }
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
