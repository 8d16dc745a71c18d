/*
 * Maps a model type code to the name of its schema on the server and downloads that file with the
 * small-file limits, after first removing any earlier copy at the target.
 */
#include "sources/schema_download.h"

#include "sources/server_download.h"
#include "workdir/working_files.h"

namespace korvan {

std::string_view SchemaFileName(int8_t typeCode) {
  switch (typeCode) {
    case 25:
      return "schema_Gorse.csv";
    case 26:
      return "schema_FernUltra.csv";
    case 27:
      return "schema_GorseTwo.csv";
    default:
      return {};
  }
}

HttpOutcome DownloadSchema(HttpClient& http, std::string_view serverUrl, int8_t typeCode,
                           const std::filesystem::path& target, uint64_t maxBytes,
                           const HttpProgress& keepGoing) {
  // No schema of an earlier run may be taken for this one's (a link there goes, never followed).
  if (auto failure = workdir::RemoveFile(target.parent_path(), workdir::LastStep(target))) {
    return {HttpResult::WriteFailed, 0, failure->message};
  }
  const std::string_view name = SchemaFileName(typeCode);
  // Codes other than 25, 26 and 27 get an empty name and end as BadUrl without any request being
  // made. The old copy has already been removed by this point.
  if (name.empty()) {
    return {HttpResult::BadUrl, 0, "this model has no settings schema"};
  }
  return http.Download(ServerFileUrl(serverUrl, name), target, SmallFileLimits(maxBytes),
                       keepGoing);
}

}  // namespace korvan
