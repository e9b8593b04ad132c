#include "bridge/MessageRouter.h"

#include "bridge/MessageFields.h"
#include "server/ContentPolicy.h"

void MessageRouter::route(std::string_view type, Handler handler) {
  routes_.emplace_back(type, std::move(handler));
}

void MessageRouter::receive(const platform::ScriptMessage &message) const {
  if (!message.isMainFrame)
    return;
  auto origin = parseURLOrigin(message.frameURL);
  if (!origin || !isOwnOrigin(*origin))
    return;
  const nlohmann::json &body = message.body;
  if (!body.is_object() || body.empty())
    return;
  auto *type = MessageFields::find(body, "type");
  if (!type || !type->is_string())
    return;
  const auto &name = type->get_ref<const std::string &>();
  for (const auto &[routed, handler] : routes_) {
    if (routed == name) {
      handler(body);
      return;
    }
  }
}
