#pragma once
#include <filesystem>

#include "crypto/crypto.hpp"
#include "db/database.hpp"

namespace kvor::seed {

/// Fills a freshly migrated database with the demo enterprise (an owner, an admin and two
/// members) and prints their e-mails and the demo password once.
void demo(db::Connection& db, const crypto::PasswordCost& cost);

/// The demo enterprise plus "Quadro Grande", a board of 2 000 cards over 8 columns, and the
/// channels "historico-grande" (20 000 messages) and "historico-curto" (200), whose files go
/// to `chat_files`.
void large(db::Connection& db, const crypto::PasswordCost& cost, const std::filesystem::path& chat_files);

}  // namespace kvor::seed
