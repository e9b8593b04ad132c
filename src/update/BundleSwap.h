#pragma once

#include <string>

#include "platform/Files.h"

// Putting a staged bundle in place of the running one, from inside the
// running process or, after it has ended, from the installer.
namespace BundleSwap {

// Puts the bundle at `staged` at `current` and the one it replaces at
// `backup`, which must be free. Where the file system swaps two folders in
// one step, no moment leaves `current` empty, whenever the process dies;
// elsewhere the old bundle stays at `current` until the new one is whole
// beside it, two renames follow each other with nothing in between, and a
// failed second one puts the old bundle back. A process killed between the
// two leaves the old bundle whole at `backup`, which the installer and the
// installed copy's launcher (packaging/quorin.sh) move back to `current`
// before they start the app. False when `current` still holds the old
// bundle.
bool swapIntoPlace(platform::Files &files, const std::string &current,
                   const std::string &staged, const std::string &backup);

// The installer's swap, once the running copy has ended: swaps and removes
// the replaced bundle. When the swap fails the staged copy is removed, so
// that no whole bundle is left hidden next to the app. True when the staged
// bundle is in place.
bool install(platform::Files &files, const std::string &current,
             const std::string &staged, const std::string &backup);

// The argument that makes the executable run `install` with the current,
// staged and backup paths that follow it, and exit with 0 when it worked.
inline constexpr const char *installArgument = "--quorin-install";

} // namespace BundleSwap
