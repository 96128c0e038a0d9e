#pragma once
// The narrow SQL interface the store is written against. Statements use numbered parameters
// ($1, $2, ...) that are always bound, never spliced into the text. Results are texts (NULL is an
// empty optional); both backends render integers in decimal.
#include <cstdint>
#include <functional>
#include <span>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace orvane::backend {

using SqlValue = std::variant<std::nullptr_t, int64_t, std::string>;
using SqlRow = std::vector<std::optional<std::string>>;
// One row's columns while it is being read: the texts are valid only during the callback.
using SqlColumns = std::span<const std::optional<std::string_view>>;
using SqlRowReceiver = std::function<void(SqlColumns columns)>;

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A unique key was already taken.
class ConflictError : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
};

enum class SqlDialect { Sqlite, Postgres };

// One connection, held by one thread at a time.
class SqlSession {
 public:
  virtual ~SqlSession() = default;
  virtual std::vector<SqlRow> Query(std::string_view sql, const std::vector<SqlValue>& params = {}) = 0;
  // The rows one at a time, without copying them (where the backend allows).
  virtual void QueryEach(std::string_view sql, const std::vector<SqlValue>& params, const SqlRowReceiver& receive) {
    std::vector<std::optional<std::string_view>> columns;
    for (const auto& row : Query(sql, params)) {
      columns.assign(row.size(), std::nullopt);
      for (size_t i = 0; i < row.size(); ++i) {
        if (row[i]) columns[i] = *row[i];
      }
      receive(columns);
    }
  }
  // Write transactions; Begin takes the write lock at once where the backend has one.
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
};

class Database {
 public:
  virtual ~Database() = default;
  virtual SqlDialect Dialect() const = 0;
  // Waits for a free connection; it returns to the database when the pointer is dropped.
  virtual std::unique_ptr<SqlSession> Acquire() = 0;
};

// "postgresql://..." or "postgres://..." opens PostgreSQL, anything else is a SQLite file path.
std::unique_ptr<Database> OpenDatabase(const std::string& location, int connections);
bool IsPostgresLocation(std::string_view location);

// Runs `work` inside a transaction: committed when it returns, rolled back when it throws.
template <class Work>
auto InTransaction(SqlSession& session, Work&& work) {
  session.Begin();
  try {
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      session.Commit();
    } else {
      auto result = work();
      session.Commit();
      return result;
    }
  } catch (...) {
    try {
      session.Rollback();
    } catch (...) {
    }
    throw;
  }
}

int64_t ToInt(const std::optional<std::string>& text);  // 0 for NULL; throws DatabaseError on junk
int64_t ToInt(const std::optional<std::string_view>& text);

}  // namespace orvane::backend
