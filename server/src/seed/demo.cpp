/*
 * Seeds a database with a demo enterprise of four users who share one password, its boards and its
 * chat, then prints how to sign in. The large variant runs the demo seed first and adds a big
 * board and long chat histories in a second transaction. Each variant ends by writing its name
 * into the settings row keyed 'seed'.
 */
#include "seed/demo.hpp"

#include <cstdlib>
#include <iostream>

#include "auth/accounts.hpp"
#include "crypto/crypto.hpp"
#include "modules/chat/chat.hpp"
#include "modules/enterprises/store.hpp"
#include "seed/workspace.hpp"

namespace kvor::seed {

void demo(db::Connection& db, const crypto::PasswordCost& cost) {
  // The demo password comes from KVOR_DEMO_PASSWORD or is generated; it is printed once here.
  const char* given = std::getenv("KVOR_DEMO_PASSWORD");
  // An environment value is used only when it is set and non-empty; otherwise a random
  // 12-character code plus a fixed two-character suffix becomes the password.
  const std::string password =
      given && *given ? std::string{given} : crypto::random_code(12, "abcdefghjkmnpqrstuvwxyz23456789") + "7a";
  // Hashed once and reused for all four users, so every demo account signs in with the same
  // password.
  const std::string hash = crypto::hash_password(password, cost);
  struct Person {
    const char* name;
    const char* email;
    const char* role;
  };
  const Person people[] = {{"Olivia Owner", "owner@demo.kvor.local", "owner"},
                           {"Adam Admin", "admin@demo.kvor.local", "admin"},
                           {"Mila Member", "mila@demo.kvor.local", "member"},
                           {"Marco Member", "marco@demo.kvor.local", "member"}};
  db.transaction([&] {
    std::int64_t enterprise = 0;
    for (const auto& person : people) {
      const auto id = auth::create_user(db, {person.name, person.email, std::nullopt, hash, true, false});
      // The first entry of people creates the enterprise and so becomes its creator; its role text
      // is never passed anywhere. Each later entry joins with its own role, and that membership is
      // then marked as the user's default.
      if (enterprise == 0) {
        enterprise = enterprises::create_enterprise(db, id, "Kvor Demo", "Empresa de demonstração");
      } else {
        enterprises::add_member(db, enterprise, id, person.role);
        db.exec("UPDATE memberships SET is_default = 1 WHERE enterprise_id = ? AND user_id = ?", {enterprise, id});
      }
      db.exec("UPDATE users SET current_enterprise_id = ?, last_enterprise_id = ? WHERE id = ?",
              {enterprise, enterprise, id});
    }
    // demo_workspaces reads the members back from memberships by role, so it has to run after the
    // loop has added them all.
    demo_workspaces(db, enterprise);
    modules::chat::seed_demo(db, enterprise);
    db.exec("INSERT OR REPLACE INTO settings (key, value) VALUES ('seed', 'demo')");
  });
  std::cout << "Demo enterprise \"Kvor Demo\" seeded. Sign in with any of:\n";
  for (const auto& person : people) std::cout << "  " << person.email << " (" << person.role << ")\n";
  std::cout << "Boards: \"Quadro Demo\" (Marco views only), \"Vendas\", \"Diretoria\" (private)\n";
  std::cout << "Demo password (shown only now): " << password << std::endl;
}

void large(db::Connection& db, const crypto::PasswordCost& cost, const std::filesystem::path& chat_files) {
  // demo uses its own transaction call, separate from the one below.
  demo(db, cost);
  db.transaction([&] {
    // Takes the lowest enterprise id, which in a freshly migrated database is the one demo has
    // just created.
    const auto enterprise = db.query_one("SELECT id FROM enterprises ORDER BY id LIMIT 1")->integer("id");
    large_board(db, enterprise);
    modules::chat::seed_large(db, enterprise, chat_files);
    db.exec("INSERT OR REPLACE INTO settings (key, value) VALUES ('seed', 'large')");
  });
  std::cout << "Board \"Quadro Grande\" seeded with 2000 cards over 8 columns; channels \"historico-grande\" (20000 "
               "messages) and \"historico-curto\" (200)."
            << std::endl;
}

}  // namespace kvor::seed
