/*
 * Parses a multipart/form-data body incrementally, however its bytes are split between calls.
 * Feed() appends to `pending_` and runs Step() until that needs more input or has ended; after the
 * preamble the state cycles through AfterBoundary, Headers and Data for each part until a closing
 * delimiter gives Done. ParseHeaders() announces a part through `begin_` before its data goes to
 * `receive_`. Malformed input and callback refusals both end in Fail(), and Failed is final;
 * `stopped_` tells the two apart.
 */
#include "backend/http/Multipart.h"

#include <cctype>

namespace orvane::backend {
namespace {

constexpr size_t kMaxHeaderBlock = 8 * 1024;
constexpr size_t kMaxPreamble = 8 * 1024;

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The value of `name=...` among ";"-separated parameters, quoted or not; false when absent.
bool ParameterOf(std::string_view params, std::string_view name, std::string& value) {
  size_t at = 0;
  while (at < params.size()) {
    size_t semi = params.find(';', at);
    // A quoted value may hold ';'.
    const size_t eq = params.find('=', at);
    // An '=' beyond the next ';' belongs to a later parameter: in `a; name=x` the '=' at 7 lies
    // after the ';' at 1, so `a` is skipped.
    if (eq != std::string_view::npos && (semi == std::string_view::npos || eq < semi)) {
      const std::string key = Lower(Trimmed(params.substr(at, eq - at)));
      size_t v = eq + 1;
      while (v < params.size() && (params[v] == ' ' || params[v] == '\t')) ++v;
      std::string text;
      if (v < params.size() && params[v] == '"') {
        size_t end = v + 1;
        while (end < params.size() && params[end] != '"') {
          // A backslash makes the next character literal, so an escaped quote does not end the
          // value.
          if (params[end] == '\\' && end + 1 < params.size()) ++end;
          text.push_back(params[end]);
          ++end;
        }
        if (end >= params.size()) return false;  // unterminated
        // The ';' found earlier may lie inside the quotes, as in `name="a;b"; filename=c`, so the
        // search restarts at the closing quote.
        semi = params.find(';', end);
      } else {
        text = std::string(Trimmed(params.substr(v, semi == std::string_view::npos ? std::string_view::npos : semi - v)));
      }
      if (key == name) {
        value = std::move(text);
        return true;
      }
    }
    if (semi == std::string_view::npos) break;
    at = semi + 1;
  }
  return false;
}

}  // namespace

std::string MultipartParser::BoundaryOf(std::string_view contentType) {
  const size_t semi = contentType.find(';');
  if (semi == std::string_view::npos) return {};
  if (Lower(Trimmed(contentType.substr(0, semi))) != "multipart/form-data") return {};
  std::string boundary;
  if (!ParameterOf(contentType.substr(semi + 1), "boundary", boundary)) return {};
  // 70 characters is the longest boundary MIME allows; the cap also bounds the tail that the Data
  // state holds back.
  if (boundary.empty() || boundary.size() > 70) return {};
  for (const char c : boundary) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) return {};
  }
  return boundary;
}

// `boundary` must not be empty, which is how BoundaryOf() reports none: the delimiter would shrink
// to a line end and two dashes, which part data can easily contain.
MultipartParser::MultipartParser(std::string_view boundary, BodyStream::PartBegin begin, BodyStream::Receiver receive)
    : delimiter_("\r\n--" + std::string(boundary)), begin_(std::move(begin)), receive_(std::move(receive)) {
  // The first delimiter may open the body, without the line end before it.
  pending_ = "\r\n";
}

bool MultipartParser::Fail() {
  state_ = State::Failed;
  pending_.clear();
  return false;
}

// True means no error so far, not a finished form: a body cut off inside a part still returns
// true, so the caller has to check Done() after the last bytes.
bool MultipartParser::Feed(const char* data, size_t size) {
  if (state_ == State::Failed) return false;
  if (state_ == State::Done) return true;  // the epilogue is ignored
  pending_.append(data, size);
  // One chunk may hold several parts, so steps repeat until one returns false: it lacks bytes, or
  // the state is Done or Failed.
  while (Step()) {
  }
  if (state_ == State::Failed) return false;
  if (state_ == State::Done) pending_.clear();
  return true;
}

// Takes what it can from `pending_`; true when it should be called again.
bool MultipartParser::Step() {
  switch (state_) {
    case State::Preamble: {
      const size_t at = pending_.find(delimiter_);
      if (at == std::string::npos) {
        if (pending_.size() > kMaxPreamble) return Fail();
        return false;
      }
      pending_.erase(0, at + delimiter_.size());
      state_ = State::AfterBoundary;
      return true;
    }
    case State::AfterBoundary: {
      // Two bytes tell the closing `--` from the line end before another part, and they may arrive
      // in separate chunks.
      if (pending_.size() < 2) return false;
      if (pending_.compare(0, 2, "--") == 0) {
        state_ = State::Done;
        return false;
      }
      if (pending_.compare(0, 2, "\r\n") != 0) return Fail();
      pending_.erase(0, 2);
      state_ = State::Headers;
      return true;
    }
    case State::Headers: {
      const size_t end = pending_.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (pending_.size() > kMaxHeaderBlock) return Fail();
        return false;
      }
      // The check above sees just unfinished blocks; a large chunk can bring an oversized block
      // together with its end.
      if (end > kMaxHeaderBlock) return Fail();
      // The view points into `pending_`, so the block is erased only after parsing. On false,
      // Fail() has already run.
      if (!ParseHeaders(std::string_view(pending_).substr(0, end))) return false;
      pending_.erase(0, end + 4);
      state_ = State::Data;
      return true;
    }
    case State::Data: {
      const size_t at = pending_.find(delimiter_);
      // Without a delimiter, all but a tail that may start one is part data.
      const size_t take = at != std::string::npos
                              ? at
                              : (pending_.size() >= delimiter_.size() ? pending_.size() - (delimiter_.size() - 1) : 0);
      // An empty part gives `take` 0 and so no call: the receiver learns of it through `begin_`
      // alone.
      if (take > 0 && !receive_(pending_.data(), take)) {
        stopped_ = true;
        return Fail();
      }
      if (at == std::string::npos) {
        // With a 6-byte delimiter and 10 pending bytes, 5 were handed on and 5 stay, as they could
        // be the start of a delimiter that the next chunk completes.
        pending_.erase(0, take);
        return false;
      }
      pending_.erase(0, at + delimiter_.size());
      state_ = State::AfterBoundary;
      return true;
    }
    case State::Done:
    case State::Failed:
      return false;
  }
  return false;
}

// `block` views `pending_`, which Fail() clears, so each failure must return at once without
// touching `block` again.
bool MultipartParser::ParseHeaders(std::string_view block) {
  FormPart part;
  bool named = false;
  while (!block.empty()) {
    const size_t eol = block.find("\r\n");
    const std::string_view line = block.substr(0, eol);
    block = eol == std::string_view::npos ? std::string_view() : block.substr(eol + 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Fail();
    const std::string name = Lower(Trimmed(line.substr(0, colon)));
    const std::string_view value = Trimmed(line.substr(colon + 1));
    if (name == "content-disposition") {
      const size_t semi = value.find(';');
      if (Lower(Trimmed(value.substr(0, semi))) != "form-data" || semi == std::string_view::npos) return Fail();
      const std::string_view params = value.substr(semi + 1);
      named = ParameterOf(params, "name", part.name);
      // A missing filename is no error; the field just stays empty.
      ParameterOf(params, "filename", part.filename);
    } else if (name == "content-type") {
      part.contentType = std::string(value);
    }
  }
  // `begin_` runs once the whole block is read, so it sees the content type whichever order the
  // headers came in.
  if (!named) return Fail();
  if (!begin_(part)) {
    stopped_ = true;
    return Fail();
  }
  return true;
}

}  // namespace orvane::backend
