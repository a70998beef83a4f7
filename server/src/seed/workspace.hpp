#pragma once
// Boards for the demo enterprise: environments with columns, labels, custom fields,
// assignees and cards (seeded with `--seed demo`), and a large board for benchmarks
// (`--seed large`: 2 000 cards over 8 columns).
#include <cstdint>

#include "db/database.hpp"

namespace kvor::seed {

/// Fixed uuids, so that tests and links can name the demo environments.
inline constexpr const char* kDemoBoardUuid = "5eed0000-0000-4000-8000-000000000001";
inline constexpr const char* kSalesBoardUuid = "5eed0000-0000-4000-8000-000000000002";
inline constexpr const char* kBoardroomUuid = "5eed0000-0000-4000-8000-000000000003";
inline constexpr const char* kLargeBoardUuid = "5eed0000-0000-4000-8000-000000000004";

/// Seeds the demo environments into the enterprise (its owner first, then admin, members).
void demo_workspaces(db::Connection& db, std::int64_t enterprise_id);
/// Adds "Quadro Grande": 8 columns of 250 cards each.
void large_board(db::Connection& db, std::int64_t enterprise_id, int columns = 8, int cards_per_column = 250);

}  // namespace kvor::seed
