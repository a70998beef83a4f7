/*
 * Implements the SQLite wrapper. A Connection caches each prepared statement by its SQL text and
 * runs it through run(). run() binds the parameters, steps the statement to the end and copies
 * values into Rows that share the statement's column-name list. exec, query and query_one are
 * run() with row limits of 0, unlimited and 1. Database::Lease lends reading connections from a
 * pool under readers_mutex_, and a waiting thread blocks on reader_free_.
 */
#include "db/database.hpp"

#include "db/text.hpp"

namespace kvor::db {

namespace {
[[noreturn]] void fail(sqlite3* handle, int code, std::string_view context) {
  // Without a handle, the message comes from the result code alone.
  throw Error(code, std::string{context} + ": " + (handle ? sqlite3_errmsg(handle) : sqlite3_errstr(code)));
}
}  // namespace

const Value& Row::at(std::string_view column) const {
  // Linear search by name. With duplicate column names the first one wins, and an unknown name
  // throws std::out_of_range.
  for (size_t i = 0; i < names_->size(); ++i)
    if ((*names_)[i] == column) return values_[i];
  throw std::out_of_range("no column " + std::string{column});
}

bool Row::is_null(std::string_view column) const {
  return std::holds_alternative<std::nullptr_t>(at(column));
}

std::int64_t Row::integer(std::string_view column) const {
  const auto& v = at(column);
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
  // A REAL is truncated toward zero (2.9 gives 2); text and NULL give 0.
  if (auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  return 0;
}

double Row::real(std::string_view column) const {
  const auto& v = at(column);
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  return 0;
}

std::string Row::text(std::string_view column) const {
  return optional_text(column).value_or("");
}

std::optional<std::string> Row::optional_text(std::string_view column) const {
  const auto& v = at(column);
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  // Numbers come back as text. A double goes through std::to_string, so 2.5 gives "2.500000".
  if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v)) return std::to_string(*d);
  return std::nullopt;
}

Connection::Connection(const std::filesystem::path& file) {
  // SQLITE_OPEN_NOMUTEX leaves serialisation to the callers. The writing connection sits behind
  // Database::mutex_ and each reading one is held by a single Lease.
  int rc = sqlite3_open_v2(file.c_str(), &handle_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string message = handle_ ? sqlite3_errmsg(handle_) : sqlite3_errstr(rc);
    // sqlite3_open_v2 can allocate a handle even when it fails. It is closed here because a
    // throwing constructor runs no destructor.
    sqlite3_close(handle_);
    handle_ = nullptr;
    throw Error(rc, "cannot open database " + file.string() + ": " + message);
  }
  // Waits up to 5 s for another connection's lock before a statement fails with SQLITE_BUSY.
  sqlite3_busy_timeout(handle_, 5000);
  // SQL functions belong to one handle, so each connection registers its own.
  register_text_functions(handle_);
  exec_script("PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL;");
}

Connection::~Connection() {
  // Cached statements are finalised before closing, because sqlite3_close refuses with SQLITE_BUSY
  // while statements remain.
  for (auto& [sql, prepared] : statements_) sqlite3_finalize(prepared->stmt);
  sqlite3_close(handle_);
}

void Connection::exec_script(std::string_view sql) {
  char* message = nullptr;
  std::string text{sql};
  int rc = sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // The message is allocated by SQLite. It is copied and then freed before the throw.
    std::string what = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw Error(rc, what);
  }
}

Connection::Prepared& Connection::prepare(std::string_view sql) {
  std::string key{sql};
  // Keyed by the exact SQL text, so the same query spelled differently is prepared again. The
  // cache keeps one entry per distinct text for the connection's life.
  if (auto it = statements_.find(key); it != statements_.end()) return *it->second;
  auto prepared = std::make_unique<Prepared>();
  // SQLITE_PREPARE_PERSISTENT marks the statement as long-lived. Only the first statement of the
  // text is compiled, since no tail pointer is asked for.
  int rc = sqlite3_prepare_v3(handle_, key.data(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT,
                              &prepared->stmt, nullptr);
  if (rc != SQLITE_OK) fail(handle_, rc, "prepare");
  for (int i = 0; i < sqlite3_column_count(prepared->stmt); ++i)
    prepared->names.emplace_back(sqlite3_column_name(prepared->stmt, i));
  // Prepared sits behind a unique_ptr, so its address stays fixed when the map rehashes. Rows
  // point into its names vector.
  return *statements_.emplace(std::move(key), std::move(prepared)).first->second;
}

std::vector<Row> Connection::run(std::string_view sql, std::initializer_list<Param> params, size_t limit) {
  Prepared& p = prepare(sql);
  sqlite3_stmt* stmt = p.stmt;
  // Resets the statement and clears its bindings on every exit, including a thrown bind or step
  // error. The cached statement is then ready for the next call and holds no open read.
  struct Reset {
    sqlite3_stmt* s;
    ~Reset() {
      sqlite3_reset(s);
      sqlite3_clear_bindings(s);
    }
  } reset{stmt};
  // SQLite numbers parameters from 1.
  int index = 1;
  for (const auto& param : params) {
    // Strings are bound with SQLITE_TRANSIENT, so SQLite copies them before the parameter list
    // goes away.
    int rc = std::visit(
        [&](const auto& v) -> int {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>)
            return sqlite3_bind_null(stmt, index);
          else if constexpr (std::is_same_v<T, std::int64_t>)
            return sqlite3_bind_int64(stmt, index, v);
          else if constexpr (std::is_same_v<T, double>)
            return sqlite3_bind_double(stmt, index, v);
          else
            return sqlite3_bind_text(stmt, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        },
        param.value);
    if (rc != SQLITE_OK) fail(handle_, rc, "bind");
    ++index;
  }
  std::vector<Row> rows;
  while (true) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) fail(handle_, rc, "step");
    // Rows past the limit are still stepped to SQLITE_DONE but not copied. exec with limit 0
    // therefore runs every step of a statement while keeping no rows.
    if (rows.size() >= limit) continue;
    std::vector<Value> values;
    const int columns = sqlite3_column_count(stmt);
    values.reserve(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      // The type is read per value because SQLite columns carry no fixed type. BLOBs fall to the
      // default branch and are copied as text.
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
          values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, c)));
          break;
        case SQLITE_FLOAT:
          values.emplace_back(sqlite3_column_double(stmt, c));
          break;
        case SQLITE_NULL:
          values.emplace_back(nullptr);
          break;
        default: {
          auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          // The length comes from sqlite3_column_bytes after the text call, so embedded NUL bytes
          // are kept.
          values.emplace_back(std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, c))));
        }
      }
    }
    // Rows point at names owned by the cached statement, so a Row is only valid while its
    // Connection lives.
    rows.emplace_back(&p.names, std::move(values));
  }
  return rows;
}

int Connection::exec(std::string_view sql, std::initializer_list<Param> params) {
  run(sql, params, 0);
  // sqlite3_changes reports the rows touched by the most recent INSERT, UPDATE or DELETE on this
  // handle.
  return sqlite3_changes(handle_);
}

std::vector<Row> Connection::query(std::string_view sql, std::initializer_list<Param> params) {
  return run(sql, params, SIZE_MAX);
}

std::optional<Row> Connection::query_one(std::string_view sql, std::initializer_list<Param> params) {
  // Every row is still stepped through; only the first is kept.
  auto rows = run(sql, params, 1);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

std::int64_t Connection::last_insert_id() const {
  return sqlite3_last_insert_rowid(handle_);
}

Database::Lease::Lease(Database& database) : owner(database) {
  std::unique_lock lock(owner.readers_mutex_);
  // Waits until an idle connection exists or fewer than max_readers_ have been opened.
  owner.reader_free_.wait(lock, [&] { return !owner.idle_.empty() || owner.readers_ < owner.max_readers_; });
  if (!owner.idle_.empty()) {
    connection = std::move(owner.idle_.back());
    owner.idle_.pop_back();
    return;
  }
  // The slot is reserved before unlocking. Opening the file then runs without the lock, and other
  // threads still cannot open more than max_readers_.
  ++owner.readers_;
  lock.unlock();
  try {
    connection = std::make_unique<Connection>(owner.file_);
  } catch (...) {
    lock.lock();
    --owner.readers_;
    owner.reader_free_.notify_one();
    throw;
  }
}

Database::Lease::~Lease() {
  {
    std::lock_guard lock(owner.readers_mutex_);
    // The connection goes back to idle_ instead of closing. readers_ counts connections opened,
    // not connections in use, so it does not change here.
    owner.idle_.push_back(std::move(connection));
  }
  // Notifies after the lock is released, so the woken thread does not immediately block on it.
  owner.reader_free_.notify_one();
}

}  // namespace kvor::db
