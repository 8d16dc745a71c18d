// The owner check of the working folder on Windows: the folder's owner must be the user running
// this program (or, for a folder an elevated administrator made, the Administrators group this
// user belongs to). Windows has no group and other write bits; its access lists are the
// owner's to set.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <system_error>
#include <vector>

#include "workdir/os_error_text.h"
#include "workdir/own_folder.h"
#include "workdir/run_lock.h"

namespace korvan::workdir {

namespace {

// The SID of the user this process runs as, in its token's own buffer.
std::vector<BYTE> CurrentUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return {};
  }
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  const bool ok = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  return ok ? buffer : std::vector<BYTE>();
}

bool IsAdministratorsMember() {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  BOOL member = FALSE;
  return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) &&
         CheckTokenMembership(nullptr, sid, &member) && member;
}

std::string SidText(PSID sid) {
  LPSTR text = nullptr;
  std::string result = "unknown";
  if (ConvertSidToStringSidA(sid, &text)) {
    result = text;
    LocalFree(text);
  }
  return result;
}

}  // namespace

std::optional<std::string> CheckOwnFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    return "cannot use the working folder " + PathText(folder) + ": not a folder";
  }
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error =
      GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) {
    return "cannot use the working folder " + PathText(folder) + ": " +
           OsErrorText(static_cast<int>(error));
  }
  std::unique_ptr<void, decltype(&LocalFree)> release(descriptor, &LocalFree);
  const std::vector<BYTE> user = CurrentUser();
  if (user.empty() || owner == nullptr) {
    return std::nullopt;  // nothing to compare: the system answers no owner (FAT, some shares)
  }
  const PSID self = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
  if (EqualSid(owner, self) ||
      (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) && IsAdministratorsMember())) {
    return std::nullopt;
  }
  return "the working folder " + PathText(folder) + " belongs to another user (" + SidText(owner) +
         "), who could change what this program writes to a device; use a folder of your own "
         "with --workdir";
}

std::optional<std::string> MakeOwnFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec)) {
    return "cannot use the working folder " + PathText(folder) +
           (ec ? ": " + ec.message() : std::string(": not a folder"));
  }
  return std::nullopt;
}

}  // namespace korvan::workdir
