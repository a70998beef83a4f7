/*
 * Runs one table of inputs through both parsers, each case naming what parse_day and
 * parse_day_time must answer, with nullopt for a refusal. Because parse_day takes only 10
 * characters and parse_day_time only 16 or 19, no input here is accepted by both.
 */
#include "http/dates.hpp"

#include <gtest/gtest.h>

namespace kvor::http {
namespace {

TEST(Dates, OnlyRealCalendarDaysAndTimesPass) {
  struct Case {
    std::string text;
    std::optional<std::string> day;
    std::optional<std::string> day_time;
  };
  // The cases sit on either side of each bound: the leap-year rules for 1900, 2000 and 2023, month
  // and day limits, years below 1000, wrong lengths, fullwidth digits (several bytes each in
  // UTF-8, so the size check fails), bad separators and times past 23:59:59.
  const std::vector<Case> cases{
      {"2024-02-29", "2024-02-29", std::nullopt},  // a leap day
      {"2023-02-29", std::nullopt, std::nullopt},
      {"1900-02-29", std::nullopt, std::nullopt},  // centuries are not leap years…
      {"2000-02-29", "2000-02-29", std::nullopt},  // …unless divisible by 400
      {"2024-04-31", std::nullopt, std::nullopt},
      {"2024-12-31", "2024-12-31", std::nullopt},
      {"2024-13-01", std::nullopt, std::nullopt},
      {"2024-00-10", std::nullopt, std::nullopt},
      {"2024-01-00", std::nullopt, std::nullopt},
      {"0999-01-01", std::nullopt, std::nullopt},
      {"2024-1-01", std::nullopt, std::nullopt},
      {"2024-01-01x", std::nullopt, std::nullopt},
      {"２０２４-01-01", std::nullopt, std::nullopt},
      {"2024-13-45T99:99", std::nullopt, std::nullopt},
      {"2024-05-06T07:08", std::nullopt, "2024-05-06 07:08:00"},
      {"2024-05-06 23:59:59", std::nullopt, "2024-05-06 23:59:59"},
      {"2024-05-06 24:00", std::nullopt, std::nullopt},
      {"2024-05-06 12:60", std::nullopt, std::nullopt},
      {"2024-05-06 12:00:60", std::nullopt, std::nullopt},
      {"2024-05-06 12:00:0", std::nullopt, std::nullopt},
      {"2024-05-06X12:00", std::nullopt, std::nullopt},
      {"2024-05-06 1a:00", std::nullopt, std::nullopt},
      {"2024-02-30 10:00", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_day(c.text), c.day) << c.text;
    EXPECT_EQ(parse_day_time(c.text), c.day_time) << c.text;
  }
}

}  // namespace
}  // namespace kvor::http
