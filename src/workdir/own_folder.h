// The working folder must be its user's own: what is kept there (copies of a device's memory,
// backups that a restore writes back, the update files) must not be changeable by anyone else,
// or another user could plant what this run then writes to a device or through a link.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korvan::workdir {

// nullopt when `folder` is owned by the user running this program and (on POSIX) neither its
// group nor others may write it; otherwise what to tell the user, naming the folder, why it is
// refused and what to do.
std::optional<std::string> CheckOwnFolder(const std::filesystem::path& folder);

// Makes `folder` (0700) and its missing parents (as the system makes them); nullopt when it
// exists as a folder afterwards, otherwise the reason, naming the folder.
std::optional<std::string> MakeOwnFolder(const std::filesystem::path& folder);

}  // namespace korvan::workdir
