// Moves in a long column: a real server in this process with one environment whose single
// column holds 2 000 cards, driven over loopback HTTP with one keep-alive connection:
//  - PUT /api/card/order: one card to a random index of its own column;
//  - PUT /api/card/order with after_card_id: one card beside a named neighbour;
//  - a bulk move of 50 cards (server time): the 50 placements moved, one after another, to
//    the top of another column inside one transaction, as a bulk action does.
// Prints p50/p99/max per operation and how many placements each kind of operation rewrote.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "app/server_app.hpp"
#include "auth/sessions.hpp"
#include "modules/workspace/store.hpp"
#include "support.hpp"

namespace {

using kvor::bench::HttpClient;
using kvor::bench::Stats;
using kvor::bench::timed;
using Json = nlohmann::json;
namespace ws = kvor::workspace;

// Every card starts in the single column `column`; the second column begins empty.
constexpr int kCards = 2000;
// This is the number of draws per bulk move; duplicates are dropped afterwards, so a bulk move can
// carry fewer placements.
constexpr int kBulk = 50;

}  // namespace

int main(int argc, char** argv) {
  // The same argument rule as the board benchmark: only `--rounds N` in the first two arguments
  // counts.
  const int rounds = argc > 2 && std::string{argv[1]} == "--rounds" ? std::stoi(argv[2]) : 50;
  std::random_device random;
  const auto data_dir = std::filesystem::temp_directory_path() / ("kvor-bench-moves-" + std::to_string(random()));
  kvor::app::Options options;
  options.port = 0;
  options.payments_port = 0;
  options.threads = 2;
  options.data_dir = data_dir;
  options.password_cost = kvor::crypto::PasswordCost::cheapest();
  int status = 0;
  try {
    kvor::app::ServerApp server(options, [](const std::string&) {});
    server.start();
    std::string token;
    std::int64_t environment_id = 0, column = 0, other = 0;
    std::vector<std::int64_t> pivots, cards;
    server.database().with([&](kvor::db::Connection& db) {
      // Everything is seeded in one transaction, so the 2 000 card creations commit together.
      db.transaction([&] {
        // The password hash is never checked; the session for this user is issued directly at the
        // end of the seeding.
        db.exec(
            "INSERT INTO users (uuid, name, email, password_hash) VALUES ('00000000-0000-4000-8000-0000000000b1', "
            "'Bench', 'bench@example.test', 'x')");
        const auto user = db.last_insert_id();
        db.exec(
            "INSERT INTO enterprises (uuid, name, letter, letter_color, created_by) VALUES "
            "('00000000-0000-4000-8000-0000000000b2', 'Bench', 'B', '#10B981', ?)",
            {user});
        const auto enterprise = db.last_insert_id();
        db.exec("INSERT INTO memberships (enterprise_id, user_id, role) VALUES (?, ?, 'owner')", {enterprise, user});
        environment_id = ws::create_environment(db, enterprise, user, "Long column");
        column = ws::create_pipeline(db, environment_id, "All");
        other = ws::create_pipeline(db, environment_id, "Elsewhere");
        // pivots and cards are filled in step, so index k of pivots is the placement of card k in
        // cards; the neighbour check below relies on this.
        for (int i = 0; i < kCards; ++i) {
          ws::NewCard card;
          card.enterprise_id = enterprise;
          card.environment_id = environment_id;
          card.pipeline_id = column;
          card.user_id = user;
          card.title = "Card " + std::to_string(i);
          const auto created = ws::create_card(db, card);
          pivots.push_back(created.pivot_id);
          cards.push_back(created.card_id);
        }
        token = kvor::auth::issue_session(db, user, "user");
      });
    });
    HttpClient http(server.port());
    std::mt19937 pick(11);
    // total_changes() is SQLite's count of rows changed on the connection. The difference between
    // a reading before an operation and one after it is taken as the number of rows that operation
    // wrote.
    const auto changes = [&] {
      return server.database().with([](kvor::db::Connection& db) {
        return db.query_one("SELECT total_changes() AS n")->integer("n");
      });
    };

    Stats by_index, by_neighbour, bulk;
    std::int64_t rewritten_index = 0, rewritten_neighbour = 0, rewritten_bulk = 0;
    for (int i = 0; i < rounds; ++i) {
      const auto pivot = pivots[pick() % pivots.size()];
      auto before = changes();
      by_index.ms.push_back(timed([&] {
        http.call(boost::beast::http::verb::put, "/api/card/order", token,
                  Json{{"pipeline_id", column}, {"to_position", pick() % kCards}, {"card_pivots_id", pivot}});
      }));
      // The reading after the request is taken outside the timed lambda, so the count query adds
      // nothing to the sample.
      rewritten_index += changes() - before;
      const auto neighbour = cards[pick() % cards.size()];
      const auto moving = pivots[pick() % pivots.size()];
      // This finds the neighbour's position in cards and takes the placement at the same index. If
      // that is the moving placement itself, the round is skipped. The skip comes after the index
      // move, so by_index always has `rounds` samples while by_neighbour can have fewer.
      if (pivots[static_cast<std::size_t>(std::find(cards.begin(), cards.end(), neighbour) - cards.begin())] ==
          moving)
        continue;
      before = changes();
      by_neighbour.ms.push_back(timed([&] {
        http.call(boost::beast::http::verb::put, "/api/card/order", token,
                  Json{{"pipeline_id", column},
                       {"to_position", 0},
                       {"after_card_id", neighbour},
                       {"card_pivots_id", moving}});
      }));
      rewritten_neighbour += changes() - before;
    }
    // Bulk: 50 placements to the top of the other column and back again, each way one transaction.
    for (int i = 0; i < std::max(4, rounds / 5); ++i) {
      std::vector<std::int64_t> chosen;
      for (int k = 0; k < kBulk; ++k) chosen.push_back(pivots[pick() % pivots.size()]);
      // Sorting and then unique removes repeated draws, so `chosen` holds at most 50 distinct
      // placements.
      std::sort(chosen.begin(), chosen.end());
      chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
      // Each set of placements goes to `other` and then back to `column`, so the long column is
      // full again before the next iteration and before any later draw from pivots.
      for (auto target : {other, column}) {
        const auto before = changes();
        // This calls the store directly inside the server process, so these times include no HTTP.
        bulk.ms.push_back(timed([&] {
          server.database().with([&](kvor::db::Connection& db) {
            db.transaction([&] {
              // Each placement goes to position 0 in turn, so the last one in sorted order ends on
              // top.
              for (auto pivot : chosen) ws::move(db, pivot, target, 0);
            });
          });
        }));
        rewritten_bulk += changes() - before;
      }
    }
    // The zero check covers a kind of operation that recorded no samples, for example if every
    // neighbour round was skipped.
    const auto per = [](std::int64_t rows, std::size_t runs) {
      return runs == 0 ? 0.0 : static_cast<double>(rows) / static_cast<double>(runs);
    };
    std::printf("column of %d cards\n", kCards);
    std::printf("PUT /card/order to an index:        %s, %.0f rows written per move\n", by_index.line().c_str(),
                per(rewritten_index, by_index.ms.size()));
    std::printf("PUT /card/order after a neighbour:  %s, %.0f rows written per move\n", by_neighbour.line().c_str(),
                per(rewritten_neighbour, by_neighbour.ms.size()));
    std::printf("bulk move of %d cards (server):     %s, %.0f rows written per bulk move\n", kBulk, bulk.line().c_str(),
                per(rewritten_bulk, bulk.ms.size()));
    server.stop();
    server.wait();
  } catch (const std::exception& e) {
    std::cerr << "moves benchmark failed: " << e.what() << '\n';
    status = 1;
  }
  std::filesystem::remove_all(data_dir);
  return status;
}
