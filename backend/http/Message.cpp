/*
 * Implements header lookup and small request helpers for the HTTP records. Lookups scan the fields
 * in order through EqualsNoCase(), so names match in any case and the first of several equal
 * fields is the one returned.
 */
#include "backend/http/Message.h"

#include <unistd.h>

#include <cctype>

namespace orvane::backend {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower() is undefined for negative values, which a plain char above
    // 0x7f can have.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

void HttpHeaders::Add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

void HttpHeaders::Set(std::string name, std::string value) {
  std::erase_if(fields_, [&](const auto& field) { return EqualsNoCase(field.first, name); });
  Add(std::move(name), std::move(value));
}

const std::string* HttpHeaders::Find(std::string_view name) const {
  for (const auto& [key, value] : fields_) {
    // The pointer goes into `fields_`, so a later Add() or Set() may invalidate it.
    if (EqualsNoCase(key, name)) return &value;
  }
  return nullptr;
}

std::string HttpHeaders::Get(std::string_view name) const {
  const std::string* value = Find(name);
  return value ? *value : std::string();
}

std::string HttpRequest::Param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

bool HttpRequest::IsMultipartForm() const {
  constexpr std::string_view kType = "multipart/form-data";
  const std::string type = headers.Get("Content-Type");
  // Parameters may follow the type, as in `multipart/form-data; boundary=x`, so just the prefix is
  // compared.
  return type.size() >= kType.size() && EqualsNoCase(std::string_view(type).substr(0, kType.size()), kType);
}

FileBody::~FileBody() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace orvane::backend
