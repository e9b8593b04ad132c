#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/Http.h"
#include "update/ReleaseConfiguration.h"
#include "update/UpdateManifest.h"
#include "update/UpdateProblem.h"

using ManifestResult = std::variant<UpdateManifest, UpdateProblem>;

// origin + "/api/update" with exactly the query items audience, version and
// build, in that order; nothing when that makes no URL.
std::optional<std::string> manifestURL(const ReleaseConstants &release,
                                       const std::string &version,
                                       const std::string &build);

// A plain GET with a 15 s time-out, reading at most 1 MiB of body.
platform::HttpRequest manifestRequest(const std::string &url);

// Turns the release server's answer into an authentic, acceptable manifest
// or the problem that stops it: the status, then the envelope, the signature
// over the exact payload bytes, the manifest's types and its rules. A body
// too large to be a manifest is not a valid one.
ManifestResult manifestFromResponse(const platform::HttpResponse &response,
                                    const ReleaseConstants &release);
