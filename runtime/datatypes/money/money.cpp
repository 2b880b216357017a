// money!: the cell, the currency list, make and to, the text form, comparison,
// paths and pick, random and the parity tests (see money.h). The arithmetic and
// rounding are in arithmetic.cpp.
#include "runtime/datatypes/money/money.h"

#include <cmath>
#include <cstring>

#include "runtime/core/action_types.h"
#include "runtime/core/context.h"
#include "runtime/core/error.h"
#include "runtime/core/known_words.h"
#include "runtime/core/number_scan.h"
#include "runtime/core/random.h"
#include "runtime/core/stack.h"
#include "runtime/core/symbol.h"
#include "runtime/core/values.h"
#include "runtime/core/words.h"
#include "runtime/datatypes/block/block.h"
#include "runtime/datatypes/float/float.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/string/string.h"
#include "runtime/datatypes/word.h"
#include "runtime/memory/memory.h"
#include "runtime/numeric/floattext.h"

namespace zol::money {
namespace {

// The offsets follow the cell layout: the currency index sits in byte 4 and the 11 packed amount
// bytes start at byte 5. units and store copy the whole cell through a byte array to reach them.
constexpr int CELL_BYTES = 16;
constexpr int CURRENCY_BYTE = 4;
constexpr int AMOUNT_START = 5;
constexpr int DEFAULT_DECIMALS = 2;
// from_block refuses a fraction count above this, so the count adds less than one whole unit to
// the amount.
constexpr int LARGEST_FRACTION_INTEGER = 99999;   // a spec block's hundred-thousandths

// Raises the error with the money! datatype as its first argument and the offending value as its
// second; it never returns.
[[noreturn]] void fire_with_money(err::script id, const Cell* value) {
  Cell type = values::of_datatype(T_MONEY);
  fire(id, &type, value);
}

// --- the system object ----------------------------------------------------------------

// A field of an object, or null (also when there is no object).
const Cell* object_field(const Cell* object, uint32_t known) {
  return object && object->is(T_OBJECT) ? object::value_of(object, known) : nullptr;
}

// Reads system/<group>/<field>. A missing system object, group or field answers null, because
// object_field passes a null object through.
const Cell* system_field(uint32_t group, uint32_t field) {
  return object_field(object_field(context::global_value(words::system_), group), field);
}

// system/locale/currencies/list, or null before the system object has one.
const Cell* currency_list() {
  // The list is read again on each call. A stored index is only a position, so reordering the list
  // changes which code an existing value shows.
  const Cell* currencies = system_field(words::locale, words::currencies);
  const Cell* list = object_field(currencies, words::list);
  return list && list->is(T_BLOCK) ? list : nullptr;
}

// Fraction digits shown by form and mold: system/options/money-digits when it is
// an integer!, else 2; never more than the 5 kept.
int shown_decimals(bool all) {
  const Cell* digits = system_field(words::options, words::money_digits);
  // With money-digits 3 this answers 3, and with 7 it answers 5. A zero or negative setting shows
  // no fraction, because text_of adds the point only when decimals is above 0.
  int d = digits && digits->is(T_INTEGER) ? cell::get_int(digits) : DEFAULT_DECIMALS;
  return all || d > FRACTION_DIGITS ? FRACTION_DIGITS : d;
}

// --- text -------------------------------------------------------------------------------

// Room for the longest text: "-", a code, "$", 17 digits with 5 group marks,
// "." and 5 decimals.
constexpr int TEXT_ROOM = 48;

// add does no bounds check: the digit limits keep a text within TEXT_ROOM.
struct Text {
  char bytes[TEXT_ROOM];
  int length = 0;
  void add(char c) { bytes[length++] = c; }
};

// The decimal digits of the integer part, most significant first; "0" for none.
int integer_digits(Units m, char* out) {
  char reversed[INTEGER_DIGITS];
  int n = 0;
  // The do-while emits one digit even for a zero integer part. With the 5 kept fraction digits,
  // 1234.5 is 123450000 units: whole is 1234, reversed becomes "4321" and out becomes "1234".
  Units whole = m / Units(SCALE);
  do {
    reversed[n++] = char('0' + int(whole % 10));
    whole /= 10;
  } while (whole != 0);
  for (int i = 0; i < n; i++) out[i] = reversed[n - 1 - i];
  return n;
}

// The text of a value: "-", the code, "$", the integer digits (grouped by "'"
// in threes from the units when asked), and the given number of fraction
// digits, cut rather than rounded.
Text text_of(const Cell* value, int decimals, bool grouping) {
  Text text;
  // sign reads the magnitude, so a zero amount never shows "-".
  if (sign(value) < 0) text.add('-');
  Cell code = currency_word(currency(value));
  if (!code.is(T_NONE)) {
    uint32_t sym = word_cell::symbol(&code);
    const char* name = symbol::get_c_string(sym);
    // At most three letters of the code are copied.
    for (uint32_t i = 0; i < symbol::name_length(sym) && i < 3; i++) text.add(name[i]);
  }
  text.add('$');
  Units m = units(value);
  char digits[INTEGER_DIGITS];
  int n = integer_digits(m, digits);
  for (int i = 0; i < n; i++) {
    text.add(digits[i]);
    int left = n - 1 - i;
    // left counts the digits still to come. For "1234567", a mark follows index 0 (left 6) and
    // index 3 (left 3), giving "1'234'567".
    if (grouping && left > 0 && left % 3 == 0) text.add('\'');
  }
  if (decimals > 0) {
    text.add('.');
    int64_t f = int64_t(m % Units(SCALE));
    char fraction[FRACTION_DIGITS];
    // All five fraction digits are filled from the right, so leading zeros are kept. Only the
    // first `decimals` of them are taken: 0.98765 shown with 2 decimals gives ".98", not ".99".
    for (int i = FRACTION_DIGITS - 1; i >= 0; i--, f /= 10) fraction[i] = char('0' + f % 10);
    for (int i = 0; i < decimals; i++) text.add(fraction[i]);
  }
  return text;
}

// limit is the room left, and it shrinks by the bytes appended.
int append_text(Cell* buffer, const Text& text, int limit) {
  string::concatenate_literal_part(buffer, text.bytes, uint32_t(text.length));
  return limit - text.length;
}

int form(const Cell* value, Cell* buffer, const Cell*, int limit) {
  return append_text(buffer, text_of(value, shown_decimals(false), true), limit);
}

// mold never groups, and under /all it shows all five fraction digits.
int mold(const Cell* value, Cell* buffer, const MoldOptions& how, int limit) {
  return append_text(buffer, text_of(value, shown_decimals(how.all), false), limit);
}

// --- make and to ------------------------------------------------------------------------

Cell* from_currency(Cell* proto, const Cell* word) {
  // Answers a zero amount carrying the code's currency. A code not in the list raises bad-make-arg
  // with the word.
  int index = currency_index(word_cell::symbol(word));
  if (index < 0) fire_with_money(err::script::BAD_MAKE_ARG, word);
  return store(proto, false, index, 0);
}

// [code] amount [fraction]: an optional currency word, an integer! or float!
// amount, and after an integer! amount an optional count of hundred-thousandths
// (0 to 99999) carrying the amount's sign.
Cell* from_block(Cell* proto, Cell* spec) {
  auto refuse = [&]() -> Cell* { fire_with_money(err::script::BAD_MAKE_ARG, spec); };
  int32_t n = block::length(spec);
  // A spec has one to three cells.
  if (n < 1 || n > 3) refuse();
  const Cell* v = block::clip_head_cell(spec);
  const Cell* end = v + n;
  int index = 0;
  if (v->is(T_WORD)) {
    index = currency_index(word_cell::symbol(v));
    // A code word must be followed by an amount.
    if (index < 0 || ++v == end) refuse();
  }
  Cell amount{};
  if (v->is(T_INTEGER)) from_integer(&amount, cell::get_int(v));
  else if (v->is(T_FLOAT)) from_float(&amount, cell::get_double(v), true);
  else refuse();
  bool whole = v->is(T_INTEGER);
  // Example: [USD 12 50000] gives 1200000 + 50000 = 1250000 units, which is USD$12.5. With -12,
  // the sum is stored negative, so the amount is -12.5. A third cell after a float amount is
  // refused.
  if (++v != end) {
    if (!whole || !v->is(T_INTEGER)) refuse();
    int32_t fraction = cell::get_int(v);
    if (fraction < 0 || fraction > LARGEST_FRACTION_INTEGER || ++v != end) refuse();
    // Added to the magnitude, it moves the amount away from zero like its sign.
    Result sum = add(units(&amount), Units(fraction));
    // A sum too large for the magnitude is refused rather than stored.
    if (sum.outcome != Outcome::OK) refuse();
    store(&amount, negative(&amount), 0, sum.magnitude);
  }
  return store(proto, negative(&amount), index, units(&amount));
}

// A money text at the string's unit size, through the money scanner.
Cell* from_text(Cell* proto, Cell* spec) {
  Cell type = values::of_datatype(T_MONEY);
  // The scanner works on the string's raw units at their width. Its offsets (currency, amount,
  // point, end) count characters from the clip head.
  SeriesBuffer* b = memory::buffer_of(series_cell::node(spec));
  int count = int(string::clip_length(spec));
  const uint8_t* start = string::clip_head_bytes(spec);
  int unit = int(b->unit());
  number::MoneyText found;
  if (!number::scan_money(start, count, unit, &found)) fire(err::script::BAD_TO_ARG, &type, spec);
  // The scanner admits only ASCII characters, so each fits a byte.
  std::string bytes(size_t(count), '\0');
  // The characters are copied into one byte each, so the TextParts pointers can index the copy
  // with those same offsets.
  for (int i = 0; i < count; i++) bytes[size_t(i)] = char(string::get_char(start + i * unit, uint32_t(unit)));
  const char* text = bytes.data();
  TextParts parts;
  parts.negative = found.negative;
  parts.currency = found.currency >= 0 ? text + found.currency : nullptr;
  parts.integer = text + found.amount;
  parts.integer_end = text + (found.point >= 0 ? found.point : found.end);
  // Without a point, the fraction range is empty and sits at the integer's end.
  parts.fraction = found.point >= 0 ? text + found.point + 1 : parts.integer_end;
  parts.fraction_end = found.point >= 0 ? text + found.end : parts.integer_end;
  switch (make_at(proto, parts)) {
    case Made::OK: return proto;
    case Made::OVERFLOW: fire(err::script::TYPE_LIMIT, &type);
    // An unknown currency falls through to bad-to-arg on the whole spec.
    case Made::UNKNOWN_CURRENCY: break;
  }
  fire(err::script::BAD_TO_ARG, &type, spec);
}

Cell* to(Cell* proto, Cell* spec, int) {
  switch (spec->type()) {
    // A money! spec is answered as it is, not written into proto.
    case T_MONEY: return spec;
    case T_INTEGER: return from_integer(proto, cell::get_int(spec));
    // Floats are converted strictly: more than five fraction digits are refused.
    case T_FLOAT: return from_float(proto, cell::get_double(spec), true);
    case T_STRING: case T_FILE: case T_URL: case T_TAG: case T_EMAIL: case T_REF:
      return from_text(proto, spec);
    default: {
      Cell type = values::of_datatype(T_MONEY);
      fire(err::script::BAD_TO_ARG, &type, spec);
    }
  }
}

Cell* make(Cell* proto, Cell* spec, int type) {
  // make adds a currency word and a block spec to the forms that to accepts.
  if (spec->is(T_WORD)) return from_currency(proto, spec);
  if (spec->is(T_BLOCK)) return from_block(proto, spec);
  return to(proto, spec, type);
}

// --- comparison -------------------------------------------------------------------------

// The order of two signed amounts: -1, 0 or 1.
int compare_values(const Cell* a, const Cell* b) {
  // Signs decide first; equal signs compare magnitudes, reversed when both are negative. For -5
  // against -3 the magnitude order is 1, so the answer is -1.
  int sa = sign(a), sb = sign(b);
  if (sa != sb) return sa < sb ? -1 : 1;
  Units x = units(a), y = units(b);
  int by_magnitude = (x > y) - (x < y);
  return sa < 0 ? -by_magnitude : by_magnitude;
}

// When not strict, a value with no currency matches any currency.
bool same_currency(const Cell* a, const Cell* b, bool strict) {
  int x = currency(a), y = currency(b);
  return x == y || (!strict && (x == 0 || y == 0));
}

// Sorting: no currency first, then codes by name, then amounts.
int compare_sort(const Cell* a, const Cell* b) {
  int x = currency(a), y = currency(b);
  if (x != y) {
    if (x == 0 || y == 0) return x == 0 ? -1 : 1;
    Cell cx = currency_word(x), cy = currency_word(y);
    // A code position with no word in the list is ordered by its index.
    if (cx.is(T_NONE) || cy.is(T_NONE)) return x < y ? -1 : 1;
    int by_name = symbol::compare_names(word_cell::symbol(&cx), word_cell::symbol(&cy), C_LESSER);
    // Equal names fall through to ordering by amount.
    if (by_name) return by_name;
  }
  return compare_values(a, b);
}

// A money! value against a double by their signed values: a float too small or
// too large for an amount is ordered by its sign alone.
int compare_with_double(const Cell* m, double x, int op) {
  double magnitude = std::fabs(x);
  // A nonzero float below 0.00001 cannot be made into an amount. A nonzero money value wins by its
  // own sign; a zero money value is below a positive float and above a negative one.
  if (magnitude > 0 && magnitude < 1e-5) {
    int s = sign(m);
    return s != 0 ? s : (x < 0 ? 1 : -1);
  }
  // A float at or beyond 1e17 exceeds any amount, so its sign alone orders it.
  if (magnitude >= 1e17 && !std::isnan(x)) return x < 0 ? 1 : -1;
  Cell converted{};
  from_float(&converted, x, true);
  return compare(m, &converted, op);
}

// --- paths and pick ---------------------------------------------------------------------

enum Field { NO_FIELD, CODE, AMOUNT };

Field field_of(const Cell* element) {
  if (element->is(T_INTEGER)) {
    int32_t n = cell::get_int(element);
    // Index 1 picks the code and index 2 the amount; any other integer picks nothing.
    return n == 1 ? CODE : n == 2 ? AMOUNT : NO_FIELD;
  }
  if (!word::any_word(element->type())) return NO_FIELD;
  // Any kind of word matches code or amount by resolved symbol, so letter case does not matter.
  uint32_t sym = symbol::resolve(word_cell::symbol(element));
  if (sym == symbol::resolve(words::code)) return CODE;
  if (sym == symbol::resolve(words::amount)) return AMOUNT;
  return NO_FIELD;
}

Cell field_value(const Cell* value, Field field) {
  // The code is answered as a word!, or none when the value has no currency.
  if (field == CODE) return currency_word(currency(value));
  Cell amount{};
  // The amount keeps the sign but drops the currency.
  return *store(&amount, negative(value), 0, units(value));
}

Cell* eval_path(Cell* parent, Cell* element, Cell* value, Cell* path) {
  Cell p = path ? *path : values::none;
  // Setting through a path is always refused.
  if (value) fire(err::script::BAD_PATH_SET, &p, element);
  Field field = field_of(element);
  if (field == NO_FIELD) fire(err::script::INVALID_PATH, &p, element);
  *parent = field_value(parent, field);
  return parent;
}

Cell* pick(Cell* value, int32_t, Cell* index_cell) {
  Field field = index_cell ? field_of(index_cell) : NO_FIELD;
  // An index that names no field raises out-of-range.
  if (field == NO_FIELD) fire(err::script::OUT_OF_RANGE, index_cell);
  *value = field_value(value, field);
  return value;
}

// --- the other actions ------------------------------------------------------------------

void absolute() {
  Cell* v = stack::arg(0);
  // Clears the sign of frame argument 0 in place and keeps its currency.
  store(v, false, currency(v), units(v));
}

// store drops the sign of a zero magnitude, so negating zero stays positive.
Cell* negate(Cell* value) { return store(value, !negative(value), currency(value), units(value)); }

// The last digit of the integer part decides parity: 3.7 is odd and -4.5 is even.
int units_digit(const Cell* value) { return int(units(value) / Units(SCALE) % 10); }
bool even_q(const Cell* value) { return units_digit(value) % 2 == 0; }
bool odd_q(const Cell* value) { return units_digit(value) % 2 == 1; }

// A magnitude not above the value's, drawn digit by digit from the first
// significant one: below the bound's digit the rest is free; equal to it, the
// draw goes on under the bound only when two further draws agree, which keeps
// the chance of reaching the bound itself small.
Cell* random(Cell* value, bool seed, bool secure, bool) {
  if (seed) {
    // A seed mixes the three words with the sign bit and answers unset.
    random::seed(value->w1 ^ value->w2 ^ value->w3 ^ (negative(value) ? 1u : 0u));
    return cell::copy(&values::unset, value);
  }
  // A zero amount is answered unchanged.
  if (units(value) == 0) return value;
  auto next = [secure] { return secure ? random::secure_next() : random::next(); };
  uint8_t bound[AMOUNT_BYTES], drawn[AMOUNT_BYTES] = {};
  pack(units(value), bound);
  // first is the position of the leading digit among the TOTAL_DIGITS digits. For 12 (1200000
  // units, 7 digits), first is 22 - 7 + 1 = 16.
  int first = TOTAL_DIGITS - count_digits(units(value)) + 1;
  bool free = false;
  for (int i = first; i <= TOTAL_DIGITS; i++) {
    if (free) {
      set_digit(drawn, i, int(next() % 10));
      continue;
    }
    int d = get_digit(bound, i);
    for (;;) {
      // A bound digit of 0 always draws 0, so it retries until the two agreeing draws accept it.
      int r = int(next() % uint32_t(d + 1));
      if (r < d) {
        set_digit(drawn, i, r);
        free = true;
        break;
      }
      // Two draws modulo 1000 agree in roughly one try in a thousand; otherwise this digit is
      // drawn again.
      if (next() % 1000 == next() % 1000) {
        set_digit(drawn, i, d);
        break;
      }
    }
  }
  // The drawn magnitude keeps the value's sign and currency, and it may be zero.
  return store(value, negative(value), currency(value), unpack(drawn));
}

}  // namespace

// --- cells ------------------------------------------------------------------------------

bool negative(const Cell* c) { return (c->header & SIGN_BIT) != 0; }
// With little-endian words, the low byte of w1 is cell byte 4.
int currency(const Cell* c) { return int(c->w1 & 0xFF); }

Units units(const Cell* c) {
  uint8_t raw[CELL_BYTES];
  std::memcpy(raw, c, CELL_BYTES);
  return unpack(raw + AMOUNT_START);
}

int sign(const Cell* c) { return units(c) == 0 ? 0 : negative(c) ? -1 : 1; }

// raw starts zeroed, so bytes 0-3 do not carry the old header into the cell. The header is rebuilt
// from the type, the kept new-line flag and the sign, which is set only when the magnitude is
// nonzero.
Cell* store(Cell* c, bool negative, int currency, Units magnitude) {
  uint8_t raw[CELL_BYTES] = {};
  raw[CURRENCY_BYTE] = uint8_t(currency);
  pack(magnitude, raw + AMOUNT_START);
  uint32_t words[4];
  std::memcpy(words, raw, CELL_BYTES);
  uint32_t header = (c->header & HEADER_NEW_LINE) | T_MONEY | (negative && magnitude ? SIGN_BIT : 0);
  return cell::set(c, header, words[1], words[2], words[3]);
}

// Copies from w1 onward: the index byte at cell byte 4, then the 11 amount bytes.
void raw_bytes(const Cell* c, uint8_t* out) { std::memcpy(out, &c->w1, RAW_BYTES); }

bool make_raw(Cell* c, bool negative, const uint8_t* bytes) {
  // Only the amount bytes are checked; any index byte from 0 to 255 is accepted.
  for (int i = 1; i < RAW_BYTES; i++)
    if ((bytes[i] >> 4) > 9 || (bytes[i] & 0xF) > 9) return false;
  store(c, negative, bytes[0], unpack(bytes + 1));
  return true;
}

Cell* push(bool negative, int currency, Units magnitude) {
  Cell c{};
  return stack::push(store(&c, negative, currency, magnitude));
}

// --- currencies -------------------------------------------------------------------------

int currency_index(uint32_t symbol) {
  // Non-word entries are skipped but still take up a position. A match past position 255 raises
  // currency-limit instead of answering -1.
  const Cell* list = currency_list();
  if (!list) return -1;
  Cell blk = *list;
  int32_t n = block::length(&blk);
  const Cell* codes = block::clip_head_cell(&blk);
  uint32_t wanted = symbol::resolve(symbol);
  for (int32_t i = 0; i < n; i++) {
    if (!word::any_word(codes[i].type()) || symbol::resolve(word_cell::symbol(&codes[i])) != wanted)
      continue;
    if (i + 1 > MAX_CURRENCY_INDEX) {
      Cell code = codes[i];
      fire(err::script::CURRENCY_LIMIT, &code);
    }
    return int(i + 1);
  }
  return -1;
}

Cell currency_word(int index) {
  const Cell* list = index > 0 ? currency_list() : nullptr;
  if (!list) return values::none;
  Cell blk = *list;
  // A position past the list's end, or one holding no word, answers none.
  if (index > block::length(&blk)) return values::none;
  Cell code = block::clip_head_cell(&blk)[index - 1];
  if (!word::any_word(code.type())) return values::none;
  // A code stored as another kind of word is answered as a plain word!.
  cell::set_type(&code, T_WORD);
  return code;
}

// --- constructors and conversions -------------------------------------------------------

Made make_at(Cell* c, const TextParts& parts) {
  // c is zeroed first, so it holds a zero money! whatever the outcome.
  store(c, false, 0, 0);
  int index = 0;
  if (parts.currency) {
    index = currency_index(symbol::make_len(reinterpret_cast<const uint8_t*>(parts.currency), 3));
    if (index < 0) return Made::UNKNOWN_CURRENCY;
  }
  Units whole = 0;
  int significant = 0;
  for (const char* p = parts.integer; p < parts.integer_end; p++) {
    if (*p == '\'') continue;
    // Leading zeros are skipped, so they do not count toward the 17-digit limit.
    if (significant == 0 && *p == '0') continue;
    if (++significant > INTEGER_DIGITS) return Made::OVERFLOW;
    whole = whole * 10 + Units(*p - '0');
  }
  Units fraction = 0;
  int taken = 0;
  // Taking at most five fraction digits truncates the rest. Padding fills a short fraction: for
  // "1'234.5", whole is 1234 and the fraction becomes 50000, giving 123450000 units.
  for (const char* p = parts.fraction; p < parts.fraction_end && taken < FRACTION_DIGITS; p++) {
    if (*p == '\'') continue;
    fraction = fraction * 10 + Units(*p - '0');
    taken++;
  }
  for (; taken < FRACTION_DIGITS; taken++) fraction *= 10;
  store(c, parts.negative, index, whole * Units(SCALE) + fraction);
  return Made::OK;
}

Cell* from_integer(Cell* c, int32_t n) {
  // Negating in 64 bits lets -2147483648 give its magnitude 2147483648.
  int64_t magnitude = n < 0 ? -int64_t(n) : int64_t(n);
  return store(c, n < 0, 0, Units(magnitude) * Units(SCALE));
}

Cell* from_float(Cell* c, double x, bool strict) {
  double magnitude = std::fabs(x);
  auto refuse = [&]() {
    Cell f{};
    float_::make_at(&f, x);
    fire_with_money(err::script::BAD_MAKE_ARG, &f);
  };
  if (std::isnan(x) || std::isinf(x) || (magnitude > 0 && magnitude < 1e-5) || magnitude >= 1e17)
    refuse();
  float_text::Digits d = float_text::to_digits(x, 0, false);
  // A zero float answers a positive zero.
  if (d.point == float_text::POINT_ZERO) return store(c, false, 0, 0);
  // The value is 0.d1d2...dn * 10^point: the digits from index `point` on are
  // the fraction.
  int fraction_digits = d.length - d.point;
  if (strict && fraction_digits > FRACTION_DIGITS) refuse();
  Units m = 0;
  // Example: 12.345 has digits "12345" and point 2. Its 3 fraction digits pass, and the loop reads
  // 1,2,3,4,5,0,0 to give 1234500 units. A non-strict call simply drops digits past the fifth.
  for (int i = 0; i < d.point + FRACTION_DIGITS; i++)
    m = m * 10 + Units(i >= 0 && i < d.length ? d.text[i] - '0' : 0);
  return store(c, d.negative, 0, m);
}

int32_t to_integer(const Cell* c) {
  Units whole = units(c) / Units(SCALE);
  // The limit is one larger for negatives, so -2147483648.9 truncates to the smallest int32.
  Units limit = negative(c) ? Units(2147483648u) : Units(2147483647u);
  if (whole > limit) {
    Cell type = values::of_datatype(T_INTEGER);
    fire(err::script::TYPE_LIMIT, &type);
  }
  int64_t n = int64_t(whole);
  return int32_t(negative(c) ? -n : n);
}

double to_float(const Cell* c) {
  if (units(c) == 0) return 0.0;
  Cell magnitude = *c;
  store(&magnitude, false, 0, units(c));
  // The copy is positive with no currency, so its text is "$" and then the digits. For 12.5 the
  // text is "$12.50000", and parsing starts after the "$".
  Text text = text_of(&magnitude, FRACTION_DIGITS, false);   // "$" and the digits
  int unread = 0;
  double x = float_text::from_text(text.bytes + 1, text.bytes + text.length, 0, &unread);
  return negative(c) ? -x : x;
}

int compare(const Cell* a, const Cell* b, int op) {
  bool strict = op == C_STRICT_EQUAL || op == C_SAME || op == C_FIND;
  // Under strict-equal, same and find, a non-money operand is always unequal (1).
  if (strict && !b->is(T_MONEY)) return 1;
  switch (b->type()) {
    // An integer compares by value alone, whatever the currency.
    case T_INTEGER: {
      Cell converted{};
      return compare_values(a, from_integer(&converted, cell::get_int(b)));
    }
    case T_FLOAT: return compare_with_double(a, cell::get_double(b), op);
    case T_MONEY: break;
    default: return COMPARE_NOT_COMPARABLE;
  }
  switch (op) {
    case C_SORT: case C_CASE_SORT: return compare_sort(a, b);
    case C_LESSER: case C_LESSER_EQUAL: case C_GREATER: case C_GREATER_EQUAL:
      // Ordering two different currencies raises wrong-denom, unless one of them has no currency.
      if (!same_currency(a, b, false)) {
        Cell x = *a, y = *b;
        fire(err::script::WRONG_DENOM, &x, &y);
      }
      return compare_values(a, b);
    default:
      // find is strict only when the searched value has a currency. Plain equal lets a value with
      // no currency match any currency, while strict-equal and same need the same index.
      if (op == C_FIND) strict = currency(b) != 0;
      if (!same_currency(a, b, strict)) return 1;
      return compare_values(a, b);
  }
}

int compare_float(double x, const Cell* m, int op) {
  // A float is never strictly equal to a money! value; otherwise the money-against-float order is
  // reversed.
  if (op == C_STRICT_EQUAL || op == C_SAME || op == C_FIND) return 1;
  return -compare_with_double(m, x, op);
}

void init() {
  // Registers the actions defined here and the value handlers. All arithmetic goes through
  // do_math.
  datatype::register_type(
      T_MONEY, 0, "money!",
      datatype::make_row(nullptr,
                         {slot_entry<A_RANDOM>(random), slot_entry<A_ABSOLUTE>(absolute),
                          slot_entry<A_NEGATE>(negate), slot_entry<A_ROUND>(round),
                          slot_entry<A_EVEN_Q>(even_q), slot_entry<A_ODD_Q>(odd_q),
                          slot_entry<A_PICK>(pick)},
                         {value_entries({.make = make, .to = to, .form = form, .mold = mold,
                                         .eval_path = eval_path, .compare = compare}),
                          arithmetic_entries<do_math>()}));
}

}  // namespace zol::money
