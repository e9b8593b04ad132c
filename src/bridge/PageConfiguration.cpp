#include "bridge/PageConfiguration.h"

#include "bridge/PageScripts.h"

platform::WebViewConfiguration
pageConfiguration(const std::optional<std::string> &launchAuthToken) {
  platform::WebViewConfiguration configuration;
  configuration.messageHandlerName = "razodHost";
  configuration.mediaPlaybackRequiresUserAction = false;
  if (launchAuthToken)
    configuration.userScript = PageScripts::authTokenScript(*launchAuthToken);
  return configuration;
}
