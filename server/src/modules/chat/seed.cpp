/*
 * Creates and seeds chat data through a database connection. Direct chats, channels with their
 * participants, the default enterprise and environment chats, messages, reactions and read markers
 * are all plain SQL writes. `seed_demo` builds a small fixed conversation among the first four
 * members of an enterprise. `seed_history` generates a long channel history from a seeded
 * generator, with bursts of messages, mentions, replies, reactions and occasional file
 * attachments. Timestamps are stored as ISO 8601 UTC text with milliseconds, whether SQLite stamps
 * them or `iso_time` builds them.
 */
#include <algorithm>
#include <ctime>
#include <fstream>

#include "crypto/crypto.hpp"

#include "modules/chat/chat.hpp"
#include "modules/chat/store.hpp"

namespace kvor::modules::chat {

// Returns the direct chat between two users, creating it if needed. The key puts the smaller user
// id first, so (9, 3) and (3, 9) in enterprise 5 both map to "5:3:9" and find the same chat.
// Participants are inserted only when the chat is new.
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

// Inserts a channel whose creator joins as 'owner' and each listed member as 'member'. Member rows
// the participants table rejects as conflicting are skipped by INSERT OR IGNORE. An empty
// description is stored as NULL. Returns the new chat id.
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

// True when the enterprise has no 'enterprise' chat or when some environment not marked deleted
// has no chat. These are the two gaps `ensure_default_chats` fills. The aggregate SELECT always
// yields one row, so the result of `query_one` is dereferenced directly.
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
  // Relies on INSERT OR IGNORE, so repeated calls do not add a second enterprise chat when the
  // schema rejects the duplicate.
  db.exec("INSERT OR IGNORE INTO chats (enterprise_id, kind, name) VALUES (?, 'enterprise', '')", {enterprise_id});
  // Adds one chat per live environment that has none, copying the environment's privacy into the
  // chat's visibility. The NOT EXISTS filter makes repeated calls add nothing new.
  db.exec(
      "INSERT INTO chats (enterprise_id, kind, environment_id, visibility) SELECT e.enterprise_id, 'environment', e.id, "
      "e.privacy FROM environments e WHERE e.enterprise_id = ? AND e.deleted_at IS NULL AND NOT EXISTS (SELECT 1 FROM "
      "chats c WHERE c.environment_id = e.id)",
      {enterprise_id});
}

// A `parent_id` of zero or less stores NULL, meaning not a reply. An empty `sent_at` lets COALESCE
// fall back to the current UTC time, where %f gives seconds with milliseconds. Returns the new
// message id.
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
  // The modifier is built as text, e.g. 90 becomes "-90 minutes", and uses the same format as the
  // default in `store_message`.
  return db.query_one("SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?) AS t", {"-" + std::to_string(minutes) + " minutes"})
      ->text("t");
}

// A repeated reaction from the same user with the same emoji is skipped if the table treats it as
// a conflict.
void react(db::Connection& db, std::int64_t message, std::int64_t user, const std::string& emoji) {
  db.exec("INSERT OR IGNORE INTO chat_reactions (message_id, user_id, emoji) VALUES (?, ?, ?)", {message, user, emoji});
}

void read_up_to(db::Connection& db, std::int64_t chat, std::int64_t user, std::int64_t message) {
  // Upserts the read marker and always overwrites it, so a call with an older message id moves the
  // marker back.
  db.exec(
      "INSERT INTO chat_user_state (chat_id, user_id, last_read_message_id) VALUES (?, ?, ?) ON CONFLICT (chat_id, "
      "user_id) DO UPDATE SET last_read_message_id = excluded.last_read_message_id",
      {chat, user, message});
}

}  // namespace

// Needs at least four members; with fewer it returns without writing anything. Members are taken
// in user_id order, so the lowest id becomes the owner role in this script.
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
  // Entries are listed oldest first, so inserting them in order keeps ids rising with `sent_at`.
  // For example, 2 * 1440 + 300 is 3180 minutes, about two days and five hours ago.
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
  // `approve` and `steps` are found by text prefix, since `rfind(prefix, 0) == 0` only matches at
  // position 0. The admin's reply to `steps` is inserted right after "Perfeito", at 1440 + 370
  // minutes ago. That is ten minutes after "Perfeito" (1440 + 380), so ids and times stay in the
  // same order.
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
  // The owner and the admin have read the whole channel.
  for (auto user : {owner, admin}) read_up_to(db, general, user, last);
  // Mila's marker stops three ids short of the newest, leaving her the last three channel messages
  // unread when message ids are consecutive.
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
  // Mila wrote every message here, so only the owner has unread ones.
  read_up_to(db, mila_owner, mila, ask);

  const auto marco_owner = direct_chat(db, enterprise_id, owner, marco);
  const auto hello = store_message(db, marco_owner, marco, "Olá! Terminei a revisão dos cards da semana.", ago(db, 60));
  read_up_to(db, marco_owner, marco, hello);

  const auto mila_marco = direct_chat(db, enterprise_id, mila, marco);
  store_message(db, mila_marco, marco, "Mila, a reunião de amanhã continua de pé?", ago(db, 300));
  const auto yes = store_message(db, mila_marco, mila, "Continua! 10h na sala 2.", ago(db, 290));
  for (auto user : {mila, marco}) read_up_to(db, mila_marco, user, yes);
  // Marks the channel as a favourite for the owner without touching the read marker set above.
  db.exec("INSERT INTO chat_user_state (chat_id, user_id, is_favorite) VALUES (?, ?, 1) ON CONFLICT (chat_id, user_id) DO "
          "UPDATE SET is_favorite = 1",
          {general, owner});
}

namespace {

/// An ISO 8601 UTC time, as stored on messages, `seconds` after the epoch.
std::string iso_time(std::int64_t seconds) {
  // `gmtime_r` converts to UTC. The milliseconds are always ".000", which matches the precision
  // SQLite writes with %f.
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
  return out;
}

/// A small deterministic generator, so that every large seed holds the same history.
struct Dice {
  std::uint64_t state;
  // 64-bit linear congruential step. Returning `state >> 33` drops the weaker low bits, leaving 31
  // bits per call.
  std::uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
  // `n` must be positive, since zero would divide by zero.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

// Message texts exercise the formatting the chat renders: bold, italic, strikethrough, code,
// links, lists, quotes, emoji and one long paragraph.
constexpr const char* kLines[] = {
    "Bom dia, pessoal!",
    "Subi a nova versão do relatório, podem revisar?",
    "**Atenção:** a reunião de hoje mudou para as 15h.",
    "Alguém tem o contato do fornecedor de embalagens?",
    "Feito ✅",
    "Vou olhar isso depois do almoço.",
    "O link da apresentação: https://docs.kvor.local/apresentacao-trimestral",
    "Próximos passos:\n- revisar a proposta\n- enviar ao cliente\n- marcar o kickoff",
    "Concordo, mas precisamos confirmar o _prazo_ com o financeiro.",
    "O erro aparece quando o campo `valor_total` fica vazio.",
    "Obrigado pela ajuda! 🙏",
    "Alguém consegue cobrir o atendimento amanhã de manhã?",
    "Acabei de falar com o cliente: aprovaram o orçamento 🎉",
    "Segue o resumo da call:\n1. escopo fechado\n2. entrega em duas fases\n3. pagamento em 30 dias",
    "Pode deixar que eu cuido disso.",
    "Atualizei o quadro com as tarefas da semana.",
    "Temos ~~três~~ quatro pendências abertas no momento.",
    "Estou revisando os números de vendas; volto em 10 minutos.",
    "Lembrete: enviar as notas fiscais até sexta-feira.",
    "Boa! Ficou muito melhor assim.",
    "Alguém sabe onde está o contrato assinado? Procurei na pasta compartilhada e não achei. Se alguém "
    "tiver uma cópia local, por favor me mande por aqui mesmo ou suba no drive da equipe.",
    "> Precisamos fechar isso até amanhã\nConcordo, vou priorizar.",
};
constexpr const char* kEmoji[] = {"👍", "🎉", "❤️", "😂", "👀", "✅"};

}  // namespace

// Returns the new channel's id, or 0 when the enterprise has no members. The lowest user id owns
// the channel and all other members join it.
std::int64_t seed_history(db::Connection& db, std::int64_t enterprise_id, const std::string& name, int count,
                          const std::filesystem::path& files_dir) {
  std::vector<std::int64_t> people;
  std::vector<std::string> names;
  for (const auto& row : db.query(
           "SELECT m.user_id, u.name FROM memberships m JOIN users u ON u.id = m.user_id WHERE m.enterprise_id = ? "
           "ORDER BY m.user_id",
           {enterprise_id})) {
    people.push_back(row.integer("user_id"));
    names.push_back(row.text("name"));
  }
  if (people.empty()) return 0;
  const auto channel = create_channel(db, enterprise_id, people[0], name, "public",
                                      std::vector<std::int64_t>(people.begin() + 1, people.end()),
                                      "Histórico longo da equipe");
  // Only creates the attachment directory when a path is given. Without one, media rows are still
  // inserted but no file is written.
  if (!files_dir.empty()) std::filesystem::create_directories(files_dir);
  // The seed depends only on `count`. For 200 it is 200 * 7919 + 17 = 1583817, so the same count
  // always draws the same texts, authors and gaps, while timestamps shift with the current time.
  Dice dice{static_cast<std::uint64_t>(count) * 7919u + 17u};
  // The history runs over about two months up to a few minutes ago, in bursts: one person
  // writes a few lines in a row, the next answers minutes later, nights are quiet.
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  // About ten minutes of history per message, capped at 60 days. For 200 messages the span is
  // 120000 s and the step is 600 s. For 20000 messages 12000000 s is capped to 5184000 s, giving a
  // step of 259 s.
  const std::int64_t span = std::min<std::int64_t>(60 * 86400, static_cast<std::int64_t>(count) * 600);
  const std::int64_t step = std::max<std::int64_t>(1, span / std::max(1, count));
  // Starts five minutes before the span, so typical gaps end the run close to the present.
  std::int64_t at = now - span - 300;
  std::size_t author = 0;
  std::vector<std::int64_t> recent;  // the last ids, for replies
  std::int64_t last = 0;
  for (int i = 0; i < count; ++i) {
    // About one message in three picks a new random author, who may be the same person.
    if (dice.below(3) == 0) author = static_cast<std::size_t>(dice.below(static_cast<int>(people.size())));
    // About one gap in three is long, from 2 to 3 steps. The rest are 20 to 109 seconds. The clamp
    // keeps every time at least a minute in the past, so late messages can share a timestamp.
    at += dice.below(3) == 0 ? step * 2 + dice.below(static_cast<int>(step) + 1) : 20 + dice.below(90);
    at = std::min(at, now - 60);
    std::string text = kLines[dice.below(static_cast<int>(std::size(kLines)))];
    // About one message in twelve mentions the member after the author in list order, wrapping to
    // the first.
    if (dice.below(12) == 0) text = "@" + names[(author + 1) % names.size()] + " " + text;
    // About one in fifteen replies to a random message among the last 40. The `&&` skips the draw
    // while `recent` is empty, which keeps the sequence fixed.
    const auto parent = !recent.empty() && dice.below(15) == 0 ? recent[static_cast<std::size_t>(dice.below(
                                                                     static_cast<int>(recent.size())))]
                                                               : 0;
    // About one message in 150 gets an attachment, and half of those have no text.
    const bool with_file = dice.below(150) == 0;
    if (with_file && dice.below(2) == 0) text.clear();
    last = store_message(db, channel, people[author], text, iso_time(at), parent);
    if (with_file) {
      // The attachment id is random, so file names differ between runs even though the history is
      // the same.
      const auto uuid = crypto::uuid_v4();
      const bool sheet = dice.below(2) == 0;
      const std::string file_name = sheet ? "planilha-" + std::to_string(i + 1) + ".csv" : "notas-" + std::to_string(i + 1) + ".txt";
      const std::string body = sheet ? "mes,vendas\njaneiro,120\nfevereiro,135\n" : "Notas da reunião " + std::to_string(i + 1) + "\n";
      if (!files_dir.empty()) {
        std::ofstream out(files_dir / uuid, std::ios::binary);
        out << body;
      }
      db.exec("INSERT INTO chat_media (uuid, message_id, position, name, type, size) VALUES (?, ?, 0, ?, ?, ?)",
              {uuid, last, file_name, sheet ? "text/csv" : "text/plain", static_cast<std::int64_t>(body.size())});
    }
    // About one message in seven gets one to three reactions from random members with random
    // emoji.
    if (dice.below(7) == 0) {
      const int reactions = 1 + dice.below(3);
      for (int r = 0; r < reactions; ++r)
        react(db, last, people[static_cast<std::size_t>(dice.below(static_cast<int>(people.size())))],
              kEmoji[dice.below(static_cast<int>(std::size(kEmoji)))]);
    }
    recent.push_back(last);
    // Keeps only the 40 newest ids as reply targets.
    if (recent.size() > 40) recent.erase(recent.begin());
  }
  // Everyone has read the whole history: the channel opens at its newest message.
  for (auto user : people) read_up_to(db, channel, user, last);
  return channel;
}

void seed_large(db::Connection& db, std::int64_t enterprise_id, const std::filesystem::path& files_dir) {
  // Produces one long channel of 20000 messages and one short one of 200, both spread over time as
  // set in `seed_history`.
  seed_history(db, enterprise_id, "historico-grande", 20000, files_dir);
  seed_history(db, enterprise_id, "historico-curto", 200, files_dir);
}

}  // namespace kvor::modules::chat
