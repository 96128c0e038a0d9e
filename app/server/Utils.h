#pragma once
// Movie transfers beside the image helpers of MovieUtils.h: save to a file, upload with progress
// and cancellation, download, and the phone's logout. Each is a task for the calling component to start; callbacks run
// on the frame thread. The movie passed to the save and upload is read only before the task's first wait, so it need
// not outlive the task.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/movies/BodyAndImageMovie.h"
#include "engine/Task.h"
#include "platform/http/WebRequest.h"

namespace orvane::Utils {

// Seconds between two progress reports.
inline constexpr double kProgressInterval = 0.5;

// The latest upload; kept after it finished.
inline std::shared_ptr<http::WebRequest> uploadRequest;

// Serializes the movie into memory, then replaces the file (side file and rename), so a
// failure leaves an existing file as it was. On failure logs "Can't save file, no valid
// stream" and does not call OnFileSaved but OnFailedToSave (when given). Completes without
// waiting.
Task MovieSaveHelper(const BodyAndImageMovie& movieToSave, std::string filename,
                     std::function<void(const std::string&)> OnFileSaved = {},
                     std::function<void()> OnFailedToSave = {});

// Uploads the movie with the session's visitor data. Ends in exactly one of: OnUploaded (the
// server answered 201), OnFailedToUpload("Request aborted") after AbortExistingUpload,
// OnFailedToConnect (no answer, a network error or a status of 400 or more) or
// OnFailedToUpload(answer body) for any other status. Progress below 1 is reported at most
// every 0.5 s while the request runs.
Task MovieUploadHelper(BodyAndImageMovie& movieToUpload, std::function<void()> OnFailedToConnect,
                       std::function<void(const std::string&)> OnFailedToUpload, std::function<void()> OnUploaded,
                       std::function<void(float)> OnProgressUpdate = {});

// The multipart form of an upload: event_id, phone, email, name, mime_type, thumb, media.
http::MultipartForm BuildUploadForm(std::vector<uint8_t> thumbnail, std::vector<uint8_t> media);

// Whether the latest upload was refused with 401: the booth's login is no longer valid.
bool UploadWasUnauthorized();

// The media id of the latest upload's answer ({"result": {"id": N}}), -1 without one.
std::int64_t UploadedMediaId();

// Cancels the running upload; a finished one is left alone.
void AbortExistingUpload();

// Downloads the movie's bytes once the request is done; any network or HTTP error calls
// onFailedToDownload. Progress below 1 at most every 0.5 s.
Task MovieDownloadHelper(std::string movieLink, std::function<void(std::vector<uint8_t>)> onDownloaded,
                         std::function<void(float)> onProgressUpdate = {},
                         std::function<void()> onFailedToDownload = {});

// Sends the logout only while logged in; the header is built at the call, so clearing the
// session right after does not change it. Logs "Logout success" or "Logout failed" and tells
// `onFinished` (when given) whether the server took it; not logged in counts as done.
Task LogoutMobile(std::function<void(bool)> onFinished = {});
// The booth's logout: ends `token` on the server (sent only for a token that is not empty), with
// the same log lines and report as LogoutMobile.
Task LogoutBooth(std::string token, std::function<void(bool)> onFinished = {});

// Waits until the request is done, reporting `progress()` (when below 1) at most every 0.5 s
// of engine time; `logPrefix`, when not empty, logs each report.
Task WaitWithProgress(std::shared_ptr<http::WebRequest> request, std::function<float()> progress,
                      std::function<void(float)> onProgress, std::string logPrefix);
}  // namespace orvane::Utils
