#include "credentials/ElevenLabsKey.h"

#include <nlohmann/json.hpp>

#include "coding/PerceivedText.h"
#include "coding/TextCoding.h"

namespace ElevenLabsKey {

namespace {

constexpr const char *kTokenPath =
    "/v1/single-use-token/realtime_scribe?max_session_duration_seconds=180";
constexpr double kTokenTimeout = 12;

Outcome outcomeOf(const platform::HttpResponse &response) {
  if (!response.error.empty())
    return Network{};
  if (!response.status)
    return Failed{0};
  switch (*response.status) {
  case 200: {
    auto body = nlohmann::json::parse(response.body, nullptr, false);
    if (body.is_object()) {
      auto token = body.find("token");
      if (token != body.end() && token->is_string() &&
          !token->get_ref<const std::string &>().empty())
        return Token{token->get<std::string>()};
    }
    return Failed{200};
  }
  case 401:
    return Invalid{};
  case 403:
    return NoPermission{};
  default:
    return Failed{*response.status};
  }
}

} // namespace

const platform::KeychainItem &item() {
  static const platform::KeychainItem item{"app.quorin.elevenlabs", "api-key"};
  return item;
}

const char *const label = "Quorin - ElevenLabs API key";

const std::string &apiOrigin() {
  static const std::string origin = QUORIN_ELEVENLABS_ORIGIN;
  return origin;
}

void read(platform::Keychain &keychain,
          std::function<void(platform::KeychainRead)> completion) {
  keychain.copySecret(item(), [completion = std::move(completion)](
                                  platform::KeychainRead read) {
    if (read.secret && isValidUTF8(*read.secret)) {
      std::string key(trimWhitespaceAndNewlines(*read.secret));
      read.secret = key.empty() ? std::nullopt
                                : std::optional<std::string>(std::move(key));
    } else {
      read.secret.reset();
    }
    completion(std::move(read));
  });
}

void save(platform::Keychain &keychain, const std::string &key,
          std::function<void(bool)> completion) {
  keychain.storeSecret(item(), key, label, std::move(completion));
}

void remove(platform::Keychain &keychain,
            std::function<void(bool)> completion) {
  keychain.deleteItems(item(), std::move(completion));
}

std::string hint(const std::string &key) {
  return "\u2022\u2022\u2022\u2022" + lastPerceivedCharacters(key, 4);
}

void mintToken(platform::Http &http, const std::string &key,
               std::function<void(Outcome)> completion,
               const std::string &origin) {
  // A line break would end the header early and start another: such a key
  // is never sent.
  if (key.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    return completion(Invalid{});
  platform::HttpRequest request;
  request.method = "POST";
  request.url = origin + kTokenPath;
  request.timeout = kTokenTimeout;
  request.followRedirects = false;
  request.headers = {{"xi-api-key", key}, {"Accept", "application/json"}};
  http.send(std::move(request), [completion = std::move(completion)](
                                    platform::HttpResponse response) {
    completion(outcomeOf(response));
  });
}

} // namespace ElevenLabsKey
