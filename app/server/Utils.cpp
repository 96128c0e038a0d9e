/*
 * Saves movies to files, uploads and downloads them and logs sessions out, as coroutine tasks that
 * report through optional callbacks. An upload serializes the movie, builds the form from the
 * session data in AppData, sends it and waits in WaitWithProgress before it sorts the outcome.
 * `uploadRequest` is the shared state: an upload puts its request there, AbortExistingUpload
 * cancels through it, and UploadWasUnauthorized and UploadedMediaId read the outcome from it until
 * the next upload replaces it.
 */
#include "app/server/Utils.h"

#include <sstream>

#include <nlohmann/json.hpp>

#include "app/movies/format/MovieSerializer.h"
#include "app/server/AppData.h"
#include "app/server/LinksData.h"
#include "app/server/ServerRequests.h"
#include "engine/Files.h"
#include "engine/Log.h"
#include "engine/Time.h"

namespace orvane::Utils {
namespace {

// A movie without data is written as a default, empty BodyAndImageMovieData, so the null pointer
// is never dereferenced.
std::vector<uint8_t> SerializeMovie(const BodyAndImageMovie& movie) {
  return movie.data ? movies::SerializeMovieData(*movie.data) : movies::SerializeMovieData(BodyAndImageMovieData{});
}

// Stream formatting keeps the log short: 0.5 gives "0.5", where std::to_string would give
// "0.500000".
std::string FormatProgress(float p) {
  std::ostringstream s;
  s << p;
  return s.str();
}

}  // namespace

Task MovieSaveHelper(const BodyAndImageMovie& movieToSave, std::string filename,
                     std::function<void(const std::string&)> OnFileSaved, std::function<void()> OnFailedToSave) {
  std::vector<uint8_t> bytes;
  // The try block covers the serialization alone; an exception thrown by a callback is not taken
  // for a failed save.
  try {
    bytes = SerializeMovie(movieToSave);
  } catch (const std::exception& e) {
    Log::Error(std::string("Can't save file, no valid stream: ") + e.what());
    if (OnFailedToSave) OnFailedToSave();
    co_return;
  }
  if (filename.empty() || !Files::WriteAllBytes(filename, bytes)) {
    Log::Error("Can't save file, no valid stream");
    if (OnFailedToSave) OnFailedToSave();
    co_return;
  }
  if (OnFileSaved) OnFileSaved(filename);
  Log::Info("Movie Saved to : " + filename);
}

// Copies the session's fields at the call, so a session change during the transfer does not alter
// the form. The two buffers are moved in, which spares a copy of the movie.
http::MultipartForm BuildUploadForm(std::vector<uint8_t> thumbnail, std::vector<uint8_t> media) {
  http::MultipartForm form;
  form.AddField("event_id", std::to_string(AppData::pcEventId));
  form.AddField("phone", AppData::sessionPhonenumber);
  form.AddField("email", AppData::sessionEmail);
  form.AddField("name", AppData::sessionUsername);
  form.AddField("mime_type", "bytes");
  form.AddFile("thumb", std::move(thumbnail), "thumb.dat", "application/octet-stream");
  form.AddFile("media", std::move(media), "media.dat", "application/octet-stream");
  return form;
}

// Reports at once, then about every half second. A request that ends after 1.2 s is reported near
// 0, 0.5 and 1.0 s; the wait then ends early and the loop stops. Completion itself is not
// reported, so callers act on it after the await.
Task WaitWithProgress(std::shared_ptr<http::WebRequest> request, std::function<float()> progress,
                      std::function<void(float)> onProgress, std::string logPrefix) {
  while (!request->IsDone()) {
    const float p = progress();
    // Progress can reach 1 while the answer is still awaited; such rounds wait without a report.
    if (p < 1.0f) {
      if (!logPrefix.empty()) Log::Info(logPrefix + FormatProgress(p));
      if (onProgress) onProgress(p);
    }
    const double next = Time::EngineTime() + kProgressInterval;
    // The reference is to this coroutine's own parameter, which lives in its frame as long as the
    // wait does.
    co_await WaitUntil{[&request, next] { return request->IsDone() || Time::EngineTime() >= next; }};
  }
}

Task MovieUploadHelper(BodyAndImageMovie& movieToUpload, std::function<void()> OnFailedToConnect,
                       std::function<void(const std::string&)> OnFailedToUpload, std::function<void()> OnUploaded,
                       std::function<void(float)> OnProgressUpdate) {
  // The thumbnail first (it also writes the side file), then the movie.
  std::vector<uint8_t> thumbnail = movieToUpload.CreateThumbnail();
  std::vector<uint8_t> media = SerializeMovie(movieToUpload);

  auto request =
      server::BoothUploadRequest(BuildUploadForm(std::move(thumbnail), std::move(media)), AppData::loginToken);
  // Published before sending, so AbortExistingUpload can reach it from the start. The code below
  // keeps to the local `request`, which still names this upload if a later one replaces the shared
  // pointer.
  uploadRequest = request;
  request->Send();

  co_await WaitWithProgress(
      request, [r = request.get()] { return r->UploadProgress(); }, OnProgressUpdate, "progress: ");

  // Tested before the general errors, so that a cancelled upload reaches OnFailedToUpload and is
  // not reported as a lost connection.
  if (request->Error() == LinksData::ERR_REQUEST_ABORTED) {
    if (OnFailedToUpload) OnFailedToUpload(LinksData::ERR_REQUEST_ABORTED);
    co_return;
  }
  if (request->IsNetworkError() || request->IsHttpError()) {
    Log::Warning("Upload failed: " + server::FailureReason(*request));
    if (OnFailedToConnect) OnFailedToConnect();
    co_return;
  }
  const long code = request->ResponseCode();
  Log::Info("Upload response code: " + std::to_string(code));
  // Statuses of 400 and more have left above. Of the rest only 201 counts as stored; a 200, for
  // example, goes to OnFailedToUpload with the answer's text.
  if (code == 201) {
    if (OnUploaded) OnUploaded();
  } else if (code == 0) {
    // The request ended without any answer: the server never confirmed the movie.
    Log::Warning("Upload failed: the server sent no answer");
    if (OnFailedToConnect) OnFailedToConnect();
  } else if (OnFailedToUpload) {
    OnFailedToUpload(request->Text());
  }
}

bool UploadWasUnauthorized() { return uploadRequest && uploadRequest->IsDone() && uploadRequest->ResponseCode() == 401; }

std::int64_t UploadedMediaId() {
  if (!uploadRequest || !uploadRequest->IsDone() || uploadRequest->ResponseCode() != 201) return -1;
  // With exceptions switched off, malformed JSON gives a discarded value, which is no object and
  // so ends in -1.
  const auto body = nlohmann::json::parse(uploadRequest->Text(), nullptr, false);
  if (!body.is_object()) return -1;
  const auto result = body.find("result");
  if (result == body.end() || !result->is_object()) return -1;
  const auto id = result->find("id");
  // {"result": {"id": 17}} gives 17; an id written as "17" or 17.0 is not an integer and gives -1.
  return id != result->end() && id->is_number_integer() ? id->get<std::int64_t>() : -1;
}

// Calls no callback itself: the MovieUploadHelper waiting on the request sees it done and reports
// the abort.
void AbortExistingUpload() {
  if (uploadRequest && !uploadRequest->IsDone()) uploadRequest->Abort();
}

Task MovieDownloadHelper(std::string movieLink, std::function<void(std::vector<uint8_t>)> onDownloaded,
                         std::function<void(float)> onProgressUpdate, std::function<void()> onFailedToDownload) {
  auto request = http::WebRequest::Get(std::move(movieLink));
  request->Send();
  co_await WaitWithProgress(
      request, [r = request.get()] { return r->DownloadProgress(); }, onProgressUpdate, "");
  if (request->IsNetworkError() || request->IsHttpError()) {
    if (onFailedToDownload) onFailedToDownload();
    co_return;
  }
  // An empty body is delivered too, as an empty vector.
  if (onDownloaded) onDownloaded(request->Bytes());
}

namespace {

Task SendLogout(std::shared_ptr<http::WebRequest> request, std::function<void(bool)> onFinished) {
  request->Send();
  co_await *request;
  // Any status below 400 counts as a successful logout.
  const bool ok = !request->IsNetworkError() && !request->IsHttpError();
  Log::Info(ok ? "Logout success" : "Logout failed");
  if (onFinished) onFinished(ok);
}

}  // namespace

Task LogoutMobile(std::function<void(bool)> onFinished) {
  if (!AppData::loggedIn) {
    if (onFinished) onFinished(true);
    co_return;
  }
  co_await SendLogout(server::MobileLogoutRequest(AppData::loginToken), std::move(onFinished));
}

// The token is taken by value, so the caller may clear its own copy while the task runs.
Task LogoutBooth(std::string token, std::function<void(bool)> onFinished) {
  if (token.empty()) {
    if (onFinished) onFinished(true);
    co_return;
  }
  co_await SendLogout(server::BoothLogoutRequest(token), std::move(onFinished));
}

}  // namespace orvane::Utils
