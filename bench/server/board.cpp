// Board benchmark: a real server in this process seeded with `--seed large` (the demo
// enterprise plus "Quadro Grande", 2 000 cards over 8 columns), driven over loopback HTTP
// with one keep-alive connection:
//  - GET /api/environment/<uuid>/board: the first page (20 cards) of every column at once;
//  - GET /api/pipeline/cards/<id>: the first page of one column, for each column;
//  - PUT /api/card/order: a move, alternating across columns and within one, each a
//    transaction that renumbers the touched columns (250 cards each).
// Prints p50/p99/max per operation.
#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "app/server_app.hpp"
#include "auth/sessions.hpp"
#include "seed/workspace.hpp"
#include "support.hpp"

namespace {

using kvor::bench::HttpClient;
using kvor::bench::Stats;
using kvor::bench::timed;

namespace beast = boost::beast;
using Json = nlohmann::json;

}  // namespace

// Only the exact form `--rounds N` as the first two arguments is read; any other arguments leave
// the default of 50 rounds, and a non-numeric N makes std::stoi throw.
int main(int argc, char** argv) {
  const int rounds = argc > 2 && std::string{argv[1]} == "--rounds" ? std::stoi(argv[2]) : 50;
  std::random_device random;
  // The random suffix keeps separate runs from sharing a data directory; it is removed at the end
  // whether the run succeeds or is caught failing.
  const auto data_dir = std::filesystem::temp_directory_path() / ("kvor-bench-board-" + std::to_string(random()));
  kvor::app::Options options;
  // Port 0 is requested here, and the real port is read back through server.port() once the server
  // has started.
  options.port = 0;
  options.payments_port = 0;
  options.threads = 2;
  options.data_dir = data_dir;
  options.seed = "large";
  options.password_cost = kvor::crypto::PasswordCost::cheapest();
  int status = 0;
  try {
    // The timing covers building and destroying a whole server over the still-empty data
    // directory; the server that is benchmarked is then built on that same directory.
    const auto seed_ms = timed([&] { kvor::app::ServerApp seeding(options, [](const std::string&) {}); });
    kvor::app::ServerApp server(options, [](const std::string&) {});
    server.start();
    std::string token;
    std::int64_t environment_id = 0;
    std::vector<std::int64_t> columns;
    // All lookups are made on a database connection before any HTTP traffic, so none of them land
    // in the timings.
    server.database().with([&](kvor::db::Connection& db) {
      const auto owner = db.query_one("SELECT id FROM users WHERE email = 'owner@demo.kvor.local'")->integer("id");
      // The session is issued straight into the database for the seeded owner, so no login request
      // is made.
      token = kvor::auth::issue_session(db, owner, "user");
      environment_id =
          db.query_one("SELECT id FROM environments WHERE uuid = ?", {kvor::seed::kLargeBoardUuid})->integer("id");
      // ORDER BY sort puts the column ids in board order; the move loop below pairs each column
      // with the next one in this order.
      for (const auto& row :
           db.query("SELECT id FROM pipelines WHERE environment_id = ? ORDER BY sort", {environment_id}))
        columns.push_back(row.integer("id"));
      const auto cards =
          db.query_one("SELECT COUNT(*) AS n FROM card_pivots WHERE environment_id = ?", {environment_id});
      std::printf("board: %lld cards over %zu columns (seeded in %.0f ms)\n",
                  static_cast<long long>(cards->integer("n")), columns.size(), seed_ms);
    });
    HttpClient http(server.port());
    const auto board_target = std::string{"/api/environment/"} + kvor::seed::kLargeBoardUuid + "/board?per_page=20";
    // These requests are not recorded in any Stats, so the first timed request does not pay for a
    // cold start.
    for (int i = 0; i < 3; ++i) http.call(beast::http::verb::get, board_target, token);  // warm the statement cache

    Stats board, column, across, within;
    std::size_t board_bytes = 0;
    for (int i = 0; i < rounds; ++i) {
      board.ms.push_back(timed([&] { http.call(beast::http::verb::get, board_target, token); }));
      // This is overwritten every round, so the printed size is that of the last board answer.
      board_bytes = http.bytes;
      // Each round adds one sample per column, so with 50 rounds over 8 columns `column` holds 400
      // samples against 50 for `board`.
      for (auto id : columns)
        column.ms.push_back(timed([&] {
          http.call(beast::http::verb::get, "/api/pipeline/cards/" + std::to_string(id) + "?per_page=20", token);
        }));
    }
    // A fixed seed makes the target positions repeat from run to run.
    std::mt19937 pick(7);
    for (int i = 0; i < rounds; ++i) {
      // The pair wraps around: with 8 columns, round 7 moves from the last column to the first.
      const auto from = columns[static_cast<std::size_t>(i) % columns.size()];
      const auto to = columns[(static_cast<std::size_t>(i) + 1) % columns.size()];
      // This untimed request fetches a single card id from the source column; it is the card both
      // timed moves act on.
      const auto first =
          http.call(beast::http::verb::get, "/api/pipeline/cards/" + std::to_string(from) + "?per_page=1",
                    token)["card_pivot"]["data"][0]["card_pivot_id"];
      across.ms.push_back(timed([&] {
        // Positions are drawn from 0 to 199, inside the length of the touched columns.
        http.call(beast::http::verb::put, "/api/card/order", token,
                  Json{{"pipeline_id", to}, {"to_position", pick() % 200}, {"card_pivots_id", first}});
      }));
      // The same card is sent to the same `to` column again; it is already there after the
      // previous move, so this sample is a move within one column.
      within.ms.push_back(timed([&] {
        http.call(beast::http::verb::put, "/api/card/order", token,
                  Json{{"pipeline_id", to}, {"to_position", pick() % 200}, {"card_pivots_id", first}});
      }));
    }
    // The byte count is divided by 1024 in integer arithmetic, so any remainder under one KiB is
    // dropped.
    std::printf("GET board, first page of all %zu columns (%zu KiB): %s\n", columns.size(), board_bytes / 1024,
                board.line().c_str());
    std::printf("GET one column's first page:                  %s\n", column.line().c_str());
    std::printf("PUT /card/order across columns:               %s\n", across.line().c_str());
    std::printf("PUT /card/order within a column:              %s\n", within.line().c_str());
    // The server is stopped and waited for before its data directory is removed below.
    server.stop();
    server.wait();
  } catch (const std::exception& e) {
    std::cerr << "board benchmark failed: " << e.what() << '\n';
    status = 1;
  }
  // This runs on both paths, after a normal finish and after a caught exception.
  std::filesystem::remove_all(data_dir);
  return status;
}
