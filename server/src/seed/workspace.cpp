/*
 * Fills an enterprise with sample boards: a demo board with columns, labels, custom fields and
 * varied cards, a sales pipeline, a private management board, and sidebar folders, plus a
 * generated large board. Both entry points first resolve the enterprise's members through
 * people_of and then call small helpers that insert a row and return its id, which later inserts
 * reference. Card attributes that NewCard does not carry are set by UPDATE or INSERT statements
 * keyed on the id returned by create_card.
 */
#include "seed/workspace.hpp"

#include <string>
#include <vector>

#include "modules/folders/folders.hpp"
#include "modules/workspace/store.hpp"

namespace kvor::seed {

namespace {

// Member user ids; 0 means no member matched that slot.
struct People {
  std::int64_t owner = 0, admin = 0, mila = 0, marco = 0;
};

// Rows come ordered by user_id. Owner and admin are picked by role; any other role fills mila with
// the first such user, and each later one overwrites marco, so marco ends as the highest-id plain
// member.
People people_of(db::Connection& db, std::int64_t enterprise_id) {
  People p;
  for (const auto& row :
       db.query("SELECT m.user_id, m.role, u.email FROM memberships m JOIN users u ON u.id = m.user_id WHERE "
                "m.enterprise_id = ? ORDER BY m.user_id",
                {enterprise_id})) {
    const auto role = row.text("role");
    const auto id = row.integer("user_id");
    if (role == "owner")
      p.owner = id;
    else if (role == "admin")
      p.admin = id;
    else if (p.mila == 0)
      p.mila = id;
    else
      p.marco = id;
  }
  // With a single plain member, marco aliases mila, so grants and assignee lists that use p.marco
  // get that user instead of 0.
  if (p.marco == 0) p.marco = p.mila;
  return p;
}

// The row is created first and its uuid is then overwritten with the fixed uuid passed in.
std::int64_t environment(db::Connection& db, std::int64_t enterprise_id, std::int64_t creator, const char* uuid,
                         const std::string& name, const std::string& privacy, const std::string& photo,
                         const std::string& color) {
  const auto id = workspace::create_environment(db, enterprise_id, creator, name, privacy, photo, color);
  db.exec("UPDATE environments SET uuid = ? WHERE id = ?", {std::string{uuid}, id});
  return id;
}

// REPLACE lets a later grant take the place of an existing row that clashes with it on a unique
// key.
void grant(db::Connection& db, std::int64_t environment_id, std::int64_t user_id, const char* level) {
  db.exec("INSERT OR REPLACE INTO environment_permissions (environment_id, user_id, role_environment) VALUES (?, ?, ?)",
          {environment_id, user_id, std::string{level}});
}

// last_insert_id is read immediately after the insert on the same connection, so it is this
// label's id.
std::int64_t label(db::Connection& db, std::int64_t environment_id, const char* name, const char* color, int sort) {
  db.exec("INSERT INTO label_cards (environment_id, name, color, sort) VALUES (?, ?, ?, ?)",
          {environment_id, std::string{name}, std::string{color}, sort});
  return db.last_insert_id();
}

std::int64_t input(db::Connection& db, std::int64_t environment_id, std::int64_t enterprise_id, const char* name,
                   const char* type, int sort) {
  db.exec("INSERT INTO input_cards (environment_id, enterprise_id, name, type, sort) VALUES (?, ?, ?, ?, ?)",
          {environment_id, enterprise_id, std::string{name}, std::string{type}, sort});
  return db.last_insert_id();
}

std::int64_t option(db::Connection& db, std::int64_t input_id, const char* content, const char* color) {
  db.exec("INSERT INTO option_selects (input_card_id, content, color) VALUES (?, ?, ?)",
          {input_id, std::string{content}, std::string{color}});
  return db.last_insert_id();
}

// column indexes the board's columns vector, while labels and assignees index the labels and
// assignees vectors built in demo_workspaces. done and in_progress come last with defaults, so
// most specs leave them out.
struct CardSpec {
  const char* title;
  int column;
  const char* priority;     // "" for none
  int due_in_days;          // 0 for no due date
  std::vector<int> labels;  // indexes into the board's labels
  std::vector<int> assignees;
  const char* client;  // text input, "" for none
  int estimate;        // number input, 0 for none
  int kind;            // select option index, -1 for none
  bool done = false;
  bool in_progress = false;
};

}  // namespace

void demo_workspaces(db::Connection& db, std::int64_t enterprise_id) {
  const auto p = people_of(db, enterprise_id);

  // The demo board: every member works here; Marco only views.
  const auto board = environment(db, enterprise_id, p.owner, kDemoBoardUuid, "Quadro Demo", "public", "🚀", "#6366F1");
  // The owner created the board; Mila may edit, Marco may only view, and the admin gets no row
  // here.
  grant(db, board, p.mila, "edit");
  grant(db, board, p.marco, "view");
  std::vector<std::int64_t> columns{workspace::create_pipeline(db, board, "A fazer", "#3B82F6"),
                                    workspace::create_pipeline(db, board, "Em andamento", "#F59E0B"),
                                    workspace::create_pipeline(db, board, "Em revisão", "", "👀"),
                                    workspace::create_pipeline(db, board, "Concluído", "#22C55E")};
  const std::vector<std::int64_t> labels{
      label(db, board, "Bug", "#EF4444", 0), label(db, board, "Melhoria", "#10B981", 1),
      label(db, board, "Design", "#8B5CF6", 2), label(db, board, "Urgente", "#F97316", 3)};
  const auto client = input(db, board, enterprise_id, "Cliente", "text", 0);
  const auto estimate = input(db, board, enterprise_id, "Estimativa (h)", "number", 1);
  const auto kind = input(db, board, enterprise_id, "Tipo", "select", 2);
  const std::vector<std::int64_t> kinds{option(db, kind, "Interno", "#6366F1"), option(db, kind, "Cliente", "#EC4899"),
                                        option(db, kind, "Suporte", "#14B8A6")};
  const std::vector<std::int64_t> assignees{p.owner, p.admin, p.mila, p.marco};
  // Example: "Corrigir login no Safari" goes to column 0 ("A fazer") with labels {0, 3} (Bug and
  // Urgente), assignee index 1 (p.admin), no client, estimate 3 and kind 2 (Suporte).
  const std::vector<CardSpec> specs{
      {"Revisar layout do painel", 0, "Alta", 3, {2}, {2}, "Acme", 5, 1},
      {"Corrigir login no Safari", 0, "Urgente", 1, {0, 3}, {1}, "", 3, 2},
      {"Escrever notas da versão 1.2", 0, "Baixa", 10, {}, {3}, "", 2, 0},
      {"Planejar sprint de janeiro", 0, "Média", 7, {1}, {0}, "", 0, 0},
      {"Responder chamados pendentes", 0, "", 0, {}, {2, 3}, "Globex", 4, 2},
      {"Integração com WhatsApp", 1, "Alta", 5, {1}, {1, 2}, "Initech", 16, 1, false, true},
      {"Migrar banco para WAL", 1, "Média", 2, {1}, {1}, "", 6, 0, false, true},
      {"Ícones do modo escuro", 1, "Baixa", 0, {2}, {2}, "", 3, 0, false, true},
      {"Tradução para inglês", 2, "Média", 4, {1}, {3}, "", 8, 0},
      {"Teste de carga do quadro", 2, "Alta", 1, {0}, {1}, "", 5, 0},
      {"Onboarding de novos clientes", 2, "", 14, {}, {0, 2}, "Umbrella", 12, 1},
      {"Configurar domínio próprio", 3, "Média", -2, {1}, {1}, "Acme", 2, 1, true},
      {"Página de preços", 3, "Alta", -5, {2}, {0}, "", 6, 0, true},
      {"Backup diário", 3, "", 0, {}, {1}, "", 1, 0, true},
  };
  for (const auto& spec : specs) {
    workspace::NewCard card;
    card.enterprise_id = enterprise_id;
    card.environment_id = board;
    card.pipeline_id = columns[static_cast<std::size_t>(spec.column)];
    card.user_id = p.owner;
    card.title = spec.title;
    // An empty priority string leaves card.priority unset.
    if (*spec.priority) card.priority = spec.priority;
    const auto created = workspace::create_card(db, card);
    // A spec of 3 builds the modifier "3 days", so due_date becomes the date three days from now
    // plus ' 18:00:00' and date becomes that same day. Negative values such as -2 give past due
    // dates, and 0 means no due date at all.
    if (spec.due_in_days != 0)
      db.exec(
          "UPDATE cards SET due_date = date('now', ?) || ' 18:00:00', date = date('now', ?) WHERE id = ?",
          {std::to_string(spec.due_in_days) + " days", std::to_string(spec.due_in_days) + " days", created.card_id});
    // Done cards were concluded one day ago; cards in progress started two days ago.
    if (spec.done)
      db.exec("UPDATE cards SET date_conclusion = strftime('%Y-%m-%d %H:%M:%S', 'now', '-1 day') WHERE id = ?",
              {created.card_id});
    if (spec.in_progress)
      db.exec("UPDATE cards SET progress = strftime('%Y-%m-%d %H:%M:%S', 'now', '-2 days') WHERE id = ?",
              {created.card_id});
    for (auto l : spec.labels)
      db.exec("INSERT INTO label_card_active (label_card_id, card_id) VALUES (?, ?)",
              {labels[static_cast<std::size_t>(l)], created.card_id});
    // When p.marco equals p.mila, a list like {2, 3} names the same user twice; OR IGNORE drops
    // the second row if the table rejects duplicates.
    for (auto a : spec.assignees)
      db.exec("INSERT OR IGNORE INTO responsables (card_id, user_id) VALUES (?, ?)",
              {created.card_id, assignees[static_cast<std::size_t>(a)]});
    if (*spec.client)
      db.exec("INSERT INTO content_inputs (card_id, input_card_id, content) VALUES (?, ?, ?)",
              {created.card_id, client, std::string{spec.client}});
    // The estimate is stored as text; a select field stores the chosen option's id instead of
    // content.
    if (spec.estimate > 0)
      db.exec("INSERT INTO content_inputs (card_id, input_card_id, content) VALUES (?, ?, ?)",
              {created.card_id, estimate, std::to_string(spec.estimate)});
    if (spec.kind >= 0)
      db.exec("INSERT INTO content_inputs (card_id, input_card_id, option_select_id) VALUES (?, ?, ?)",
              {created.card_id, kind, kinds[static_cast<std::size_t>(spec.kind)]});
  }
  // A private card: only its creator, its assignee and the board's managers see it.
  workspace::NewCard secret;
  secret.enterprise_id = enterprise_id;
  secret.environment_id = board;
  secret.pipeline_id = columns[0];
  secret.user_id = p.owner;
  secret.title = "Proposta confidencial";
  secret.is_private = true;
  secret.priority = "Alta";
  const auto hidden = workspace::create_card(db, secret);
  // Mila, as the assignee, is one of the few users who see this private card.
  db.exec("INSERT INTO responsables (card_id, user_id) VALUES (?, ?)", {hidden.card_id, p.mila});
  // A subtask of the first card.
  workspace::NewCard sub;
  sub.enterprise_id = enterprise_id;
  sub.environment_id = board;
  sub.user_id = p.owner;
  sub.title = "Validar contraste das cores";
  // Found by title, which is unique among the cards seeded so far.
  sub.parent_card_id = db.query_one("SELECT id FROM cards WHERE title = 'Revisar layout do painel'")->integer("id");
  workspace::create_card(db, sub);

  // A sales pipeline that everybody edits.
  const auto sales = environment(db, enterprise_id, p.admin, kSalesBoardUuid, "Vendas", "public", "💼", "#EC4899");
  grant(db, sales, p.mila, "edit");
  grant(db, sales, p.marco, "edit");
  std::vector<std::int64_t> stages{workspace::create_pipeline(db, sales, "Lead", "#60A5FA"),
                                   workspace::create_pipeline(db, sales, "Contato", "#FBBF24"),
                                   workspace::create_pipeline(db, sales, "Proposta", "#A78BFA"),
                                   workspace::create_pipeline(db, sales, "Fechado", "#34D399"),
                                   workspace::create_pipeline(db, sales, "Arquivo", "", "", true)};
  const char* leads[] = {"Padaria Pão Quente", "Clínica Sorriso", "Oficina Turbo",  "Escola Aprender",
                         "Mercado Bom Preço",  "Hotel Mar Azul",  "Academia Forte", "Livraria Página"};
  for (int i = 0; i < 8; ++i) {
    workspace::NewCard card;
    card.enterprise_id = enterprise_id;
    card.environment_id = sales;
    card.pipeline_id = stages[static_cast<std::size_t>(i % 4)];
    card.user_id = i % 2 == 0 ? p.admin : p.mila;
    card.title = leads[i];
    const auto created = workspace::create_card(db, card);
    db.exec("UPDATE cards SET email = ?, phone = ? WHERE id = ?",
            {"contato" + std::to_string(i + 1) + "@cliente.example", "+55 11 9000-000" + std::to_string(i),
             created.card_id});
    db.exec("INSERT INTO responsables (card_id, user_id) VALUES (?, ?)",
            {created.card_id, i % 2 == 0 ? p.marco : p.mila});
  }

  // A private environment of the management.
  const auto boardroom =
      environment(db, enterprise_id, p.owner, kBoardroomUuid, "Diretoria", "private", "🔒", "#64748B");
  // Only the owner and the admin get access here; Mila and Marco receive no grant.
  grant(db, boardroom, p.admin, "complete_access");
  const auto agenda = workspace::create_pipeline(db, boardroom, "Pauta", "#0EA5E9");
  workspace::create_pipeline(db, boardroom, "Decidido", "#22C55E");
  for (const char* title : {"Orçamento 2027", "Contratações do trimestre"}) {
    workspace::NewCard card;
    card.enterprise_id = enterprise_id;
    card.environment_id = boardroom;
    card.pipeline_id = agenda;
    card.user_id = p.owner;
    card.title = title;
    workspace::create_card(db, card);
  }

  // Sidebar folders: "Projetos" at the root holding "Produto", which holds "Quadro Demo".
  const auto projects = modules::folders::create_folder(db, enterprise_id, p.owner, "Projetos", 0, "📁");
  const auto product = modules::folders::create_folder(db, enterprise_id, p.owner, "Produto", projects, "", "#6366F1");
  db.exec("UPDATE environments SET folder_id = ? WHERE id = ?", {product, board});
}

// Builds columns × cards_per_column cards numbered n = 1 onwards, column by column. Example with
// 250 cards per column: column 2, i = 5 gives n = 506. Then 506 % 4 = 2 makes Mila the creator,
// 506 % 5 = 1 gives "Alta", (506 / 4) % 4 = 2 makes Mila the assignee, and 506 % 3 ≠ 0 adds no
// label.
void large_board(db::Connection& db, std::int64_t enterprise_id, int columns, int cards_per_column) {
  const auto p = people_of(db, enterprise_id);
  const auto board =
      environment(db, enterprise_id, p.owner, kLargeBoardUuid, "Quadro Grande", "public", "📦", "#0EA5E9");
  grant(db, board, p.mila, "edit");
  grant(db, board, p.marco, "edit");
  const std::vector<std::int64_t> labels{label(db, board, "Frontend", "#3B82F6", 0),
                                         label(db, board, "Backend", "#10B981", 1),
                                         label(db, board, "Infra", "#F59E0B", 2)};
  const char* priorities[] = {"Urgente", "Alta", "Média", "Baixa", ""};
  const std::vector<std::int64_t> people{p.owner, p.admin, p.mila, p.marco};
  for (int col = 0; col < columns; ++col) {
    const auto pipeline = workspace::create_pipeline(db, board, "Etapa " + std::to_string(col + 1));
    for (int i = 0; i < cards_per_column; ++i) {
      const int n = col * cards_per_column + i + 1;
      workspace::NewCard card;
      card.enterprise_id = enterprise_id;
      card.environment_id = board;
      card.pipeline_id = pipeline;
      card.user_id = people[static_cast<std::size_t>(n % 4)];
      card.title = "Tarefa " + std::to_string(n);
      // n % 5 == 4 selects the empty entry, so every fifth card has no priority.
      if (*priorities[n % 5]) card.priority = priorities[n % 5];
      const auto created = workspace::create_card(db, card);
      db.exec("INSERT INTO responsables (card_id, user_id) VALUES (?, ?)",
              {created.card_id, people[static_cast<std::size_t>((n / 4) % 4)]});
      // Only multiples of 3 get a label, picked by (n / 3) % 3: n = 3 gets Backend, n = 6 gets
      // Infra, and n = 9 gets Frontend.
      if (n % 3 == 0)
        db.exec("INSERT INTO label_card_active (label_card_id, card_id) VALUES (?, ?)",
                {labels[static_cast<std::size_t>(n % 3 == 0 ? (n / 3) % 3 : 0)], created.card_id});
    }
  }
}

}  // namespace kvor::seed
