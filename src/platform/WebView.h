#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/Panel.h"

namespace platform {

// The page inside the panel.
class WebView {
public:
  virtual ~WebView() = default;
  // Fire and forget: the result is never read.
  virtual void evaluateJavaScript(const std::string &script) = 0;
  // Loads `url`; a load that has not finished after `timeout` is stopped.
  virtual void load(const std::string &url, double timeout) = 0;
  // Pastes the clipboard into the page's focused field, as the paste key
  // would.
  virtual void paste() = 0;
};

// A message the page posted to a script-message handler.
struct ScriptMessage {
  nlohmann::json body;
  // What is known of the sender: whether it is the main frame, and the URL
  // of the document it comes from.
  bool isMainFrame = false;
  std::string frameURL;
};

struct NavigationAction {
  std::optional<std::string> url;
  bool isMainFrame = true;
  bool opensNewWindow = false;
};

enum class MediaCaptureKind { microphone, camera, cameraAndMicrophone };

struct MediaCaptureRequest {
  MediaCaptureKind kind = MediaCaptureKind::microphone;
  bool isMainFrame = true;
  std::string frameURL;
};

struct WebViewConfiguration {
  std::string messageHandlerName;
  // Injected at document start into the main frame only.
  std::optional<std::string> userScript;
  bool mediaPlaybackRequiresUserAction = true;
};

// Why the process that ran the page ended.
enum class WebProcessEnd {
  crashed,
  exceededMemoryLimit,
  terminatedByApplication
};

// Answers for the web view; all called on the main thread.
struct WebViewDelegate {
  std::function<void(const ScriptMessage &)> didReceiveScriptMessage;
  std::function<bool(const NavigationAction &)> allowNavigation;
  std::function<bool(const MediaCaptureRequest &)> allowMediaCapture;
  // The page is gone until it is loaded again.
  std::function<void(WebProcessEnd)> webProcessTerminated = {};
};

class PanelFactory {
public:
  virtual ~PanelFactory() = default;
  // Starts what web views run on (the page processes) ahead of the first
  // web view, so that its first load does not wait for them. Nothing is
  // loaded or shown.
  virtual void prepareWebViews() {}
  // A hidden panel with the given frame.
  virtual std::shared_ptr<Panel> makePanel(const Rect &frame) = 0;
  // A web view with a transparent background and no zoom, filling `panel`.
  virtual std::shared_ptr<WebView>
  makeWebView(Panel &panel, const WebViewConfiguration &configuration,
              WebViewDelegate delegate) = 0;
};

} // namespace platform
