#pragma once
// Factories for boards in tests: environments with access levels, columns and cards.
#include <string>

#include "testing/factories.hpp"

namespace kvor::testing {

struct TestEnvironment {
  std::int64_t id = 0;
  std::string uuid;
  std::int64_t enterprise_id = 0;
  [[nodiscard]] std::string channel() const {
    return "private-enterprise." + std::to_string(enterprise_id) + ".environment." + std::to_string(id);
  }
};

/// An environment created by `creator` (who holds "owner" on it).
TestEnvironment make_environment(TestServer& server, const TestEnterprise& enterprise, const TestUser& creator,
                                 const std::string& name = "Board", const std::string& privacy = "public");
/// An owner, their enterprise and one public environment of theirs: the start of most board tests.
struct TestBoard {
  TestUser owner;
  TestEnterprise acme;
  TestEnvironment env;
};
TestBoard make_board(TestServer& server);

/// Lists a user on the environment with a level (owner, complete_access, edit, comment, view).
void grant(TestServer& server, const TestEnvironment& environment, const TestUser& user, const std::string& level);
std::int64_t make_pipeline(TestServer& server, const TestEnvironment& environment, const std::string& name);

struct TestCard {
  std::int64_t id = 0;
  std::int64_t pivot_id = 0;
  std::string uuid;
};
TestCard make_card(TestServer& server, const TestEnvironment& environment, std::int64_t pipeline_id,
                   const TestUser& creator, const std::string& title, bool is_private = false);
void assign(TestServer& server, const TestCard& card, const TestUser& user);

/// Titles of a column's cards in board order, as the user sees them (GET /pipeline/cards).
std::vector<std::string> column_titles(TestServer& server, const TestUser& user, std::int64_t pipeline_id);
/// The column's positions (sort_card) of every live placement, in order, straight from the database.
std::vector<std::int64_t> stored_positions(TestServer& server, std::int64_t pipeline_id);
/// Whether a column's stored positions are `count` distinct keys (every placement has one).
bool keyed(const std::vector<std::int64_t>& positions, std::size_t count);

}  // namespace kvor::testing
