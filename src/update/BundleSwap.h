#pragma once

#include <string>

#include "platform/FileOperations.h"

// Putting a staged bundle in place of the running one, from inside the
// running process or, after it has ended, from the installer.
namespace BundleSwap {

// Puts the bundle at `staged` at `current` and the one it replaces at
// `backup`, which must be free. Where the file system swaps two folders in
// one step, no moment leaves `current` empty, whenever the process dies;
// elsewhere two renames follow each other with nothing in between and a
// failed second one puts the old bundle back. False when `current` still
// holds the old bundle.
bool swapIntoPlace(platform::FileOperations &files, const std::string &current,
                   const std::string &staged, const std::string &backup);

// The installer's swap, once the running copy has ended: swaps and removes
// the replaced bundle. When the swap fails the staged copy is removed, so
// that no whole bundle is left hidden next to the app. True when the staged
// bundle is in place. (Killed between the two renames of a file system
// without an exchange, it leaves the old bundle at `backup` only; the
// installer puts it back.)
bool install(platform::FileOperations &files, const std::string &current,
             const std::string &staged, const std::string &backup);

// The argument that makes the executable run `install` with the current,
// staged and backup paths that follow it, and exit with 0 when it worked.
inline constexpr const char *installArgument = "--quorin-install";

} // namespace BundleSwap
