#pragma once
// Dates and times in bodies and queries, checked as real calendar values: "2024-02-30" and
// "2024-13-45T99:99" are refused, not merely their shape. Every module that takes a date
// from a client goes through these.
#include <optional>
#include <string>
#include <string_view>

namespace kvor::http {

/// "yyyy-MM-dd" naming a real day (years 1000 to 9999); the same text back.
std::optional<std::string> parse_day(std::string_view text);

/// "yyyy-MM-dd HH:mm", "yyyy-MM-dd HH:mm:ss" or the same with "T" between them: a real day
/// at a real time of day (00:00:00 to 23:59:59). Answers "yyyy-MM-dd HH:mm:ss".
std::optional<std::string> parse_day_time(std::string_view text);

}  // namespace kvor::http
