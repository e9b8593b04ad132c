#include "server/LaunchAuthToken.h"

#include <algorithm>
#include <array>

#include "coding/ByteCoding.h"
#include "coding/TextCoding.h"

namespace {

std::string uuidWithoutDashes(platform::Random &random) {
  std::string uuid = random.uuidString();
  std::erase(uuid, '-');
  return uuid;
}

} // namespace

std::string generateLaunchAuthToken(platform::Random &random) {
  std::array<std::uint8_t, 32> bytes{};
  if (random.fill(bytes.data(), bytes.size())) {
    std::string token = base64Encode(bytes.data(), bytes.size());
    std::replace(token.begin(), token.end(), '+', '-');
    std::replace(token.begin(), token.end(), '/', '_');
    std::erase(token, '=');
    return token;
  }
  return uuidWithoutDashes(random) + uuidWithoutDashes(random);
}

std::string launchAuthTokenFilePath(platform::ProcessInfo &processInfo) {
  // The user database's home, whatever $HOME says: the file is the user's,
  // not the environment's.
  std::string home = processInfo.homeDirectory();
  if (home == "/")
    home.clear();
  return home + "/.local/share/Zarvo Diduz/launch-auth-token";
}

std::optional<std::string>
readLaunchAuthTokenFromDisk(platform::Files &files,
                            platform::ProcessInfo &processInfo) {
  auto content = files.read(launchAuthTokenFilePath(processInfo));
  if (!content || !isValidUTF8(*content))
    return std::nullopt;
  std::string_view token = trimWhitespaceAndNewlines(*content);
  if (token.empty())
    return std::nullopt;
  return std::string(token);
}
