#pragma once
#include "crypto/crypto.hpp"
#include "db/database.hpp"

namespace kvor::seed {

/// Fills a freshly migrated database with the demo enterprise (an owner, an admin and two
/// members) and prints their e-mails and the demo password once.
void demo(db::Connection& db, const crypto::PasswordCost& cost);

/// The demo enterprise plus "Quadro Grande", a board of 2 000 cards over 8 columns.
void large(db::Connection& db, const crypto::PasswordCost& cost);

}  // namespace kvor::seed
