#pragma once
// Everything the server keeps in its database: operators, visitors, events, catalogue entries,
// stored files, media and login tokens. Written once against Database, so SQLite and PostgreSQL
// run the same statements.
#include "backend/CommitQueue.h"
#include "backend/db/Database.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
  std::string passwordHash;       // empty until an operator sets one or a one-time password is sent
  bool passwordOnce = false;      // the hash is of a one-time password
  int64_t passwordExpiresAt = 0;  // unix seconds; 0: never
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
  std::string contentHash;  // of the movie: the same movie for the same visitor is stored once
  int64_t createdAt = 0;
};

struct AddedMedia {
  int64_t id = 0;
  bool duplicate = false;  // the visitor had this movie already: `id` is the stored one, no row was added
};

class Store {
 public:
  explicit Store(std::unique_ptr<Database> database);

  SqlDialect Dialect() const { return database_->Dialect(); }

  // Creates the tables that are missing and brings older ones up to date.
  void Migrate();

  // Settings kept in the database (its identity, the phone region).
  std::optional<std::string> Meta(const std::string& name);
  void SetMeta(const std::string& name, const std::string& value);
  // Stores the value unless one is there; returns the stored one.
  std::string MetaOnce(const std::string& name, const std::string& value);
  // The region of national phone numbers ("" when none was set; read by Migrate).
  const std::string& PhoneRegion() const { return phoneRegion_; }
  // The keys of the latest file rows, at most `count`.
  std::vector<std::string> LatestFileKeys(int count);

  // Adds the operator or replaces the password hash of an existing one (e-mail compared as given).
  // A new password ends the operator's booth tokens.
  void SetOperator(const std::string& email, const std::string& passwordHash);
  std::optional<Account> FindOperator(const std::string& email);

  int64_t AddEvent(const std::string& title, int64_t startTime);
  // Adds an event when there is none, so a booth's uploads have one to go to. True when it did.
  bool EnsureEvent(const std::string& title, int64_t startTime);
  // The running event (latest start not after `now`) first, then the others, latest start first.
  std::vector<EventRow> Events(int64_t now);
  bool EventExists(int64_t id);

  int64_t AddAsset(const std::string& title, const StoredFile& image, const StoredFile& model);
  std::vector<AssetRow> Assets();

  // False when no visitor has that phone number. Ends the visitor's phone tokens.
  bool SetVisitorPassword(const std::string& phone, const std::string& passwordHash);
  // A one-time password valid until `expiresAt`; ends the visitor's phone tokens. False when no
  // visitor has that phone number.
  bool SetVisitorOneTimePassword(const std::string& phone, const std::string& passwordHash, int64_t expiresAt);
  // Uses up the one-time password of that hash; false when it was used or replaced meanwhile.
  bool ConsumeOneTimePassword(int64_t visitorId, const std::string& passwordHash);
  // The visitor's own change of name and e-mail (a member left out stays).
  void UpdateVisitor(int64_t visitorId, const std::optional<std::string>& name, const std::optional<std::string>& email);
  std::optional<Visitor> FindVisitor(const std::string& phone);
  std::optional<Visitor> VisitorById(int64_t id);

  // Stores a token hash; expired tokens are dropped on the way.
  void AddToken(TokenKind kind, const std::string& tokenHash, int64_t accountId, int64_t expiresAt, int64_t now);
  std::optional<int64_t> TokenAccount(TokenKind kind, const std::string& tokenHash, int64_t now);
  // Ends an unexpired token of this kind; true also when it had been revoked before.
  bool RevokeToken(TokenKind kind, const std::string& tokenHash, int64_t now);
  // Ends every token of the account (or of every account when none is given); returns how many.
  int64_t RevokeTokens(TokenKind kind, std::optional<int64_t> accountId);

  // The visitor (created by phone number; a stored name or e-mail is kept, an empty one filled in),
  // the file rows and the media row, unless the visitor has a movie of the same content hash
  // already; committed when this returns. Uploads that arrive together share one transaction
  // (CommitQueue), each in a savepoint of its own. Ids are never handed out twice.
  AddedMedia AddMedia(const NewMedia& media);
  // Runs before each media transaction, for the whole group (the file store's folder sync, so
  // the files of every upload in the group last before their rows are committed).
  void SetBeforeMediaCommit(std::function<void()> before) { beforeMediaCommit_ = std::move(before); }
  // The visitor's media, newest first; at most `limit` (0: all) with ids below `beforeId` (0: any).
  std::vector<MediaRow> MediaOf(int64_t visitorId, int64_t limit = 0, int64_t beforeId = 0);
  // The same one row at a time, its texts valid only during the call (nothing is copied).
  struct MediaView {
    int64_t id = 0;
    int64_t eventId = 0;
    std::string_view mimeType, eventTitle, mediaKey, thumbKey;
  };
  void EachMediaOf(int64_t visitorId, int64_t limit, int64_t beforeId, const std::function<void(const MediaView&)>& each);
  // What changes whenever the visitor's media list does (media are never removed and events never
  // renamed): the highest id, and on PostgreSQL also their number.
  std::pair<int64_t, int64_t> MediaStamp(int64_t visitorId);

  std::optional<StoredFile> FindFile(const std::string& key);

 private:
  using MediaQueue = CommitQueue<NewMedia, AddedMedia>;
  void WriteMedia(std::vector<MediaQueue::Entry*>& group);

  std::unique_ptr<Database> database_;
  MediaQueue mediaQueue_;
  std::function<void()> beforeMediaCommit_;
  std::string phoneRegion_;
};

}  // namespace orvane::backend
