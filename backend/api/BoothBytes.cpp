// POST /api/booth/bytes: a movie upload as a multipart form. The movie streams to a side file; it
// is stored only when every field is sound and the movie reads back as a try-on movie, and its
// row is committed only after the file is synced and in place.
#include "app/movies/format/MovieSerializer.h"
#include "backend/PhoneNumbers.h"
#include "backend/Secrets.h"
#include "backend/UtcTime.h"
#include "engine/MappedFile.h"
#include "backend/api/Api.h"

#include <charconv>
#include <map>
#include <optional>

namespace orvane::backend {
namespace {

constexpr size_t kMaxFieldBytes = 1024;
constexpr int64_t kMaxThumbBytes = 16 << 20;
const char* const kTextFields[] = {"event_id", "phone", "email", "name", "mime_type"};

// Collects the parts as they arrive. After a fault, `error` says why and the rest of the body is
// read and dropped, so that the connection stays in step; only a body over the cap stops it (the
// connection is closed after the answer).
class UploadForm {
 public:
  UploadForm(const FileStore& files, uint64_t maxBytes) : files_(files), maxBytes_(maxBytes) {}

  bool Begin(const FormPart& header) {
    current_ = header.name;
    if (!error.empty()) return true;
    if (seen_.contains(current_)) return Refuse("part " + Quoted(current_) + " appears twice");
    seen_[current_] = true;
    if (current_ == "media" || current_ == "thumb") {
      (current_ == "media" ? media_ : thumb_).emplace(files_.Create());
    } else if (IsTextField(current_)) {
      texts_[current_];  // an empty part is an empty field, not a missing one
    }
    return true;
  }

  bool Append(const char* data, size_t size) {
    // The body cap also holds for bodies sent without a length up front.
    received_ += size;
    if (received_ > maxBytes_) {
      tooLarge = true;
      return false;
    }
    if (!error.empty()) return true;
    if (current_ == "media") {
      media_->Write(data, size);
      mediaHash_.Update(data, size);
    } else if (current_ == "thumb") {
      if (thumb_->Size() + static_cast<int64_t>(size) > kMaxThumbBytes) return Refuse("thumb is too large");
      thumb_->Write(data, size);
    } else if (IsTextField(current_)) {
      std::string& text = texts_[current_];
      if (text.size() + size > kMaxFieldBytes) return Refuse(current_ + " is too long");
      text.append(data, size);
    }
    return true;  // other parts are ignored
  }

  std::string MediaHash() { return mediaHash_.Hex(); }

  std::string error;
  bool tooLarge = false;
  std::map<std::string, std::string> texts_;
  std::optional<FileStore::NewFile> media_;
  std::optional<FileStore::NewFile> thumb_;

 private:
  static bool IsTextField(const std::string& name) {
    for (const char* field : kTextFields) {
      if (name == field) return true;
    }
    return false;
  }
  static std::string Quoted(const std::string& name) {
    return IsTextField(name) || name == "media" || name == "thumb" ? "\"" + name + "\"" : "of that name";
  }
  bool Refuse(std::string why) {
    error = std::move(why);
    media_.reset();
    thumb_.reset();
    texts_.clear();
    return true;
  }

  const FileStore& files_;
  const uint64_t maxBytes_;
  uint64_t received_ = 0;
  ContentHash mediaHash_;
  std::string current_;
  std::map<std::string, bool> seen_;
};

std::optional<int64_t> ParseId(const std::string& text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

// Why the side file is not a movie to store, or empty when it is one. It is decoded in place
// (frames view the mapped bytes instead of copying them), and the movie must end where the file
// ends.
std::string MovieFault(const std::filesystem::path& path) {
  try {
    const auto file = MappedFile::Open(path.string());
    nrbf::Graph graph = nrbf::Read(file->Bytes(), movies::kReadLimits);
    if (graph.size != file->Bytes().size()) return "media holds bytes after the end of the movie";
    if (movies::MovieDataFromGraph(std::move(graph), file) == nullptr) return "media is not a readable try-on movie";
    return {};
  } catch (const std::exception&) {
    return "media is not a readable try-on movie";
  }
}

// The reason the fields cannot be stored, or empty when they can.
std::string CheckFields(ApiContext& context, UploadForm& form) {
  for (const char* field : kTextFields) {
    auto it = form.texts_.find(field);
    if (it == form.texts_.end()) return std::string("missing field \"") + field + "\"";
    if (!IsCleanText(it->second, kMaxFieldBytes)) return std::string("field \"") + field + "\" holds control characters or invalid UTF-8";
  }
  const auto eventId = ParseId(form.texts_.at("event_id"));
  if (!eventId) return "event_id is not a positive whole number";
  if (form.texts_.at("phone").empty()) return "phone is empty";
  if (form.texts_.at("mime_type") != "bytes") return "mime_type must be \"bytes\"";
  if (!form.media_ || form.media_->Size() == 0) return "media is missing or empty";
  if (!context.store.EventExists(*eventId)) return "event_id names no event";
  form.media_->Flush();
  return MovieFault(form.media_->SidePath());
}


}  // namespace

void RegisterBoothBytes(Routes& routes, ApiContext& context) {
  routes.PostStreamed("/api/booth/bytes", [&context](const HttpRequest& req, HttpResponse& res) {
    // A refused request is answered before its body is read (a client that waits for
    // "100 Continue" never sends it); the connection then ends with the answer.
    const auto operatorId = Authenticate(context, req, res, TokenKind::Booth);
    if (!operatorId) return;
    if (!req.IsMultipartForm()) {
      ReplyText(res, 422, "expected a multipart form");
      return;
    }
    UploadForm form(context.files, context.settings.maxBodyBytes);
    const BodyEnd end = req.stream->ReadForm([&](const FormPart& header) { return form.Begin(header); },
                                             [&](const char* data, size_t size) { return form.Append(data, size); });
    if (end != BodyEnd::Complete || !form.error.empty()) {
      if (end == BodyEnd::TooLarge || form.tooLarge) {
        ReplyTooLarge(res, context.settings.maxBodyBytes);
      } else if (!form.error.empty()) {
        ReplyText(res, 422, form.error);
      } else {
        ReplyAndClose(res, 400, "the form is incomplete");
      }
      return;
    }
    if (const std::string why = CheckFields(context, form); !why.empty()) {
      ReplyText(res, 422, why);
      return;
    }
    NewMedia media;
    media.eventId = *ParseId(form.texts_.at("event_id"));
    media.operatorId = *operatorId;
    media.phone = NormalizePhone(form.texts_.at("phone"), context.store.PhoneRegion());
    media.email = form.texts_.at("email");
    media.name = form.texts_.at("name");
    media.mimeType = form.texts_.at("mime_type");
    media.createdAt = UnixNow();
    media.contentHash = form.MediaHash();
    // Both files go to disk together; the side folder is synced with the group's commit (Store::AddMedia).
    const bool withThumb = form.thumb_ && form.thumb_->Size() > 0;
    if (withThumb) form.thumb_->StartWriteback();
    form.media_->StartWriteback();
    form.media_->FinishData();
    media.media = {form.media_->Key(), "application/octet-stream", form.media_->Size()};
    if (withThumb) {
      form.thumb_->FinishData();
      media.thumb = StoredFile{form.thumb_->Key(), "image/jpeg", form.thumb_->Size()};
    }
    AddedMedia added;
    try {
      added = context.store.AddMedia(media);
    } catch (...) {
      // A commit that failed on the way back may still have landed: the files stay unless the
      // store says for sure that no row names them (the next start removes true orphans).
      bool stored = true;
      try {
        stored = context.store.FindFile(media.media.key).has_value();
      } catch (...) {
      }
      if (stored) {
        form.media_->Keep();
        if (media.thumb) form.thumb_->Keep();
      }
      throw;
    }
    // A movie the visitor has already (a retry after a lost answer) keeps its first copy.
    if (!added.duplicate) {
      form.media_->Keep();
      if (media.thumb) form.thumb_->Keep();
    }
    ReplyJson(res, 201, {{"result", {{"id", added.id}}}});
  });
}

}  // namespace orvane::backend
