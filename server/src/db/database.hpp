#pragma once
// A small RAII layer over SQLite: one connection behind a mutex, prepared statements
// cached by their SQL text, values bound by position. Nothing here builds SQL from data.
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kvor::db {

using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

struct Error : std::runtime_error {
  int code;
  Error(int sqlite_code, const std::string& what) : std::runtime_error(what), code(sqlite_code) {}
  /// A UNIQUE, FOREIGN KEY or CHECK constraint refused the change.
  [[nodiscard]] bool constraint() const { return (code & 0xff) == SQLITE_CONSTRAINT; }
};

/// One result row; columns by index or by name.
class Row {
 public:
  Row(std::vector<std::string> const* names, std::vector<Value> values) : names_(names), values_(std::move(values)) {}
  [[nodiscard]] const Value& at(std::string_view column) const;
  [[nodiscard]] const Value& at(size_t index) const { return values_.at(index); }
  [[nodiscard]] bool is_null(std::string_view column) const;
  [[nodiscard]] std::int64_t integer(std::string_view column) const;
  [[nodiscard]] double real(std::string_view column) const;
  [[nodiscard]] std::string text(std::string_view column) const;  // "" when NULL
  [[nodiscard]] std::optional<std::string> optional_text(std::string_view column) const;

 private:
  std::vector<std::string> const* names_;
  std::vector<Value> values_;
};

class Connection;

/// Binds parameters in order; convenience overloads accept common C++ types.
struct Param {
  Value value;
  Param(std::nullptr_t) : value(nullptr) {}
  Param(std::int64_t v) : value(v) {}
  Param(int v) : value(static_cast<std::int64_t>(v)) {}
  Param(bool v) : value(static_cast<std::int64_t>(v ? 1 : 0)) {}
  Param(double v) : value(v) {}
  Param(std::string v) : value(std::move(v)) {}
  Param(std::string_view v) : value(std::string{v}) {}
  Param(const char* v) : value(std::string{v}) {}
  template <typename T>
  Param(const std::optional<T>& v) : value(v ? Param(*v).value : Value{nullptr}) {}
};

class Connection {
 public:
  explicit Connection(const std::filesystem::path& file);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// Runs one or more statements without parameters (schema changes).
  void exec_script(std::string_view sql);
  /// Runs one statement; returns the number of rows changed.
  int exec(std::string_view sql, std::initializer_list<Param> params = {});
  std::vector<Row> query(std::string_view sql, std::initializer_list<Param> params = {});
  std::optional<Row> query_one(std::string_view sql, std::initializer_list<Param> params = {});
  [[nodiscard]] std::int64_t last_insert_id() const;

  /// Runs fn inside BEGIN IMMEDIATE … COMMIT; rolls back when fn throws.
  template <typename Fn>
  auto transaction(Fn&& fn) -> decltype(fn()) {
    exec("BEGIN IMMEDIATE");
    try {
      if constexpr (std::is_void_v<decltype(fn())>) {
        fn();
        exec("COMMIT");
      } else {
        auto result = fn();
        exec("COMMIT");
        return result;
      }
    } catch (...) {
      exec("ROLLBACK");
      throw;
    }
  }

 private:
  struct Prepared {
    sqlite3_stmt* stmt = nullptr;
    std::vector<std::string> names;
  };
  Prepared& prepare(std::string_view sql);
  std::vector<Row> run(std::string_view sql, std::initializer_list<Param> params, size_t limit);

  sqlite3* handle_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<Prepared>> statements_;
};

/// The process's database. One connection writes, used by one thread at a time (with());
/// reads run on connections of their own (read()), so that in WAL mode they neither wait for
/// the writer nor for each other: a small pool, opened on first use, at most `readers` at once.
class Database {
 public:
  explicit Database(const std::filesystem::path& file, std::size_t readers = 4)
      : file_(file), connection_(file), max_readers_(std::max<std::size_t>(1, readers)) {}

  template <typename Fn>
  auto with(Fn&& fn) -> decltype(fn(std::declval<Connection&>())) {
    std::lock_guard lock(mutex_);
    return fn(connection_);
  }

  /// Runs fn on a reading connection inside one read transaction, so that everything fn
  /// reads comes from one committed state. fn must not write.
  template <typename Fn>
  auto read(Fn&& fn) -> decltype(fn(std::declval<Connection&>())) {
    Lease lease(*this);
    Connection& db = *lease.connection;
    db.exec("BEGIN");
    struct End {
      Connection& db;
      ~End() {
        try {
          db.exec("COMMIT");
        } catch (...) {
          try {
            db.exec("ROLLBACK");
          } catch (...) {
          }
        }
      }
    } end{db};
    return fn(db);
  }

 private:
  struct Lease {
    explicit Lease(Database& owner);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Database& owner;
    std::unique_ptr<Connection> connection;
  };

  std::filesystem::path file_;
  std::mutex mutex_;
  Connection connection_;
  // The reading connections not in use, and how many exist.
  std::mutex readers_mutex_;
  std::condition_variable reader_free_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t readers_ = 0;
  std::size_t max_readers_;
};

}  // namespace kvor::db
