#include <algorithm>

#include "modules/chat/chat.hpp"
#include "modules/chat/store.hpp"

namespace kvor::modules::chat {

std::int64_t direct_chat(db::Connection& db, std::int64_t enterprise_id, std::int64_t a, std::int64_t b) {
  const auto key = std::to_string(enterprise_id) + ":" + std::to_string(std::min(a, b)) + ":" + std::to_string(std::max(a, b));
  if (auto row = db.query_one("SELECT id FROM chats WHERE direct_key = ?", {key})) return row->integer("id");
  db.exec("INSERT INTO chats (enterprise_id, kind, direct_key, visibility) VALUES (?, 'direct', ?, 'private')",
          {enterprise_id, key});
  const auto id = db.last_insert_id();
  for (auto user : {a, b})
    db.exec("INSERT OR IGNORE INTO chat_participants (chat_id, user_id, role) VALUES (?, ?, 'member')", {id, user});
  return id;
}

std::int64_t create_channel(db::Connection& db, std::int64_t enterprise_id, std::int64_t creator, const std::string& name,
                            const std::string& visibility, const std::vector<std::int64_t>& members,
                            const std::string& description) {
  db.exec(
      "INSERT INTO chats (enterprise_id, kind, name, description, visibility, created_by) VALUES (?, 'channel', ?, ?, ?, ?)",
      {enterprise_id, name, description.empty() ? db::Param(nullptr) : db::Param(description), visibility, creator});
  const auto id = db.last_insert_id();
  db.exec("INSERT INTO chat_participants (chat_id, user_id, role) VALUES (?, ?, 'owner')", {id, creator});
  for (auto member : members)
    db.exec("INSERT OR IGNORE INTO chat_participants (chat_id, user_id, role) VALUES (?, ?, 'member')", {id, member});
  return id;
}

bool default_chats_missing(db::Connection& db, std::int64_t enterprise_id) {
  return db
      .query_one(
          "SELECT NOT EXISTS (SELECT 1 FROM chats WHERE enterprise_id = ? AND kind = 'enterprise') OR EXISTS (SELECT 1 "
          "FROM environments e WHERE e.enterprise_id = ? AND e.deleted_at IS NULL AND NOT EXISTS (SELECT 1 FROM chats c "
          "WHERE c.environment_id = e.id)) AS missing",
          {enterprise_id, enterprise_id})
      ->integer("missing") != 0;
}

void ensure_default_chats(db::Connection& db, std::int64_t enterprise_id) {
  db.exec("INSERT OR IGNORE INTO chats (enterprise_id, kind, name) VALUES (?, 'enterprise', '')", {enterprise_id});
  db.exec(
      "INSERT INTO chats (enterprise_id, kind, environment_id, visibility) SELECT e.enterprise_id, 'environment', e.id, "
      "e.privacy FROM environments e WHERE e.enterprise_id = ? AND e.deleted_at IS NULL AND NOT EXISTS (SELECT 1 FROM "
      "chats c WHERE c.environment_id = e.id)",
      {enterprise_id});
}

std::int64_t store_message(db::Connection& db, std::int64_t chat_id, std::int64_t author_id, const std::string& text,
                           const std::string& sent_at, std::int64_t parent_id) {
  db.exec(
      "INSERT INTO chat_messages (chat_id, author_id, text, parent_id, sent_at) VALUES (?, ?, ?, ?, COALESCE(?, "
      "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')))",
      {chat_id, author_id, text, parent_id > 0 ? db::Param(parent_id) : db::Param(nullptr),
       sent_at.empty() ? db::Param(nullptr) : db::Param(sent_at)});
  return db.last_insert_id();
}

namespace {

/// A time `minutes` before now, as stored on messages.
std::string ago(db::Connection& db, int minutes) {
  return db.query_one("SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?) AS t", {"-" + std::to_string(minutes) + " minutes"})
      ->text("t");
}

void react(db::Connection& db, std::int64_t message, std::int64_t user, const std::string& emoji) {
  db.exec("INSERT OR IGNORE INTO chat_reactions (message_id, user_id, emoji) VALUES (?, ?, ?)", {message, user, emoji});
}

void read_up_to(db::Connection& db, std::int64_t chat, std::int64_t user, std::int64_t message) {
  db.exec(
      "INSERT INTO chat_user_state (chat_id, user_id, last_read_message_id) VALUES (?, ?, ?) ON CONFLICT (chat_id, "
      "user_id) DO UPDATE SET last_read_message_id = excluded.last_read_message_id",
      {chat, user, message});
}

}  // namespace

void seed_demo(db::Connection& db, std::int64_t enterprise_id) {
  std::vector<std::int64_t> people;  // owner, admin, Mila, Marco
  for (const auto& row : db.query("SELECT user_id FROM memberships WHERE enterprise_id = ? ORDER BY user_id", {enterprise_id}))
    people.push_back(row.integer("user_id"));
  if (people.size() < 4) return;
  const auto owner = people[0], admin = people[1], mila = people[2], marco = people[3];
  ensure_default_chats(db, enterprise_id);

  const auto general = create_channel(db, enterprise_id, owner, "geral", "public", {admin, mila, marco},
                                      "Avisos e conversas de toda a equipe");
  struct Line {
    std::int64_t author;
    int minutes_ago;
    const char* text;
  };
  const Line general_lines[] = {
      {owner, 2 * 1440 + 300, "Bom dia, pessoal! Bem-vindos ao canal **geral** 👋"},
      {admin, 2 * 1440 + 290, "Bom dia! Já subi a pauta da reunião de planejamento."},
      {admin, 2 * 1440 + 288, "Link: https://docs.kvor.local/pauta-planejamento"},
      {mila, 2 * 1440 + 200, "Obrigada, Adam. Vou revisar a seção de _prazos_ ainda hoje."},
      {marco, 1440 + 400, "Alguém sabe se o cliente aprovou a proposta?"},
      {owner, 1440 + 395, "Aprovou sim! Fechamos ontem no fim da tarde 🎉"},
      {owner, 1440 + 394, "Próximos passos:\n- kickoff na segunda\n- definir responsáveis\n- abrir o quadro do projeto"},
      {mila, 1440 + 380, "Perfeito. Eu fico com o kickoff."},
      {admin, 120, "Lembrete: a revisão trimestral é amanhã às 10h."},
      {marco, 95, "Anotado ✅"},
      {mila, 40, "@Marco Member você consegue me enviar os números de vendas até o meio-dia?"},
      {marco, 30, "Consigo sim, envio por aqui mesmo."},
  };
  // Messages are stored in the order they were sent, as the server pages them by id.
  db.exec(
      "INSERT INTO chat_messages (chat_id, author_id, system_kind, system_target, sent_at) VALUES (?, ?, 'member_added', ?, "
      "?)",
      {general, owner, "Marco Member", ago(db, 3 * 1440)});
  std::int64_t last = 0, approve = 0, steps = 0;
  for (const auto& line : general_lines) {
    last = store_message(db, general, line.author, line.text, ago(db, line.minutes_ago));
    if (std::string{line.text}.rfind("Aprovou", 0) == 0) approve = last;
    if (std::string{line.text}.rfind("Próximos", 0) == 0) steps = last;
    if (std::string{line.text}.rfind("Perfeito", 0) == 0)
      store_message(db, general, admin, "Ótimo! Eu abro o quadro hoje à tarde.", ago(db, 1440 + 370), steps);
  }
  react(db, approve, mila, "🎉");
  react(db, approve, marco, "🎉");
  react(db, approve, admin, "👍");
  react(db, steps, mila, "👍");
  for (auto user : {owner, admin}) read_up_to(db, general, user, last);
  read_up_to(db, general, mila, last - 3);

  const auto marketing =
      create_channel(db, enterprise_id, admin, "marketing", "private", {owner, mila}, "Campanhas e lançamentos");
  store_message(db, marketing, admin, "Rascunho da campanha de março está no drive.", ago(db, 600));
  store_message(db, marketing, mila, "Vi agora, ficou ótimo! Só ajustaria o `CTA` final.", ago(db, 580));
  const auto m = store_message(db, marketing, owner, "Concordo com a Mila. Podemos publicar na quinta?", ago(db, 560));
  react(db, m, admin, "👍");

  const auto mila_owner = direct_chat(db, enterprise_id, owner, mila);
  store_message(db, mila_owner, mila, "Oi! Você tem um minuto para falar sobre o orçamento?", ago(db, 180));
  store_message(db, mila_owner, owner, "Claro, pode mandar.", ago(db, 178));
  store_message(db, mila_owner, mila, "Precisamos de mais 10% para ferramentas de design.", ago(db, 177));
  const auto ask = store_message(db, mila_owner, mila, "Te mando a planilha em seguida.", ago(db, 176));
  read_up_to(db, mila_owner, mila, ask);

  const auto marco_owner = direct_chat(db, enterprise_id, owner, marco);
  const auto hello = store_message(db, marco_owner, marco, "Olá! Terminei a revisão dos cards da semana.", ago(db, 60));
  read_up_to(db, marco_owner, marco, hello);

  const auto mila_marco = direct_chat(db, enterprise_id, mila, marco);
  store_message(db, mila_marco, marco, "Mila, a reunião de amanhã continua de pé?", ago(db, 300));
  const auto yes = store_message(db, mila_marco, mila, "Continua! 10h na sala 2.", ago(db, 290));
  for (auto user : {mila, marco}) read_up_to(db, mila_marco, user, yes);
  db.exec("INSERT INTO chat_user_state (chat_id, user_id, is_favorite) VALUES (?, ?, 1) ON CONFLICT (chat_id, user_id) DO "
          "UPDATE SET is_favorite = 1",
          {general, owner});
}

void seed_large(db::Connection& db, std::int64_t enterprise_id, int count) {
  std::vector<std::int64_t> people;
  for (const auto& row : db.query("SELECT user_id FROM memberships WHERE enterprise_id = ? ORDER BY user_id", {enterprise_id}))
    people.push_back(row.integer("user_id"));
  if (people.empty()) return;
  const auto channel = create_channel(db, enterprise_id, people[0], "historico-grande", "public",
                                      std::vector<std::int64_t>(people.begin() + 1, people.end()));
  for (int i = 0; i < count; ++i) {
    const auto author = people[static_cast<std::size_t>(i) % people.size()];
    store_message(db, channel, author, "Mensagem de histórico número " + std::to_string(i + 1),
                  ago(db, (count - i) * 2));
  }
}

}  // namespace kvor::modules::chat
