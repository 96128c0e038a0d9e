// PostgreSQL backend through libpq: a pool of connections, statements prepared once per connection.
#include "backend/db/ConnectionPool.h"
#include "backend/db/Database.h"

#include <libpq-fe.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace orvane::backend {
namespace {

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

class PostgresSession : public SqlSession {
 public:
  explicit PostgresSession(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      // Copied before PQfinish, which frees the message. libpq returns a connection object even
      // when connecting fails, and that object still has to be finished.
      std::string message = conn_ ? PQerrorMessage(conn_) : "out of memory";
      PQfinish(conn_);
      // The location may hold a password: name only the failure.
      throw DatabaseError("cannot connect to PostgreSQL: " + Trim(message));
    }
    Check(Result(PQexec(conn_, "SET client_min_messages TO warning"), &PQclear), "set");
  }

  ~PostgresSession() override { PQfinish(conn_); }

  std::vector<SqlRow> Query(std::string_view sql, const std::vector<SqlValue>& params) override {
    // A lost connection is reopened only outside a transaction: inside one, the earlier statements
    // are gone, so the rest must fail instead of running on their own. The new server session
    // knows no prepared statements, so the cache is emptied with it. If the reset does not
    // succeed, the next prepare reports it.
    if (PQstatus(conn_) != CONNECTION_OK && !inTransaction_) {
      PQreset(conn_);
      statements_.clear();
    }
    const std::string& name = Prepare(sql);
    std::vector<std::string> texts(params.size());
    // A parameter left as nullptr is sent as NULL. Integers are written into `texts`, which has
    // its full size from the start, so the pointers into it hold until the call is done.
    std::vector<const char*> values(params.size(), nullptr);
    for (size_t i = 0; i < params.size(); ++i) {
      if (const auto* n = std::get_if<int64_t>(&params[i])) {
        texts[i] = std::to_string(*n);
        values[i] = texts[i].c_str();
      } else if (const auto* s = std::get_if<std::string>(&params[i])) {
        values[i] = s->c_str();
      }
    }
    Result result(PQexecPrepared(conn_, name.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                                 nullptr, 0),
                  &PQclear);
    Check(result, "query");
    std::vector<SqlRow> rows;
    // A statement that returns no rows ends in PGRES_COMMAND_OK and gives an empty list.
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) return rows;
    const int count = PQntuples(result.get());
    const int columns = PQnfields(result.get());
    rows.reserve(count);
    for (int r = 0; r < count; ++r) {
      SqlRow row(columns);
      for (int c = 0; c < columns; ++c) {
        // Leaves the optional empty, which keeps NULL apart from an empty text.
        if (PQgetisnull(result.get(), r, c)) continue;
        row[c] = std::string(PQgetvalue(result.get(), r, c), PQgetlength(result.get(), r, c));
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  void Begin() override {
    Simple("BEGIN");
    inTransaction_ = true;
  }
  void Commit() override {
    inTransaction_ = false;
    Simple("COMMIT");
  }
  void Rollback() override {
    // Cleared before the command runs, so that even when ROLLBACK fails on a dead connection the
    // next Query may reconnect.
    inTransaction_ = false;
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE) Simple("ROLLBACK");
  }

 private:
  const std::string& Prepare(std::string_view sql) {
    std::string key(sql);
    // The returned reference stays good while further statements are added, since unordered_map
    // does not move its elements; only the clear() in Query ends it.
    if (auto it = statements_.find(key); it != statements_.end()) return it->second;
    // Names count up with the cache: with two statements stored, the next is "s3". A statement is
    // stored only after the server accepted it, so a failed prepare leaves its name free for the
    // next try.
    std::string name = "s" + std::to_string(statements_.size() + 1);
    Check(Result(PQprepare(conn_, name.c_str(), key.c_str(), 0, nullptr), &PQclear), "prepare");
    return statements_.emplace(std::move(key), std::move(name)).first->second;
  }

  void Simple(const char* sql) { Check(Result(PQexec(conn_, sql), &PQclear), sql); }

  void Check(const Result& result, const char* what) {
    // libpq gives a null result when it is out of memory or could not send the command; the reason
    // is then on the connection, not on the result.
    const auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    std::string message = std::string("postgresql ") + what + ": " +
                          Trim(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn_));
    const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    // 23505 is the SQLSTATE for a unique violation, the one failure that callers can tell apart by
    // type.
    if (state && std::string_view(state) == "23505") throw ConflictError(message);
    throw DatabaseError(message);
  }

  static std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

  PGconn* conn_;
  bool inTransaction_ = false;
  std::unordered_map<std::string, std::string> statements_;
};

}  // namespace

std::unique_ptr<Database> OpenPostgresDatabase(const std::string& url, int connections) {
  return std::make_unique<PooledDatabase<PostgresSession, SqlDialect::Postgres>>(url, connections);
}

}  // namespace orvane::backend
