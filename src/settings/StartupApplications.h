#pragma once

#include <string>
#include <vector>

// The desktop entries of the desktops' own startup-applications settings,
// those of the running desktops (XDG_CURRENT_DESKTOP, colon-separated) first.
std::vector<std::string>
startupApplications(const std::string &currentDesktops);

// A file:// URL for an absolute path, every byte outside the unreserved set
// and "/" percent-encoded.
std::string fileURL(const std::string &path);
