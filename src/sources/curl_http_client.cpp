#include "sources/curl_http_client.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "workdir/os_error_text.h"
#include "workdir/run_lock.h"
#include "workdir/working_files.h"

namespace korvan {
namespace {

// libcurl's process-wide set-up, once, before the first handle (it is not thread-safe itself).
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct Transfer {
  workdir::File* out = nullptr;
  uint64_t written = 0;
  uint64_t maxBytes = 0;
  bool tooLarge = false;
  bool writeFailed = false;
  std::string writeError;  // the system's reason for a failed write
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (transfer.written + bytes > transfer.maxBytes) {
    transfer.tooLarge = true;
    return 0;  // makes libcurl end the transfer with a write error
  }
  if (!transfer.out->WriteAt(transfer.written, data, bytes)) {
    transfer.writeFailed = true;
    transfer.writeError = OsErrorText(LastOsError(EIO));
    return 0;
  }
  transfer.written += bytes;
  return bytes;
}

HttpResult Classify(CURLcode code, const Transfer& transfer) {
  switch (code) {
    case CURLE_OK:
      return HttpResult::Ok;
    case CURLE_HTTP_RETURNED_ERROR:
      return HttpResult::HttpError;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpResult::ConnectFailed;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpResult::TimedOut;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return HttpResult::Incomplete;
    case CURLE_FILESIZE_EXCEEDED:
      return HttpResult::TooLarge;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpResult::BadUrl;
    case CURLE_WRITE_ERROR:
      return transfer.tooLarge ? HttpResult::TooLarge : HttpResult::WriteFailed;
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpResult::Cancelled;
    default:
      return HttpResult::Failed;
  }
}

using Clock = std::chrono::steady_clock;

std::string Seconds(std::chrono::milliseconds span) {
  const auto count = span.count();
  std::string text = std::to_string(count / 1000);
  if (count % 1000 != 0) {
    text += '.' + std::to_string(count % 1000 / 100);
  }
  return text + " s";
}

// The deadline and the lowest average rate of TransferLimits, checked as the transfer goes.
class LimitWatch {
 public:
  explicit LimitWatch(const TransferLimits& limits) : limits_(limits), start_(Clock::now()) {}

  // Empty while the transfer keeps to its limits, else why it does not.
  std::string Broken(uint64_t received) {
    const auto now = Clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_);
    if (limits_.deadline.count() > 0 && elapsed >= limits_.deadline) {
      return "the download did not finish within " + Seconds(limits_.deadline) +
             ", the most this file may take";
    }
    if (limits_.minAverageRate == 0) {
      return {};
    }
    // A sample every tenth of a second is plenty for a rule over many seconds.
    if (samples_.empty() || now - samples_.back().first >= std::chrono::milliseconds(100)) {
      samples_.emplace_back(now, received);
    }
    // Keep the newest sample at least a window old, the start of the span to measure.
    while (samples_.size() > 1 && now - samples_[1].first >= limits_.rateWindow) {
      samples_.pop_front();
    }
    const auto& [then, receivedThen] = samples_.front();
    if (elapsed < limits_.rateWindow || now - then < limits_.rateWindow) {
      return {};
    }
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(now - then);
    const uint64_t needed = limits_.minAverageRate * static_cast<uint64_t>(span.count()) / 1000;
    if (received - receivedThen >= needed) {
      return {};
    }
    return "the download was slower than " + std::to_string(limits_.minAverageRate) +
           " bytes/s on average over the last " + Seconds(limits_.rateWindow) +
           ", the least a package must keep up";
  }

 private:
  TransferLimits limits_;
  Clock::time_point start_;
  std::deque<std::pair<Clock::time_point, uint64_t>> samples_;
};

}  // namespace

CurlHttpClient::CurlHttpClient(CurlOptions options) : options_(options) {
  GlobalInit();
}

HttpOutcome CurlHttpClient::Download(std::string_view url, const std::filesystem::path& target,
                                     const TransferLimits& limits, const HttpProgress& progress) {
  HttpOutcome outcome;

  const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) {
    outcome.detail = "the HTTP library could not start";
    return outcome;
  }
  // The body goes to a new file of this run's beside the target, renamed onto it once whole: a
  // leftover of an earlier run is never taken, and a link at the target is replaced, not
  // written through.
  auto folder = workdir::Folder::Open(target.parent_path());
  auto file = folder ? workdir::NewFile::Create(*folder, workdir::LastStep(target))
                     : workdir::Result<workdir::NewFile>{std::nullopt, folder.failure};
  if (!file) {
    outcome.result = HttpResult::WriteFailed;
    outcome.detail = file.failure.message;
    return outcome;
  }
  Transfer transfer;
  transfer.out = &file->file();
  transfer.maxBytes = limits.maxBytes;
  char errorText[CURL_ERROR_SIZE] = {};
  const std::string address(url);
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, address.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  // A 404 page is not the file asked for.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  // Only the web: a redirect must not reach local files or other protocols. Once asked over
  // https, never on over plain http, where anyone on the path could hand over the file.
  const bool secure = address.rfind("https://", 0) == 0;
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  if (!options_.caFile.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, options_.caFile.c_str());
  }
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options_.connectTimeout.count()));
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.stallTimeout.count()));
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Large receive pieces: with the default 16 KiB a 16 MiB package took a third longer than
  // the curl tool on loopback (download_bench).
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 1024L * 1024);
  // Every request asks the server afresh: no cache between us and the package.
  curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "korvan-updater");

  // The multi interface lets the wait for data end every 100 ms, so a cancel (the window
  // closing) is seen at once even while the server sends nothing.
  curl_multi_add_handle(multi.get(), h);
  CURLcode code = CURLE_OK;
  bool cancelled = false;
  LimitWatch watch(limits);
  std::string limitBroken;
  for (;;) {
    int running = 0;
    const CURLMcode step = curl_multi_perform(multi.get(), &running);
    if (step != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    if (progress) {
      curl_off_t total = 0;
      curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
      if (!progress(transfer.written, total > 0 ? static_cast<uint64_t>(total) : 0)) {
        cancelled = true;
        break;
      }
    }
    if (running != 0) {
      limitBroken = watch.Broken(transfer.written);
      if (!limitBroken.empty()) {
        break;
      }
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE) {
          code = message->data.result;
        }
      }
      break;
    }
    curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &outcome.status);
  curl_multi_remove_handle(multi.get(), h);
  curl_slist_free_all(headers);

  outcome.result = cancelled ? HttpResult::Cancelled : Classify(code, transfer);
  outcome.detail =
      cancelled ? "cancelled" : (errorText[0] != '\0' ? errorText : curl_easy_strerror(code));
  if (!limitBroken.empty()) {
    outcome.result = HttpResult::TimedOut;
    outcome.detail = limitBroken;
  }
  if (transfer.writeFailed) {
    outcome.detail = "cannot write " + workdir::PathText(target) + ": " + transfer.writeError;
  }
  if (!outcome.ok()) {
    return outcome;  // the new file goes with `file`
  }
  if (auto failure = file->Commit()) {
    outcome.result = HttpResult::WriteFailed;
    outcome.detail = failure->message;
  }
  return outcome;
}

}  // namespace korvan
