#pragma once
// Everything the server keeps in its database: operators, visitors, events, catalogue entries,
// stored files, media and login tokens. Written once against Database, so SQLite and PostgreSQL
// run the same statements.
#include "backend/db/Database.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::backend {

enum class TokenKind { Booth, Mobile };

struct Account {
  int64_t id = 0;
  std::string passwordHash;
};

struct Visitor {
  int64_t id = 0;
  std::string phone;
  std::string name;
  std::string email;
  std::string passwordHash;  // empty until an operator sets one
};

struct EventRow {
  int64_t id = 0;
  std::string title;
  int64_t startTime = 0;  // unix seconds
};

// A file in the file folder; `key` is both its name there and the secret part of its URL.
struct StoredFile {
  std::string key;
  std::string contentType;
  int64_t size = 0;
};

struct AssetRow {
  int64_t id = 0;
  std::string title;
  std::string imageKey;
  std::string modelKey;
};

struct MediaRow {
  int64_t id = 0;
  int64_t eventId = 0;
  std::string mimeType;
  std::string eventTitle;
  std::string mediaKey;
  std::string thumbKey;  // empty when the upload had no thumbnail
};

struct NewMedia {
  int64_t eventId = 0;
  int64_t operatorId = 0;
  std::string phone;
  std::string name;
  std::string email;
  std::string mimeType;
  StoredFile media;
  std::optional<StoredFile> thumb;
  int64_t createdAt = 0;
};

class Store {
 public:
  explicit Store(std::unique_ptr<Database> database);

  SqlDialect Dialect() const { return database_->Dialect(); }

  // Creates the tables that are missing.
  void Migrate();

  // Adds the operator or replaces the password hash of an existing one (e-mail compared as given).
  void SetOperator(const std::string& email, const std::string& passwordHash);
  std::optional<Account> FindOperator(const std::string& email);

  int64_t AddEvent(const std::string& title, int64_t startTime);
  // The running event (latest start not after `now`) first, then the others, latest start first.
  std::vector<EventRow> Events(int64_t now);
  bool EventExists(int64_t id);

  int64_t AddAsset(const std::string& title, const StoredFile& image, const StoredFile& model);
  std::vector<AssetRow> Assets();

  // False when no visitor has that phone number.
  bool SetVisitorPassword(const std::string& phone, const std::string& passwordHash);
  std::optional<Visitor> FindVisitor(const std::string& phone);
  std::optional<Visitor> VisitorById(int64_t id);

  // Stores a token hash; expired tokens are dropped on the way.
  void AddToken(TokenKind kind, const std::string& tokenHash, int64_t accountId, int64_t expiresAt, int64_t now);
  std::optional<int64_t> TokenAccount(TokenKind kind, const std::string& tokenHash, int64_t now);
  // Ends an unexpired token of this kind; true also when it had been revoked before.
  bool RevokeToken(TokenKind kind, const std::string& tokenHash, int64_t now);

  // One transaction: the visitor (created by phone number, name and e-mail updated), the file rows
  // and the media row. Returns the new media id; ids are never handed out twice.
  int64_t AddMedia(const NewMedia& media);
  std::vector<MediaRow> MediaOf(int64_t visitorId);

  std::optional<StoredFile> FindFile(const std::string& key);

 private:
  std::unique_ptr<Database> database_;
};

}  // namespace orvane::backend
