/*
 * Picks the database backend by the prefix of the location and reads integers back out of result
 * texts, with one strict parser behind both ToInt overloads.
 */
#include "backend/db/Database.h"

#include <charconv>

namespace orvane::backend {

std::unique_ptr<Database> OpenSqliteDatabase(const std::string& path, int connections);
std::unique_ptr<Database> OpenPostgresDatabase(const std::string& url, int connections);

bool IsPostgresLocation(std::string_view location) {
  return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::unique_ptr<Database> OpenDatabase(const std::string& location, int connections) {
  if (IsPostgresLocation(location)) return OpenPostgresDatabase(location, connections);
  return OpenSqliteDatabase(location, connections);
}

int64_t ToInt(const std::optional<std::string_view>& text) {
  if (!text) return 0;
  int64_t value = 0;
  const char* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, value);
  // from_chars may stop early: for "12a" it reads 12 and leaves ptr at the a, which only the
  // second test catches. Empty or overflowing text sets ec.
  if (ec != std::errc() || ptr != end) throw DatabaseError("not an integer in a result column");
  return value;
}

int64_t ToInt(const std::optional<std::string>& text) {
  return text ? ToInt(std::optional<std::string_view>(*text)) : 0;
}

}  // namespace orvane::backend
