// Writes the built-in garments: resources/Clothing/NNNN/model.fbx and preview.jpg, the rig
// definition they share (resources/Clothing/rig.txt) and resources/nopreview.jpg.
// Usage: orvane-make-garments RESOURCES_DIR
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/Engine.h"
#include "engine/Files.h"
#include "engine/rig/StandardSkeleton.h"
#include "platform/image/ImageCodec.h"
#include "platform/model/ModelImporter.h"
#include "tools/garments/FbxWriter.h"
#include "tools/garments/GarmentShapes.h"
#include "tools/garments/Preview.h"

namespace fs = std::filesystem;
using namespace orvane;

namespace {

// White and blue stripes with a faint weave, for the T-shirt.
std::vector<std::uint8_t> StripeTexture() {
  Texture2D t(64, 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      // Stripes are 8 rows high, so 64 rows hold four blue and white pairs and the texture repeats
      // without a break; the weave's period of 4 divides 64 as well.
      const bool blue = (y / 8) % 2 == 0;
      const float weave = ((x + y) % 4 == 0) ? 0.95f : 1.0f;
      const Color c = blue ? Color(0.2f, 0.36f, 0.7f, 1) : Color(0.96f, 0.96f, 0.94f, 1);
      t.SetPixel(x, y, Color(c.r * weave, c.g * weave, c.b * weave, 1));
    }
  }
  return ImageCodec::EncodeToJPG(t, 90);
}

// The result is that of the write alone; an error while creating the folders is not reported
// separately.
bool WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  return Files::WriteAllBytes(path.string(), bytes);
}

}  // namespace

// Returns 2 for a wrong argument count, 1 at the first failure and 0 when everything was written.
// Files finished before a failure stay on disk.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvane-make-garments RESOURCES_DIR\n");
    return 2;
  }
  const fs::path out = argv[1];
  // Encoded once and passed for each garment; WriteGarmentFbx embeds it only where a part is
  // striped.
  const std::vector<std::uint8_t> stripes = StripeTexture();
  const std::string rig = StandardRigDefinition()->ToText();
  if (!WriteFile(out / "Clothing" / "rig.txt", std::vector<std::uint8_t>(rig.begin(), rig.end()))) {
    std::fprintf(stderr, "error: cannot write the rig definition\n");
    return 1;
  }
  Engine engine;
  for (int k = 0; k < garments::kGarmentKinds; ++k) {
    const garments::Garment g = garments::MakeGarment(static_cast<garments::GarmentKind>(k));
    char folder[8];
    // Folder names are the enum values padded to four digits, 0000 to 0002, so reordering
    // GarmentKind would move garments to other folders.
    std::snprintf(folder, sizeof folder, "%04d", k);
    const fs::path dir = out / "Clothing" / folder;
    std::error_code ec;
    // WriteGarmentFbx has no step for creating folders, so the folder is made first.
    fs::create_directories(dir, ec);
    std::string error;
    const fs::path fbx = dir / "model.fbx";
    if (!garments::WriteGarmentFbx(g, stripes, fbx.string(), error)) {
      std::fprintf(stderr, "error: %s: %s\n", fbx.c_str(), error.c_str());
      return 1;
    }
    // The preview is drawn from the written file, read back as the app reads it.
    const auto read = Files::ReadAllBytes(fbx.string());
    if (!read) {
      std::fprintf(stderr, "error: cannot read %s back\n", fbx.c_str());
      return 1;
    }
    const std::vector<std::uint8_t>& bytes = *read;
    ModelImportOptions options;
    options.alphaMode = AlphaMode::Cutout;
    // Importing also checks the export: a file the importer refuses ends the run instead of being
    // left with no preview and no message.
    SceneObject* model = ImportModel(engine, bytes, ".fbx", options, nullptr, error);
    if (!model) {
      std::fprintf(stderr, "error: %s does not read back: %s\n", fbx.c_str(), error.c_str());
      return 1;
    }
    // RenderPreview looks only below this model, so garments imported in earlier rounds do not
    // appear in the picture.
    if (!WriteFile(dir / "preview.jpg", ImageCodec::EncodeToJPG(garments::RenderPreview(*model, 256), 85))) {
      std::fprintf(stderr, "error: cannot write the preview of %s\n", folder);
      return 1;
    }
    std::printf("%s: %s, %zu vertices, %zu bytes\n", folder, g.title.c_str(), g.VertexCount(), bytes.size());
  }
  if (!WriteFile(out / "nopreview.jpg", ImageCodec::EncodeToJPG(garments::RenderNoPreview(256), 85))) {
    std::fprintf(stderr, "error: cannot write nopreview.jpg\n");
    return 1;
  }
  return 0;
}
