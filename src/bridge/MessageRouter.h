#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/WebView.h"

// The page-to-native channel: checks where a script message comes from and
// hands its body, decoded (bridge/PageMessages.h), to the handler its "type"
// names. The controller fills the table (shell/PageRoutes.cpp) with one row
// per PageMessage.
class MessageRouter {
public:
  using Handler = std::function<void(const nlohmann::json &body)>;

  // Adds a row; rows are compared in the order they were added. `type`
  // must outlive the router (the PageMessage names do).
  void route(std::string_view type, Handler handler);
  // A row for a message without fields.
  void route(std::string_view type, std::function<void()> handler) {
    route(type, [handler = std::move(handler)](const nlohmann::json &) {
      handler();
    });
  }
  // A row for a message with fields, handed over decoded.
  template <class Message>
  void route(std::function<void(const Message &)> handler) {
    route(Message::type,
          [handler = std::move(handler)](const nlohmann::json &body) {
            handler(Message::decode(body));
          });
  }

  // Drops, without an answer, a message that is not from the own origin's
  // main frame, whose body is not a non-empty object, or whose "type" is not
  // a string naming a row.
  void receive(const platform::ScriptMessage &message) const;

private:
  std::vector<std::pair<std::string_view, Handler>> routes_;
};
