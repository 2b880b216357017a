// time! and date! literals: "1:30", "-0:00:01.5", "15-Jan-2024/10:00+05:30",
// "2024-01-15T10:00Z", "20240115T1030", "2024-W03-1", "2024-032", "1/2/03".
// Each field is read by a cursor over the token's bytes; any field out of range
// makes the token invalid rather than a different date.
#include "interpreter/lexer/date_loaders.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/datatypes/date/date.h"
#include "runtime/datatypes/float/float.h"
#include "runtime/datatypes/time/time.h"

namespace zol::lexer {
namespace {

// Sentinel for a field that could not be read; digits() never yields a negative value, so -1
// cannot be mistaken for one, and the checks on week and yearday below also reject it by range.
constexpr int FAILED = -1;
constexpr int32_t YEAR_LIMIT = 10000;   // years lie strictly between -10000 and 10000

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// A read position over the token's bytes [p, end). peek() answers 0 at the end, so no digit, sign
// or letter test can match past it; read_time and read_fields take it by value, so their reads
// never move the caller's cursor.
struct Cursor {
  const uint8_t* p;
  const uint8_t* end;

  bool at_end() const { return p >= end; }
  uint8_t peek() const { return p < end ? *p : 0; }
  bool take(uint8_t c) {
    if (peek() != c) return false;
    p++;
    return true;
  }
  // Up to `most` digits (exactly `most` when `exact`); FAILED when there is none.
  int32_t digits(int most, bool exact, int* count = nullptr) {
    int32_t value = 0;
    int n = 0;
    while (n < most && is_digit(peek())) value = value * 10 + (*p++ - '0'), n++;
    if (count) *count = n;
    if (n == 0 || (exact && n != most)) return FAILED;
    return value;
  }
  // Decimal seconds: digits with an optional "." or "," fraction.
  bool decimal(double* value) {
    std::string text;
    while (is_digit(peek()) || peek() == '.' || peek() == ',')
      text += char(*p == ',' ? '.' : *p), p++;
    if (text.empty() || !is_digit(uint8_t(text[0]))) return false;
    char* stop = nullptr;
    *value = std::strtod(text.c_str(), &stop);
    // strtod must use the whole text: "1.2.3" stops at the second dot and fails, as does a leading
    // dot, rejected just above.
    return *stop == 0;
  }
  // An integer with an optional "-" and "'" group marks, within 32 bits.
  bool integer(int64_t* value, bool* negative) {
    *negative = take('-');
    int64_t v = 0;
    int n = 0;
    for (; is_digit(peek()) || peek() == '\''; p++) {
      if (*p == '\'') continue;
      v = v * 10 + (*p - '0');
      // The cap is INT32_MAX + 1 so that the magnitude of the most negative 32-bit value still
      // reads.
      if (v > int64_t(INT32_MAX) + 1) return false;
      n++;
    }
    *value = *negative ? -v : v;
    // Group marks alone, or a bare "-", count no digits and fail.
    return n > 0;
  }
};

// --- time! ---------------------------------------------------------------------------------

bool has_exponent(const uint8_t* p, const uint8_t* end) {
  return std::memchr(p, 'e', size_t(end - p)) || std::memchr(p, 'E', size_t(end - p));
}

bool read_time(Cursor c, double* seconds) {
  c.take('+');
  // Kept apart from the sign of hours because "-0:00:01.5" reads hours as 0, which has no sign:
  // the total 1.5 is negated here instead, giving -1.5.
  bool leading_minus = c.peek() == '-';
  int64_t hours, minutes;
  bool negative_hours, negative_minutes;
  if (!c.integer(&hours, &negative_hours) || !c.take(':')) return false;
  const uint8_t* after_colon = c.p;
  // Only hours may carry a sign; "1:-30" fails.
  if (!c.integer(&minutes, &negative_minutes) || negative_minutes) return false;
  double secs = 0;
  if (!c.at_end()) {
    if (has_exponent(c.p, c.end)) return false;
    if (c.take(':')) {
      if (!c.decimal(&secs)) return false;
    } else if (c.peek() == '.' || c.peek() == ',') {
      // "1:30.5": minutes and seconds.
      Cursor rest{after_colon, c.end};
      if (!rest.decimal(&secs) || !rest.at_end()) return false;
      minutes = hours < 0 ? -hours : hours;
      hours = 0;
      c.p = c.end;
    } else {
      return false;
    }
  }
  if (!c.at_end()) return false;
  // The sign is applied once to the whole total, so hours are taken by magnitude.
  double total = double(std::llabs(hours)) * 3600.0 + double(minutes) * 60.0 + secs;
  *seconds = leading_minus || hours < 0 ? -total : total;
  return true;
}

// --- date! ---------------------------------------------------------------------------------

const char* const MONTH_NAMES[12] = {"january", "february", "march",     "april",
                                     "may",     "june",     "july",      "august",
                                     "september", "october", "november", "december"};

// A month name of 3 to 9 letters matched on its length, or FAILED.
int month_named(Cursor* c) {
  const uint8_t* start = c->p;
  while (std::isalpha(c->peek())) c->p++;
  size_t n = size_t(c->p - start);
  if (n < 3 || n > 9) return FAILED;
  // The letters must start a month name, checked in calendar order: "Mar" and "march" both give 3,
  // "Ju" is too short, "Jun" gives 6.
  for (int m = 0; m < 12; m++)
    if (std::strlen(MONTH_NAMES[m]) >= n &&
        strncasecmp(reinterpret_cast<const char*>(start), MONTH_NAMES[m], n) == 0)
      return m + 1;
  return FAILED;
}

struct Clock {
  double seconds = 0;   // local time of day
  uint32_t zone = 0;
  // Tells a date with no time part from one at midnight.
  bool present = false;
};

// "Z", or "+hh[[:]mm]" / "-hh[[:]mm]"; nothing is a zone of 0.
bool read_zone(Cursor* c, uint32_t* zone) {
  *zone = 0;
  if (c->at_end() || c->take('Z')) return true;
  bool west = c->peek() == '-';
  if (!c->take('+') && !c->take('-')) return false;
  // "+05:30" reads 5 then 30; "-0800" reads 08 then 00 with no colon; "+05" alone gets minutes 0.
  int32_t hours = c->digits(2, false);
  if (hours == FAILED || hours >= 16) return false;
  c->take(':');
  int32_t minutes = c->at_end() ? 0 : c->digits(2, false);
  if (minutes == FAILED || minutes >= 60) return false;
  *zone = date::zone_bits(hours, minutes, west);
  return true;
}

// hh:mm[:ss[.f]] then an optional zone.
bool read_clock(Cursor* c, Clock* clock) {
  int32_t hours = c->digits(2, false);
  if (hours == FAILED || !c->take(':')) return false;
  int32_t minutes = c->digits(2, false);
  if (minutes == FAILED) return false;
  double seconds = 0;
  if (c->take(':') && !c->decimal(&seconds)) return false;
  // Limits are checked after all fields are read, so "24:00" or "10:60" makes the token invalid.
  if (hours >= 24 || minutes >= 60 || seconds >= 60.0) return false;
  clock->seconds = hours * 3600.0 + minutes * 60.0 + seconds;
  clock->present = true;
  // A clock must end the token, zone included.
  return read_zone(c, &clock->zone) && c->at_end();
}

// An optional "/" or "T" time part that must end the token.
bool read_time_part(Cursor* c, Clock* clock) {
  if (c->at_end()) return true;
  if (!c->take('/') && !c->take('T')) return false;
  return read_clock(c, clock);
}

// yyyymmddThhmm[ss[.f]][Z|+hh[mm]]
bool read_compact(Cursor* c, int32_t* m, int32_t* d, Clock* clock) {
  *m = c->digits(2, true);
  *d = c->digits(2, true);
  if (*m == FAILED || *d == FAILED || !c->take('T')) return false;
  // Both fields need exactly two digits: "T1030" gives 10 and 30, seconds follow only if a digit
  // does.
  int32_t hours = c->digits(2, true), minutes = c->digits(2, true);
  if (hours == FAILED || minutes == FAILED) return false;
  double seconds = 0;
  if (is_digit(c->peek()) && !c->decimal(&seconds)) return false;
  if (hours >= 24 || minutes >= 60 || seconds >= 60.0) return false;
  clock->seconds = hours * 3600.0 + minutes * 60.0 + seconds;
  clock->present = true;
  return read_zone(c, &clock->zone) && c->at_end();
}

struct Fields {
  // Month and day default to 1 so that week and ordinal dates pass valid(); week and yearday of 0
  // mean absent.
  int32_t year = 0, month = 1, day = 1;
  int32_t week = 0, weekday = 0, yearday = 0;   // week and ordinal dates
  Clock clock;
};

// day-month-year or year-month-day, with "-" or "/" between.
bool read_separated(Cursor* c, int32_t first, int first_digits, bool first_negative,
                    Fields* f) {
  uint8_t sep = c->peek();
  if (sep != '-' && sep != '/') return false;
  c->p++;
  int32_t month = is_digit(c->peek()) ? c->digits(2, false) : month_named(c);
  if (month == FAILED || !c->take(sep)) return false;
  bool third_negative = c->take('-');
  int third_digits = 0;
  int32_t third = c->digits(4, false, &third_digits);
  if (third == FAILED) return false;
  if (third_negative) third = -third;
  if (first_negative) first = -first;
  // Day first when the last field cannot be a day or the first cannot be a year: "15-Jan-2024"
  // gives day 15, year 2024; "2024-01-15" gives year 2024, day 15.
  bool day_first = third_negative || third > 31 || first < 100;
  int32_t year = day_first ? third : first;
  int year_digits = day_first ? third_digits : first_digits;
  f->day = day_first ? first : third;
  f->month = month;
  // Only a year written with at most two digits is widened: "1/2/03" gives 2003, "1/2/75" gives
  // 1975, while "15-Jan-0024" stays 24.
  if (year >= 0 && year < 100 && year_digits <= 2) year += year < 50 ? 2000 : 1900;
  f->year = year;
  return read_time_part(c, &f->clock);
}

// "-Www[-d]" after the year: the ISO week and its weekday (Monday when left out).
bool read_week_date(Cursor* c, Fields* f) {
  // Skips the "-W" that read_fields saw.
  c->p += 2;
  f->week = c->digits(2, true);
  if (f->week == FAILED || f->week < 1 || f->week > 53) return false;
  f->weekday = 1;
  // Without a "-" the weekday stays 1; with one it must be a single digit.
  if (c->take('-') && (f->weekday = c->digits(1, true)) == FAILED) return false;
  if (f->weekday < 1 || f->weekday > 7) return false;
  return read_time_part(c, &f->clock);
}

// "-" and exactly three digits: the day of the year.
bool ordinal_follows(const Cursor& c) {
  // Tells "2024-032" from "2024-03-15": there the fourth byte after the dash is not a digit but
  // "-"; a fourth digit, as in "-0321", also rules it out.
  if (c.peek() != '-' || c.end - c.p < 4) return false;
  for (int i = 1; i <= 3; i++)
    if (!is_digit(c.p[i])) return false;
  return c.end - c.p == 4 || !is_digit(c.p[4]);
}

bool read_ordinal_date(Cursor* c, Fields* f) {
  c->p++;
  f->yearday = c->digits(3, true);
  // Rejects "-000"; the upper bound waits for valid(), which knows whether the year is leap.
  if (f->yearday < 1) return false;
  return read_time_part(c, &f->clock);
}

bool read_fields(Cursor c, Fields* f) {
  bool negative = c.take('-');
  int first_digits = 0;
  int32_t first = c.digits(4, false, &first_digits);
  if (first == FAILED) return false;
  // A fifth digit straight after the first field can only be the compact form, which needs an
  // unsigned four-digit year.
  if (is_digit(c.peek())) {
    if (negative || first_digits != 4) return false;
    f->year = first;
    return read_compact(&c, &f->month, &f->day, &f->clock);
  }
  f->year = negative ? -first : first;
  if (first_digits == 4 && c.p + 1 < c.end && c.p[0] == '-' && c.p[1] == 'W')
    return read_week_date(&c, f);
  if (ordinal_follows(c)) return read_ordinal_date(&c, f);
  // The unsigned first field and its sign go on separately because it may turn out to be a day.
  return read_separated(&c, first, first_digits, negative, f);
}

bool valid(const Fields& f) {
  if (f.year <= -YEAR_LIMIT || f.year >= YEAR_LIMIT) return false;
  if (f.month < 1 || f.month > 12) return false;
  if (f.yearday > (date::leap_year(f.year) ? 366 : 365)) return false;
  // The day is checked against date::month_length for the chosen year and month, so a date that
  // does not exist is rejected rather than rolled over.
  return f.day >= 1 && f.day <= date::month_length(f.year, f.month);
}

}  // namespace

int load_time(const uint8_t* text, const Token& t, Cell* out) {
  double seconds;
  if (!read_time(Cursor{text + t.body_start, text + t.body_end}, &seconds) ||
      !float_::time_fits(seconds))
    return T_TIME;
  time::make_at(out, seconds);
  return 0;
}

int load_date(const uint8_t* text, const Token& t, Cell* out) {
  Fields f;
  if (!read_fields(Cursor{text + t.body_start, text + t.body_end}, &f) || !valid(f))
    return T_DATE;
  const Clock& clock = f.clock;
  date::make_at(out, f.year, f.month, f.day, clock.seconds, clock.zone, clock.present);
  // Week and ordinal fields are set on the cell made from the defaulted month and day only when
  // they were read.
  if (f.week) {
    date::set_isoweek(out, f.week);
    date::set_weekday(out, f.weekday);
  }
  if (f.yearday) date::set_yearday(out, f.yearday);
  return 0;
}

}  // namespace zol::lexer
