// Searching text: find and select, every match in turn (the places split and
// replace/all cut at), and the set operations, which compare whole records of
// /skip characters.
//
// A search looks for a needle: one character (a char!), a class of characters (a
// bitset!), or a text: a string-family value or a word by its spelling, and any
// other value by its formed text. It walks the positions that /skip, /part, /last
// and /reverse give; a text must fit inside the /part range.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>

#include "runtime/core/actions.h"
#include "runtime/core/stack.h"
#include "runtime/core/action_types.h"
#include "runtime/datatypes/series/series.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/datatypes/string/actions.h"
#include "runtime/datatypes/word.h"
#include "runtime/core/error.h"
#include "runtime/core/values.h"
#include "runtime/text/search.h"

namespace zol::string {

namespace {

enum class NeedleKind { CHAR, BITSET, TEXT };

struct Search {
  const Cell* value;
  const Cell* part = nullptr;
  const Cell* skip = nullptr;
  bool case_ = false, last = false, reverse = false, match = false;
};

Cell* none_result() { return const_cast<Cell*>(&values::none); }

// The text of a needle that is neither a character, a bitset nor text already: its
// form, in a new string.
Cell formed(const Cell* value) {
  if (value->is(T_BINARY)) fire(err::script::INVALID_ARG, value);
  return actions::form_to_string(value);
}

// A vector! holds numbers, not text: the needle is one element, compared as a value.
int32_t search_elements(const Cell* s, const Search& how, int32_t* span) {
  *span = 1;
  series::Walk w;
  if (!series::plan_search(s, how.part, how.skip, how.last, how.reverse, 1, true, &w)) return -1;
  SeriesBuffer* b = series::buffer(s);
  return series::walk_search(w, how.match, [&](int32_t pos) {
    Cell element = series::element_at(s, b->head() + size_t(pos) * b->unit());
    return actions::compare_typed(&element, how.value, C_EQUAL) == 0;
  });
}

// What a needle is: one character (a char!, or a byte among bytes), a class of
// characters (a bitset!), or a text.
NeedleKind kind_of(const Cell* s, const Cell* value) {
  if (value->is(T_CHAR) || (s->is(T_BINARY) && value->is(T_INTEGER))) return NeedleKind::CHAR;
  return value->is(T_BITSET) ? NeedleKind::BITSET : NeedleKind::TEXT;
}

// Text is compared with case folded unless asked not to be. Among bytes only ASCII
// letters have a case, and bytes looked for as bytes (a binary! or a byte's
// integer!) match exactly, as parse matches them.
text_search::Fold fold_of(const Cell* s, const Cell* needle, bool case_) {
  if (case_) return text_search::Fold::EXACT;
  if (!s->is(T_BINARY)) return text_search::Fold::CASE;
  bool bytes = needle->is(T_BINARY) || needle->is(T_INTEGER);
  return bytes ? text_search::Fold::EXACT : text_search::Fold::ASCII;
}

// The needle of a character or a text: a string-family value or a word by its
// spelling, or bytes among bytes.
void fill_needle(text_search::Needle* needle, NeedleKind kind, const Cell* value) {
  if (kind == NeedleKind::CHAR) needle->add_char(value->w2);
  else needle->add(view(value));
}

// The prepared needles of the last few texts searched for, so that a search run
// again and again (`find line "lorem"` in a loop) does not fold its needle each
// time. An entry is found by the needle's fold, width and bytes, compared whole: a
// text changed in place since (appended to, poked) no longer matches its entry,
// however it was changed. Needles of more than BYTES bytes are prepared at each
// search, where the search itself costs more.
class PreparedNeedles {
 public:
  static constexpr size_t BYTES = 64;
  // The needle for `text` under `fold`: a cached one, or one prepared into `own`
  // when the text is too long to keep.
  const text_search::Needle& of(const text_search::Units& text, text_search::Fold fold,
                                std::optional<text_search::Needle>& own) {
    size_t bytes = size_t(text.length) * text.unit;
    if (bytes > BYTES) {
      own.emplace(fold);
      own->add(text);
      return *own;
    }
    for (Entry& e : entries_)
      if (e.needle && e.needle->fold() == fold && e.unit == text.unit && e.bytes == bytes &&
          std::memcmp(e.text, text.at, bytes) == 0)
        return *e.needle;
    Entry& e = entries_[next_];
    next_ = (next_ + 1) % entries_.size();
    e.needle.emplace(fold);
    e.needle->add(text);
    e.unit = text.unit;
    e.bytes = bytes;
    std::memcpy(e.text, text.at, bytes);
    return *e.needle;
  }

 private:
  struct Entry {
    std::optional<text_search::Needle> needle;
    uint32_t unit = 0;
    size_t bytes = 0;
    uint8_t text[BYTES];
  };
  std::array<Entry, 4> entries_;
  size_t next_ = 0;
};

PreparedNeedles prepared_needles;

// The position of the needle from the buffer start, or -1; *span receives the
// characters it covers.
int32_t search(const Cell* s, const Search& how, int32_t* span) {
  if (s->is(T_VECTOR)) return search_elements(s, how, span);
  Cell text = *how.value;
  NeedleKind kind = kind_of(s, how.value);
  if (kind == NeedleKind::TEXT && !series::is_any_string(text.type()) &&
      !word::any_word(text.type()) && !(s->is(T_BINARY) && text.is(T_BINARY)))
    text = formed(&text);
  Text needle_text = kind == NeedleKind::TEXT ? view(&text) : Text{};
  *span = kind == NeedleKind::TEXT ? needle_text.length : 1;
  if (*span == 0) return -1;
  series::Walk w;
  if (!series::plan_search(s, how.part, how.skip, how.last, how.reverse, *span, true, &w))
    return -1;
  Text hay = whole_text(s);
  if (kind == NeedleKind::BITSET)
    return series::walk_search(w, how.match,
                               [&](int32_t pos) { return bitset_has(how.value, hay[pos]); });
  std::optional<text_search::Needle> own;
  text_search::Fold fold = fold_of(s, &text, how.case_);
  if (kind == NeedleKind::CHAR) {
    own.emplace(fold);
    fill_needle(&*own, kind, &text);
  }
  const text_search::Needle& needle = own ? *own : prepared_needles.of(needle_text, fold, own);
  if (how.match) {   // only the first position, when the walk has one
    bool tried = w.backwards || w.from <= w.limit;
    return tried && needle.at(hay, w.from) ? w.from : -1;
  }
  return needle.find(hay, {w.from, w.backwards ? 0 : w.limit, w.step, w.backwards});
}

void refuse_unimplemented(bool same, bool any) {
  if (same || any) fire(err::internal::NOT_DONE);
}

}  // namespace

Places match_places(const Cell* s, const Cell* value, bool case_) {
  Places places{{}, 1};
  int32_t from = series::head_index(s);
  Text hay = whole_text(s);
  if (kind_of(s, value) == NeedleKind::BITSET) {
    for (int32_t pos = from; pos < hay.length; pos++)
      if (bitset_has(value, hay[pos])) places.at.push_back(pos);
    return places;
  }
  text_search::Needle needle(fold_of(s, value, case_));
  fill_needle(&needle, kind_of(s, value), value);
  places.span = needle.length();
  places.at.reserve(16);   // a line's words without growing
  needle.find_all(hay, from, &places.at);
  return places;
}

Cell* select(Cell* s, const Cell* value, const FindOptions& how) {
  refuse_unimplemented(how.same, how.any);
  int32_t span;
  int32_t pos = search(s, Search{value, how.part, how.skip, how.case_, how.last, how.reverse, false},
                       &span);
  if (pos < 0 || pos + span >= series::buffer_length(s)) return none_result();
  Text t = whole_text(s);
  *s = series::element_at(s, t.at + size_t(pos + span) * t.unit);
  return s;
}

Cell* find(Cell* s, const Cell* value, const FindOptions& how) {
  refuse_unimplemented(how.same, how.any);
  int32_t span;
  int32_t pos = search(
      s, Search{value, how.part, how.skip, how.case_, how.last, how.reverse, how.match}, &span);
  if (pos < 0) return none_result();
  series_cell::set_head(s, how.tail ? pos + span : pos);
  return s;
}

// --- set operations ----------------------------------------------------------------------------

namespace {

// A record of a text: `length` characters (the last record may be short).
struct Record {
  const Text& text;
  int32_t start, length;
};

Record record_at(const Text& t, int32_t start, int32_t step) {
  return {t, start, std::min(step, t.length - start)};
}

text_search::Units units_of(const Record& r) {
  return {r.text.at + size_t(r.start) * r.text.unit, r.text.unit, r.length};
}

bool same_record(const Record& a, const Record& b, bool exact) {
  return text_search::same(units_of(a), units_of(b),
                           exact ? text_search::Fold::EXACT : text_search::Fold::CASE);
}

// One of the records of `in` (from its head, `step` characters apart) equals `r`.
bool has_record(const Cell* in, const Record& r, int32_t step, bool exact) {
  Text t = view(in);
  for (int32_t i = 0; i < t.length; i += step)
    if (same_record(record_at(t, i, step), r, exact)) return true;
  return false;
}

// A record as equality sees it: its characters, folded unless compared exactly.
// Two records are the same (same_record) exactly when their keys are equal.
std::u32string key_of(const Record& r, bool exact) {
  std::u32string key(size_t(r.length), U'\0');
  for (int32_t k = 0; k < r.length; k++) key[size_t(k)] = char32_t(fold(r.text[r.start + k], exact));
  return key;
}

using RecordKeys = std::unordered_set<std::u32string>;

// The keys of the records of `in` from its head, `step` characters apart.
RecordKeys keys_of(const Cell* in, int32_t step, bool exact) {
  Text t = view(in);
  RecordKeys keys;
  for (int32_t i = 0; i < t.length; i += step) keys.insert(key_of(record_at(t, i, step), exact));
  return keys;
}

// The records already in the result, for the test that keeps each once. While the
// result is a whole number of records its records are the ones appended, so their
// keys answer; a short last record (from an operand whose length is no multiple
// of the step) shifts every record appended after it, and the result's own records
// are then searched as they fall.
struct Collected {
  RecordKeys keys;
  bool aligned = true;
  bool has(const Cell* result, const Record& r, const std::u32string& key, int32_t step,
           bool exact) const {
    return aligned ? keys.count(key) != 0 : has_record(result, r, step, exact);
  }
};

// One pass over `from`: each record that passes the membership test against
// `other` and is not in the result yet is appended to it.
void collect_records(Cell* result, Collected& collected, const Cell* from, const Cell* other,
                     int op, int32_t step, bool exact) {
  bool tests_other = op == OP_INTERSECT || op == OP_EXCLUDE || op == OP_DIFFERENCE;
  RecordKeys members = tests_other ? keys_of(other, step, exact) : RecordKeys{};
  for (int32_t i = 0; i < length(from); i += step) {
    Text t = view(from);
    Record r = record_at(t, i, step);
    std::u32string key = key_of(r, exact);
    if (tests_other && (members.count(key) != 0) != (op == OP_INTERSECT)) continue;
    if (collected.has(result, r, key, step, exact)) continue;
    Cell piece = *from;
    series_cell::set_head(&piece, series_cell::head(from) + i);
    concatenate(result, &piece, r.length, 0, true, CONCAT_APPEND);
    collected.keys.insert(std::move(key));
    if (r.length < step) collected.aligned = false;
  }
}

}  // namespace

void do_set_op(bool case_, const Cell* skip, int op) {
  auto [first, second, step] = series::set_operands(skip, op);
  int32_t room = length(&first) + (op == OP_UNION ? length(&second) : 0);
  Cell* result = stack::push_unset();
  make_at_units(result, uint32_t(std::max(room, 1)), 1);
  Collected collected;
  collect_records(result, collected, &first, &second, op, step, case_);
  if (op == OP_UNION || op == OP_DIFFERENCE)
    collect_records(result, collected, &second, &first, op, step, case_);
  stack::set_result(result);
}

}  // namespace zol::string
