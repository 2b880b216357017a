// The native that reads the clock: `now` (the date case of `difference` is among
// the set natives).
#include <cstdlib>

#include "interpreter/natives/natives.h"
#include "interpreter/natives/natives_internal.h"
#include "platform/clock.h"
#include "runtime/core/error.h"
#include "runtime/core/stack.h"
#include "runtime/core/values.h"
#include "runtime/datatypes/date/date.h"

namespace zol::natives {
namespace {

// The current date with its time of day, local with its zone or universal.
Cell current_date(bool universal, bool precise) {
  platform::WallClock clock = platform::read_wall_clock(universal);
  int32_t offset = clock.offset_seconds;
  uint32_t zone = date::zone_bits(std::abs(offset) / 3600, std::abs(offset) % 3600 / 60,
                                  offset < 0);
  double seconds = clock.hour * 3600.0 + clock.minute * 60.0 + clock.second;
  if (precise) seconds += clock.nanoseconds * 1e-9;
  Cell c;
  date::make_at(&c, clock.year, clock.month, clock.day, seconds, zone, true);
  double stored = date::stored_time(&c);
  int64_t days = date::normalize_time(date::to_days(date::packed(&c)), &stored, zone);
  return *date::make_packed(&c, date::from_days(int32_t(days), zone, true), stored);
}

}  // namespace

void now(NativeCall call) {
  int selected = 0;   // every refinement but /utc selects what now answers
  for (int r = NOW_YEAR; r < NOW_UTC; r++) selected += call.used(r);
  if (selected >= 2 && !(call.used(NOW_TIME) && call.used(NOW_PRECISE)))
    fire(err::script::BAD_REFINES);
  Cell result = current_date(call.used(NOW_UTC), call.used(NOW_PRECISE));
  if (call.used(NOW_DATE)) {
    date::make_packed(&result, date::packed(&result) & ~date::HAS_TIME, 0.0);
  } else {
    const struct {
      int refinement;
      date::Field field;
    } fields[] = {{NOW_YEAR, date::F_YEAR},   {NOW_MONTH, date::F_MONTH},
                  {NOW_DAY, date::F_DAY},     {NOW_ZONE, date::F_ZONE},
                  {NOW_TIME, date::F_TIME},   {NOW_WEEKDAY, date::F_WEEKDAY},
                  {NOW_YEARDAY, date::F_YEARDAY}};
    for (const auto& f : fields)
      if (call.used(f.refinement)) result = date::field_value(&result, f.field);
  }
  call.result(result);
}

}  // namespace zol::natives
