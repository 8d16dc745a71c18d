#include "app/history_log.h"

#include <cerrno>
#include <ctime>
#include <deque>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <utility>

#include "workdir/os_error_text.h"
#include "workdir/run_lock.h"
#include "workdir/working_files.h"

namespace korvan {
namespace {

using Json = nlohmann::ordered_json;

Json VersionsJson(const HistoryVersions& versions) {
  const auto text = [](const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
  };
  return Json{{"firmware", text(versions.firmware)},
              {"voice", text(versions.voice)},
              {"database", text(versions.database)}};
}

// A text member, or nullopt when it is missing or not a text.
std::optional<std::string> Text(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    return std::nullopt;
  }
  return it->get<std::string>();
}

std::optional<HistoryVersions> ParseVersions(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_object()) {
    return std::nullopt;
  }
  HistoryVersions versions;
  for (const auto& [name, field] :
       {std::pair{"firmware", &versions.firmware}, std::pair{"voice", &versions.voice},
        std::pair{"database", &versions.database}}) {
    const auto member = it->find(name);
    if (member == it->end() || member->is_null()) {
      continue;
    }
    if (!member->is_string()) {
      return std::nullopt;
    }
    *field = member->get<std::string>();
  }
  return versions;
}

}  // namespace

std::string HistoryTime(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

void ApplyComponentResults(HistoryEntry& entry, const HistoryVersions& written) {
  const std::pair<std::string_view, std::optional<std::string> HistoryVersions::*> versions[] = {
      {"firmware", &HistoryVersions::firmware},
      {"voice", &HistoryVersions::voice},
      {"database", &HistoryVersions::database},
  };
  for (const HistoryComponent& component : entry.components) {
    for (const auto& [name, member] : versions) {
      if (component.name != name) {
        continue;
      }
      if (component.result == kHistoryWritten) {
        entry.after.*member = written.*member;
      } else if (component.result == kHistoryFailed || component.result == kHistoryPartlyWritten) {
        entry.after.*member = std::nullopt;
      }
    }
  }
}

std::string HistoryLine(const HistoryEntry& entry) {
  Json components = Json::object();
  for (const HistoryComponent& component : entry.components) {
    components[component.name] = component.result;
  }
  const Json line{
      {"time", entry.time},
      {"frontEnd", entry.frontEnd},
      {"kind", entry.kind},
      {"model", entry.model},
      {"typeCode", entry.typeCode},
      {"drive", entry.drive},
      {"before", VersionsJson(entry.before)},
      {"after", VersionsJson(entry.after)},
      {"source", entry.source},
      {"backup", entry.backup.empty() ? Json(nullptr) : Json(entry.backup)},
      {"components", components},
      {"error", entry.error.empty() ? Json(nullptr) : Json(entry.error)},
  };
  // Texts from devices and file names may hold bytes that are not UTF-8; they are replaced
  // rather than losing the line.
  return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<HistoryEntry> ParseHistoryLine(std::string_view line) {
  // The JSON reader ends its input at a NUL byte, so "{...}\0junk" would pass for an entry.
  if (line.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const Json json = Json::parse(line, nullptr, false);
  if (!json.is_object()) {
    return std::nullopt;
  }
  HistoryEntry entry;
  const auto time = Text(json, "time");
  const auto kind = Text(json, "kind");
  if (!time || !kind) {
    return std::nullopt;
  }
  entry.time = *time;
  entry.kind = *kind;
  entry.frontEnd = Text(json, "frontEnd").value_or("");
  entry.model = Text(json, "model").value_or("");
  entry.source = Text(json, "source").value_or("");
  entry.backup = Text(json, "backup").value_or("");
  entry.error = Text(json, "error").value_or("");
  for (const auto& [key, field] :
       {std::pair{"typeCode", &entry.typeCode}, std::pair{"drive", &entry.drive}}) {
    // A number is taken only where the line holds that very integer: 18446744073709551615
    // read as a signed number would be -1, and 1e2 or 3.0 are not what we write.
    const auto it = json.find(key);
    if (it == json.end()) {
      continue;
    }
    if (it->is_number_unsigned()) {
      if (const auto value = it->get<uint64_t>(); value <= 255) {
        *field = static_cast<int>(value);
      }
    } else if (it->is_number_integer()) {
      if (const auto value = it->get<int64_t>(); value >= -1 && value <= 255) {
        *field = static_cast<int>(value);
      }
    }
  }
  entry.before = ParseVersions(json, "before").value_or(HistoryVersions{});
  entry.after = ParseVersions(json, "after").value_or(HistoryVersions{});
  if (const auto it = json.find("components"); it != json.end() && it->is_object()) {
    for (const auto& [name, result] : it->items()) {
      if (result.is_string()) {
        entry.components.push_back({name, result.get<std::string>()});
      }
    }
  }
  return entry;
}

bool AppendHistory(const std::filesystem::path& folder, HistoryEntry entry) {
  if (entry.time.empty()) {
    entry.time = HistoryTime(std::chrono::system_clock::now());
  }
  const std::string line = HistoryLine(entry) + "\n";
  // One append-mode write, so lines of runs in several processes and threads stay whole; a link
  // in the file's place is refused, never written through.
  auto file = workdir::OpenFile(folder, std::string(kHistoryFileName), workdir::Access::Append);
  std::string failure;
  if (!file) {
    failure = file.failure.message;
  } else if (!file->Append(line.data(), line.size()) || !file->Close()) {
    failure = "cannot write " + workdir::PathText(folder / kHistoryFileName) + ": " +
              OsErrorText(LastOsError(EIO));
  }
  if (!failure.empty()) {
    // Never lost silently: whoever runs the program sees that the record of this run is missing.
    std::cerr << "the run could not be recorded in the history: " << failure << std::endl;
    return false;
  }
  return true;
}

HistoryRead ReadHistory(const std::filesystem::path& folder, size_t last) {
  HistoryRead read;
  std::ifstream in(folder / kHistoryFileName, std::ios::binary);
  if (!in) {
    read.fileMissing = true;
    return read;
  }
  // Only the last `last` entries are kept while reading: the file grows for ever.
  std::deque<HistoryEntry> kept;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) {
      continue;
    }
    std::optional<HistoryEntry> entry = ParseHistoryLine(line);
    if (!entry) {
      ++read.unreadable;
      continue;
    }
    kept.push_back(std::move(*entry));
    if (last != 0 && kept.size() > last) {
      kept.pop_front();
    }
  }
  read.entries.assign(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
  return read;
}

}  // namespace korvan
