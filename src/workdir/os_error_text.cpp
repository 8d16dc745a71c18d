/*
 * Turns an OS error code into the system's own UTF-8 wording and reads the calling thread's last
 * error code. On Windows, FormatMessageW's wide text is converted to UTF-8, with "error N" when no
 * text comes back; elsewhere strerror supplies the text.
 */
#include "workdir/os_error_text.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstring>
#endif

namespace korvan {

std::string OsErrorText(int error) {
  std::string text;
#ifdef _WIN32
  wchar_t* wide = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the buffer and stores its address
  // through the pointer-to-pointer cast; LocalFree releases it below.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
  if (length > 0) {
    // This first call has no output buffer and only measures the UTF-8 size; the second call
    // writes into text resized to that size.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0,
                                           nullptr, nullptr);
    if (size > 0) {
      text.resize(static_cast<size_t>(size));
      ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text.data(), size, nullptr,
                            nullptr);
    }
  }
  ::LocalFree(wide);
  if (text.empty()) {
    text = "error " + std::to_string(error);
  }
#else
  text = std::strerror(error);
#endif
  // Strips any mix of these trailing characters, so "Access is denied.\r\n" becomes "Access is
  // denied".
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

int LastOsError(int fallback) {
#ifdef _WIN32
  const DWORD error = ::GetLastError();
  return error != 0 ? static_cast<int>(error) : fallback;
#else
  return errno != 0 ? errno : fallback;
#endif
}

}  // namespace korvan
