// SQLite backend: one file, WAL journal, every commit synced before it returns.
#include "backend/db/ConnectionPool.h"
#include "backend/db/Database.h"

#include <sqlite3.h>

#include <string>
#include <functional>
#include <unordered_map>
#include <vector>

namespace orvane::backend {
namespace {

// One connection with its own cache of prepared statements. It is opened without SQLite's
// per-connection mutex, so it relies on the rule that one thread at a time holds a session.
class SqliteSession : public SqlSession {
 public:
  explicit SqliteSession(const std::string& path) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      // A failed open usually still yields a handle that holds the message and has to be closed;
      // it is null only when memory ran out. The text is copied before the close frees it.
      std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw DatabaseError("cannot open database " + path + ": " + message);
    }
    sqlite3_busy_timeout(db_, 10000);
    sqlite3_extended_result_codes(db_, 1);
    Query("PRAGMA journal_mode=WAL", {});
    Query("PRAGMA synchronous=FULL", {});
    // SQLite keeps this setting per connection, so each session has to switch it on for itself.
    Query("PRAGMA foreign_keys=ON", {});
  }

  ~SqliteSession() override {
    // sqlite3_close refuses to close a connection that still has unfinalized statements.
    for (auto& [sql, prepared] : statements_) sqlite3_finalize(prepared.stmt);
    sqlite3_close(db_);
  }

  std::vector<SqlRow> Query(std::string_view sql, const std::vector<SqlValue>& params) override {
    std::vector<SqlRow> rows;
    Run(sql, params, [&](sqlite3_stmt* stmt, int columns) {
      SqlRow row(columns);
      for (int c = 0; c < columns; ++c) {
        // Copied, because the column's text is gone after the next step; a NULL leaves the
        // optional empty.
        if (auto text = Column(stmt, c)) row[c] = std::string(*text);
      }
      rows.push_back(std::move(row));
    });
    return rows;
  }

  void QueryEach(std::string_view sql, const std::vector<SqlValue>& params, const SqlRowReceiver& receive) override {
    std::vector<std::optional<std::string_view>> row;
    Run(sql, params, [&](sqlite3_stmt* stmt, int columns) {
      row.resize(columns);
      for (int c = 0; c < columns; ++c) row[c] = Column(stmt, c);
      receive(row);
    });
  }

  // A transaction that starts by reading can fail when it later asks for the write lock; taking
  // that lock here moves any waiting to the start.
  void Begin() override { Query("BEGIN IMMEDIATE", {}); }
  void Commit() override { Query("COMMIT", {}); }
  void Rollback() override {
    // SQLite ends a transaction by itself after some errors, such as a full disk, and a ROLLBACK
    // would then fail. Autocommit being on means none is open.
    if (!sqlite3_get_autocommit(db_)) Query("ROLLBACK", {});
  }

 private:
  static std::optional<std::string_view> Column(sqlite3_stmt* stmt, int c) {
    if (sqlite3_column_type(stmt, c) == SQLITE_NULL) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
    // The length is asked for after the text, since fetching the text may convert the value and
    // change its size.
    return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
  }

  // Binds the parameters and steps through the rows; `row` sees each one.
  template <class Row>
  void Run(std::string_view sql, const std::vector<SqlValue>& params, Row&& row) {
    const Prepared& prepared = Prepare(sql);
    sqlite3_stmt* stmt = prepared.stmt;
    // Resets on every way out, also when `row` throws, so that a half-read cached statement does
    // not keep its locks. `row` must not run the same SQL on this session: it would get this very
    // statement.
    struct Reset {
      sqlite3_stmt* s;
      ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
      }
    } reset{stmt};
    for (size_t i = 0; i < params.size(); ++i) {
      const int index = i < prepared.indexOf.size() ? prepared.indexOf[i] : 0;
      if (index == 0) continue;  // not used by this statement
      int rc = SQLITE_OK;
      if (const auto* n = std::get_if<int64_t>(&params[i])) {
        rc = sqlite3_bind_int64(stmt, index, *n);
      } else if (const auto* s = std::get_if<std::string>(&params[i])) {
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text.
        rc = sqlite3_bind_text(stmt, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
      } else {
        rc = sqlite3_bind_null(stmt, index);
      }
      if (rc != SQLITE_OK) Fail("bind");
    }
    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) Fail("query");
      row(stmt, sqlite3_column_count(stmt));
    }
  }

  // A statement and the bind index of each numbered parameter ($1 is indexOf[0]; 0: unused).
  struct Prepared {
    sqlite3_stmt* stmt = nullptr;
    std::vector<int> indexOf;
  };

  // Statements stay cached under their full SQL text for the life of the session. The returned
  // reference survives later insertions, since an unordered_map does not move its elements when it
  // grows.
  const Prepared& Prepare(std::string_view sql) {
    if (auto it = statements_.find(sql); it != statements_.end()) return it->second;
    std::string key(sql);
    Prepared prepared;
    if (sqlite3_prepare_v2(db_, key.c_str(), static_cast<int>(key.size()), &prepared.stmt, nullptr) != SQLITE_OK) {
      Fail("prepare");
    }
    // SQLite treats $1 as a name and numbers names by first appearance: "VALUES ($2, $1)" gives $2
    // index 1 and $1 index 2, so indexOf becomes {2, 1}.
    for (int n = 1; n <= sqlite3_bind_parameter_count(prepared.stmt); ++n) {
      prepared.indexOf.push_back(sqlite3_bind_parameter_index(prepared.stmt, ("$" + std::to_string(n)).c_str()));
    }
    return statements_.emplace(std::move(key), std::move(prepared)).first->second;
  }

  // Call it right after the failing call, before another SQLite call replaces the error. Only a
  // taken unique or primary key becomes a ConflictError; other broken constraints are plain
  // DatabaseErrors.
  [[noreturn]] void Fail(const char* what) {
    const int code = sqlite3_extended_errcode(db_);
    std::string message = std::string("sqlite ") + what + ": " + sqlite3_errmsg(db_);
    if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY) throw ConflictError(message);
    throw DatabaseError(message);
  }

  sqlite3* db_ = nullptr;
  // is_transparent here and equal_to<> in the map together let find take a string_view without
  // building a string.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, Prepared, TextHash, std::equal_to<>> statements_;
};

}  // namespace

std::unique_ptr<Database> OpenSqliteDatabase(const std::string& path, int connections) {
  return std::make_unique<PooledDatabase<SqliteSession, SqlDialect::Sqlite>>(path, connections);
}

}  // namespace orvane::backend
