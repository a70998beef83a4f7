/*
 * Checks client date text by fixed positions: lengths and separators are tested first, digits()
 * reads each numeric field, and the numbers are then held to calendar ranges, with leap() and
 * days_in() allowing February 29 only in leap years. parse_day_time checks its first ten
 * characters with parse_day and rebuilds the answer in one normalised form.
 */
#include "http/dates.hpp"

namespace kvor::http {

namespace {

/// The number of the given digits at text[at..at+count), or -1 when any is not a digit.
int digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    // Returning -1 lets callers fold a bad character into their range checks, since -1 is below
    // every lower bound they test.
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<std::string> parse_day(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const int year = digits(text, 0, 4);
  const int month = digits(text, 5, 2);
  const int day = digits(text, 8, 2);
  // The month bounds come before days_in in this chain, so kDays is only ever indexed with months
  // 1 to 12.
  if (year < 1000 || month < 1 || month > 12 || day < 1 || day > days_in(year, month)) return std::nullopt;
  return std::string{text};
}

std::optional<std::string> parse_day_time(std::string_view text) {
  if (text.size() != 16 && text.size() != 19) return std::nullopt;
  auto day = parse_day(text.substr(0, 10));
  if (!day || (text[10] != ' ' && text[10] != 'T') || text[13] != ':') return std::nullopt;
  const int hour = digits(text, 11, 2);
  const int minute = digits(text, 14, 2);
  int second = 0;
  if (text.size() == 19) {
    if (text[16] != ':') return std::nullopt;
    second = digits(text, 17, 2);
  }
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
  std::string out = *day + " " + std::string{text.substr(11, 5)} + ":";
  out += text.size() == 19 ? std::string{text.substr(17, 2)} : "00";
  return out;
}

}  // namespace kvor::http
