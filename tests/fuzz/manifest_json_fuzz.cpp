// libFuzzer target: any bytes as a backup's manifest.json. The input's first byte says which
// image files lie beside it: each is made (sparse) with the size the manifest itself claims, or
// one byte longer, or left out, so that the reader's every path is reached. When
// ReadBackupManifest takes a manifest, what it returns must be exactly what the file says,
// judged by a second reading of the same bytes: the model and version texts, a type code that is
// the very integer written and a model of the catalogue, sizes that are that model's memories
// and the image files' own, hashes of 64 hex digits. When it refuses one, it says why.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/backup_store.h"
#include "device/model_catalogue.h"
#include "device/unit.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace korvan;
using fuzz::Require;
namespace fs = std::filesystem;
using Json = nlohmann::json;

// Larger claims are not made into files: no model's memory comes near.
constexpr uint64_t kLargestImage = 64u << 20;

// The size the manifest claims for `key`, when it is an unsigned integer.
std::optional<uint64_t> ClaimedSize(const Json& manifest, const char* key) {
  if (!manifest.is_object() || !manifest.contains("images") || !manifest["images"].is_object()) {
    return std::nullopt;
  }
  const Json& images = manifest["images"];
  if (!images.contains(key) || !images[key].is_object() || !images[key].contains("size") ||
      !images[key]["size"].is_number_unsigned()) {
    return std::nullopt;
  }
  return images[key]["size"].get<uint64_t>();
}

// 0: no file; 1: the claimed size; 2: one byte more; 3: a folder in the file's place.
void PlaceImage(const fs::path& path, std::optional<uint64_t> claimed, unsigned how) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
  if (how == 3) {
    fs::create_directory(path, ignored);
    return;
  }
  if (how == 0 || !claimed || *claimed > kLargestImage) {
    return;
  }
  fuzz::SparseImage(*claimed + (how == 2 ? 1 : 0)).WriteTo(path);
}

bool HexDigest(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  const uint8_t layout = input.Byte();
  const auto rest = input.Rest();
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());

  static const fs::path dir = fuzz::Workspace() / "backup";
  fs::create_directories(dir);
  {
    std::ofstream out(dir / std::string(kBackupManifestName), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    Require(static_cast<bool>(out));
  }
  const Json claimed = Json::parse(text, nullptr, false);
  PlaceImage(dir / std::string(kBackupControllerName), ClaimedSize(claimed, "controller"),
             layout & 3u);
  PlaceImage(dir / std::string(kBackupFlashName), ClaimedSize(claimed, "dataFlash"),
             (layout >> 2) & 3u);

  std::string error;
  const std::optional<BackupManifest> manifest = ReadBackupManifest(dir, error);
  if (!manifest) {
    Require(!error.empty());
    return 0;
  }
  Require(claimed.is_object());
  Require(claimed["model"] == manifest->model);
  Require(claimed["firmware"] == manifest->firmware && claimed["voice"] == manifest->voice &&
          claimed["database"] == manifest->database);
  const Json& type = claimed["typeCode"];
  Require(type.is_number_integer());
  Require(type.is_number_unsigned() ? type.get<uint64_t>() == uint64_t(manifest->typeCode)
                                    : type.get<int64_t>() == manifest->typeCode);
  Require(ModelCatalogue::HasEntries(manifest->typeCode));

  const uint64_t controllerSize =
      std::max<uint64_t>(ModelCatalogue::FwReadLength(manifest->typeCode), kUnitSize);
  const uint64_t flashSize = ModelCatalogue::FlashSize(manifest->typeCode);
  Require(manifest->controller.size == controllerSize && manifest->dataFlash.size == flashSize);
  Require(ClaimedSize(claimed, "controller") == controllerSize &&
          ClaimedSize(claimed, "dataFlash") == flashSize);
  Require(fs::is_regular_file(dir / std::string(kBackupControllerName)) &&
          fs::file_size(dir / std::string(kBackupControllerName)) == controllerSize);
  Require(fs::is_regular_file(dir / std::string(kBackupFlashName)) &&
          fs::file_size(dir / std::string(kBackupFlashName)) == flashSize);
  Require(HexDigest(manifest->controller.sha256) && HexDigest(manifest->dataFlash.sha256));
  Require(claimed["images"]["controller"]["sha256"] == manifest->controller.sha256 &&
          claimed["images"]["dataFlash"]["sha256"] == manifest->dataFlash.sha256);
  return 0;
}
