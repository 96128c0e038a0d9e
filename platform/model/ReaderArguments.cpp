/*
 * Converts a ReaderRequest to "--name=value" strings and back. Both directions walk one table that
 * pairs each number's name with a getter and a setter, so they cannot drift apart; the hint is
 * text and is handled separately. Parsing starts from a default request, so options left out keep
 * their defaults, and stops at the first bad element with `out` partly filled.
 */
#include "platform/model/ReaderArguments.h"

#include <charconv>
#include <limits>
#include <string_view>
#include <type_traits>

namespace orvane {
namespace {

struct Field {
  std::string_view name;
  std::uint64_t (*get)(const ReaderRequest&);
  bool (*set)(ReaderRequest&, std::uint64_t);
};

template <auto Member>
auto& Of(auto& request) {
  // Picks the nested options when the member pointer belongs to them, otherwise the request
  // itself, so one table can hold fields of both structs.
  if constexpr (requires { request.options.*Member; }) {
    return request.options.*Member;
  } else {
    return request.*Member;
  }
}

template <auto Member>
constexpr Field MakeField(std::string_view name) {
  return {name, [](const ReaderRequest& r) { return static_cast<std::uint64_t>(Of<Member>(r)); },
          [](ReaderRequest& r, std::uint64_t v) {
            auto& field = Of<Member>(r);
            using T = std::remove_reference_t<decltype(field)>;
            // Compared with the field's own maximum before narrowing, so a large value is refused
            // instead of wrapping. A 32-bit int field takes at most 2147483647.
            if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
            field = static_cast<T>(v);
            return true;
          }};
}

// A new numeric option needs just a line here to be both written and parsed.
constexpr Field kFields[] = {
    MakeField<&ModelImportOptions::maxFileBytes>("max-file-bytes"),
    MakeField<&ModelImportOptions::maxNodes>("max-nodes"),
    MakeField<&ModelImportOptions::maxMeshes>("max-meshes"),
    MakeField<&ModelImportOptions::maxMaterials>("max-materials"),
    MakeField<&ModelImportOptions::maxVertices>("max-vertices"),
    MakeField<&ModelImportOptions::maxTriangles>("max-triangles"),
    MakeField<&ModelImportOptions::maxBones>("max-bones"),
    MakeField<&ModelImportOptions::maxTextures>("max-textures"),
    MakeField<&ModelImportOptions::maxTexturePixels>("max-texture-pixels"),
    MakeField<&ModelImportOptions::maxNameBytes>("max-name-bytes"),
    MakeField<&ModelImportOptions::maxDepth>("max-depth"),
    MakeField<&ReaderRequest::cpuSeconds>("cpu-seconds"),
    MakeField<&ReaderRequest::memoryBytes>("memory-bytes"),
};

constexpr std::string_view kHint = "hint";

}  // namespace

std::vector<std::string> ReaderArguments(const ReaderRequest& request) {
  std::vector<std::string> args;
  args.push_back("--" + std::string(kHint) + "=" + request.hint);
  for (const Field& f : kFields) args.push_back("--" + std::string(f.name) + "=" + std::to_string(f.get(request)));
  return args;
}

bool ParseReaderArguments(std::span<const char* const> args, ReaderRequest& out, std::string& error) {
  out = {};
  for (const char* arg : args) {
    const std::string_view a(arg);
    const std::size_t eq = a.find('=');
    if (!a.starts_with("--") || eq == std::string_view::npos) {
      error = "bad argument '" + std::string(a) + "' (expected --name=value)";
      return false;
    }
    // For "--max-nodes=50" eq is 11, giving the name "max-nodes" and the value "50". The first '='
    // splits, so a hint may contain more of them.
    const std::string_view name = a.substr(2, eq - 2), value = a.substr(eq + 1);
    if (name == kHint) {
      out.hint = value;
      continue;
    }
    const Field* field = nullptr;
    for (const Field& f : kFields) {
      if (f.name == name) field = &f;
    }
    if (!field) {
      error = "unknown argument '" + std::string(a) + "'";
      return false;
    }
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    // The whole value must be consumed, so "12x" is refused, as are "-1" and an empty value. A
    // repeated name overwrites the earlier value.
    if (ec != std::errc() || end != value.data() + value.size() || value.empty() || !field->set(out, v)) {
      error = "bad value in '" + std::string(a) + "'";
      return false;
    }
  }
  return true;
}

}  // namespace orvane
