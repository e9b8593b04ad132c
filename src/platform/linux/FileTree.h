#pragma once

#include <optional>
#include <string>

namespace platform::linux_impl {

// Removes `name` in the folder `directoryFd` (AT_FDCWD for a path) and, for
// a folder, everything in it, never following links; folders that forbid
// their owner to change them are opened up first. True when nothing is
// left.
bool removeTreeAt(int directoryFd, const char *name);
// Removes everything in the folder `name` the same way, keeping the folder.
bool emptyFolderAt(int directoryFd, const char *name);

// Copies the file, link or folder at `from` to `to`, which must not exist,
// keeping every mode and copying links as links. Nothing, or the failure.
std::optional<std::string> copyTree(const std::string &from,
                                    const std::string &to);

} // namespace platform::linux_impl
