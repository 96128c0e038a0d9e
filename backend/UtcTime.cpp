/*
 * Reads the system clock as whole Unix seconds and converts such seconds to and from UTC text. No
 * local time zone takes part: formatting goes through gmtime_r, and parsing counts days with the
 * std::chrono calendar. Malformed text yields nullopt, never a partly read value.
 */
#include "backend/UtcTime.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace orvane::backend {

int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string FormatUtc(int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::optional<int64_t> ParseUtc(std::string_view text) {
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.remove_suffix(1);
  // Reads exactly `count` digits from `at`. The length is checked first, so a successful read of
  // the day also proves that indexes 4 and 7 below exist.
  auto digits = [&](size_t at, size_t count) -> std::optional<int> {
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
  int hour = 0, minute = 0, second = 0;
  if (text.size() > 10) {
    if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
    auto h = digits(11, 2), m = digits(14, 2);
    if (!h || !m || text.size() < 16 || text[13] != ':') return std::nullopt;
    hour = *h;
    minute = *m;
    if (text.size() > 16) {
      auto s = digits(17, 2);
      if (!s || text[16] != ':' || text.size() != 19) return std::nullopt;
      second = *s;
    }
  }
  // Second 60, a leap second, passes and rolls over: 23:59:60 gives the same value as 00:00:00 of
  // the next day.
  if (*month < 1 || *month > 12 || *day < 1 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                            std::chrono::day(static_cast<unsigned>(*day))};
  // ok() knows month lengths and leap years, so 2023-02-29 stops here.
  if (!date.ok()) return std::nullopt;
  const auto days = sys_days(date).time_since_epoch().count();
  // For example, 1970-01-02 01:01 is day 1: 86400 + 3600 + 60 = 90060.
  return int64_t{days} * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace orvane::backend
