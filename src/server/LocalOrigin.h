#pragma once

#include <string>

// Where the application's own server answers: the only origin the panel may
// show, and the one whose messages and media requests are trusted.
namespace LocalOrigin {

inline constexpr const char *scheme = "http";
inline constexpr const char *host = "127.0.0.1";
inline constexpr int port = 4789;

inline const std::string origin =
    std::string(scheme) + "://" + host + ":" + std::to_string(port);
// The page the panel shows.
inline const std::string pageURL = origin + "/?native=1";
// Answers 200 only to a request carrying this launch's token.
inline const std::string bootstrapURL = origin + "/api/bootstrap";

} // namespace LocalOrigin
