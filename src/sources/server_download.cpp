/*
 * Carries out the server update steps. version.txt is downloaded into the folder, read back under
 * a size cap, deleted and then checked. A package zip is unpacked entry by entry into the update
 * folder and deleted only when every entry landed. The .bin files in that folder are then listed
 * in name order, and the last one the caller accepts is picked. The limit helpers give small files
 * a deadline, and packages a size cap plus a lowest average rate over a window.
 */
#include "sources/server_download.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "sources/zip_extractor.h"
#include "workdir/working_files.h"

namespace korvan {
namespace {

constexpr size_t kMinVersionFileBytes = 10;
constexpr size_t kMaxVersionLength = 64;

bool VersionCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
         c == '_' || c == '-';
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::optional<std::string> ParseServerVersion(std::string_view raw) {
  // The size is checked both before and after trimming. For example, a raw "1.2.3\r\n" of 7 bytes
  // fails here, while a 12-byte file that trims to 9 characters fails at the second check.
  if (raw.size() < kMinVersionFileBytes) {
    return std::nullopt;
  }
  std::string_view text = raw;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
  }
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' ||
                           text.back() == '\t')) {
    text.remove_suffix(1);
  }
  if (text.size() < kMinVersionFileBytes || text.size() > kMaxVersionLength ||
      text.front() == '.' || !std::all_of(text.begin(), text.end(), VersionCharacter)) {
    return std::nullopt;
  }
  return std::string(text);
}

TransferLimits SmallFileLimits(uint64_t maxBytes) {
  return {.maxBytes = maxBytes, .deadline = kSmallFileDeadline};
}

TransferLimits PackageLimits() {
  // There is no deadline here: a package may take as long as it needs while it averages 1024 bytes
  // a second over each sixty-second window, up to 512 MiB.
  return {.maxBytes = kMaxPackageBytes,
          .minAverageRate = kPackageMinAverageRate,
          .rateWindow = kPackageRateWindow};
}

std::string NormaliseServerUrl(std::string_view url) {
  std::string normal(url);
  if (!normal.empty() && normal.back() != '/') {
    normal += '/';
  }
  return normal;
}

std::string ServerFileUrl(std::string_view serverUrl, std::string_view path) {
  return NormaliseServerUrl(serverUrl) + std::string(path);
}

FetchedVersion FetchServerVersion(HttpClient& http, std::string_view serverUrl,
                                  const std::filesystem::path& folder,
                                  const HttpProgress& keepGoing) {
  FetchedVersion fetched;
  const std::filesystem::path local = folder / kVersionFileName;
  fetched.transfer = http.Download(ServerFileUrl(serverUrl, kVersionFileName), local,
                                   SmallFileLimits(kMaxVersionFileBytes), keepGoing);
  if (!fetched.transfer.ok()) {
    return fetched;
  }
  const std::string name(kVersionFileName);
  auto raw = workdir::ReadWholeFile(folder, name, kMaxVersionFileBytes);
  // The local copy is deleted whether or not the read worked, so no version.txt from this run
  // stays in the folder.
  workdir::RemoveFile(folder, name);
  if (!raw) {
    fetched.transfer.result = HttpResult::WriteFailed;
    fetched.transfer.detail = raw.failure.message;
    return fetched;
  }
  fetched.version = ParseServerVersion(*raw);
  return fetched;
}

ExtractReport ExtractPackage(const std::filesystem::path& package,
                             const std::filesystem::path& updateFolder,
                             const std::function<bool()>& keepGoing) {
  ExtractReport report;
  // The update folder itself is made as a working folder's own: never through a link planted
  // in its place, which the extractor (trusting the folder it is given) would follow.
  if (auto failure =
          workdir::MakeFolders(updateFolder.parent_path(), workdir::LastStep(updateFolder))) {
    report.error = failure->message;
    return report;
  }
  const ZipLimits limits;
  uint64_t items = 0;
  std::unique_ptr<ZipExtractor> zip = ZipExtractor::Open(package, nullptr, limits, &items);
  if (!zip) {
    // Only an open that fails with a reported count above maxItems gets an error text; any other
    // failure leaves error empty and opened false.
    if (items > limits.maxItems) {
      report.error = "the package holds " + std::to_string(items) + " items; at most " +
                     std::to_string(limits.maxItems) + " are accepted";
    }
    return report;  // the package stays, as it came
  }
  report.opened = true;
  ZipEntry count;
  // After GetEntry(-1), `count.index` is used as the number of entries and bounds the loop.
  zip->GetEntry(-1, count);
  for (int32_t index = 0; index < count.index; ++index) {
    // An empty keepGoing never cancels. It is asked before each entry, so an entry that has
    // already started always finishes.
    if (keepGoing && !keepGoing()) {
      report.cancelled = true;
      break;
    }
    ZipEntry entry;
    zip->GetEntry(index, entry);
    // Every item must land inside the update folder, whole, or not at all.
    const ZipResult result = zip->ExtractEntryInto(index, updateFolder);
    if (result != ZipResult::Ok) {
      report.failed.push_back({entry.name, static_cast<uint32_t>(result)});
    }
  }
  zip->Close();
  if (report.complete()) {
    workdir::RemoveFile(package.parent_path(), workdir::LastStep(package));
  }
  return report;
}

std::vector<std::string> UpdateImageCandidates(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    // Only what the extraction wrote as a file; a link is never followed out of the folder.
    if (!it->is_regular_file(error) || it->is_symlink(error)) {
      continue;
    }
    const std::string name = it->path().filename().string();
    if (name == "Thumbs.db") {
      continue;
    }
    // The extension is the text from the last dot, so "a.tar.BIN" becomes ".bin" once lowered. A
    // name without a dot is passed over.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) {
      continue;
    }
    std::string extension = name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(), AsciiLower);
    if (extension == ".bin") {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> PickUpdateImage(
    const std::filesystem::path& folder,
    const std::function<bool(const std::filesystem::path&)>& acceptable) {
  const std::vector<std::string> names = UpdateImageCandidates(folder);
  // Walked from the end, so when both "A.bin" and "B.bin" are acceptable, "B.bin" is picked.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (acceptable(folder / *it)) {
      return *it;
    }
  }
  return std::nullopt;
}

}  // namespace korvan
