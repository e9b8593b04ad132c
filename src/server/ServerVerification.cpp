#include "server/ServerVerification.h"

namespace {
constexpr double kCheckTimeout = 0.6;
} // namespace

void bootstrapHealthCheck(platform::Http &http,
                          const std::optional<std::string> &token,
                          std::function<void(bool)> completion) {
  platform::HttpRequest request;
  request.url = LocalOrigin::bootstrapURL;
  request.timeout = kCheckTimeout;
  if (token && !token->empty())
    request.headers.emplace_back("Authorization", "Bearer " + *token);
  http.send(std::move(request),
            [completion = std::move(completion)](platform::HttpResponse r) {
              completion(r.status && *r.status == 200);
            });
}
