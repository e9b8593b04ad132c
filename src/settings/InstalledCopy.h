#pragma once

#include <optional>
#include <string>

#include "platform/Bundle.h"
#include "platform/Files.h"

// An installed copy keeps its bundle at <prefix>/lib/quorin/<name>.app and
// starts through the launcher <prefix>/bin/quorin; a checkout build is just
// the bundle.

// The launcher of the installed copy the bundle belongs to; nothing when the
// bundle is not installed that way or the launcher is not there.
std::optional<std::string> installedLauncher(const std::string &bundlePath,
                                             platform::Files &files);

// The program launch at login starts: the launcher when installed, else the
// bundle's executable.
std::string loginItemProgram(const std::string &bundlePath,
                             const std::string &executable,
                             platform::Files &files);

// The command line, quoted for a shell where needed, that runs this copy
// with `flag`: what a desktop's keyboard settings can bind.
std::string commandLine(platform::Bundle &bundle, platform::Files &files,
                        const std::string &flag);

// True when the package manager looks after the bundle: this user cannot
// replace it, or it lies under /usr (where only packages install; /usr/local
// is the administrator's). Such a copy never updates itself.
bool isPackageManaged(const std::string &bundlePath, bool replaceable);
bool isPackageManaged(platform::Bundle &bundle);

// What the settings' update section says for a package-managed copy.
inline constexpr const char *kPackageUpdatesNote =
    "Updates come from your package manager.";
