#include "shell/AppDelegate.h"

void AppDelegate::setupRazodPanel(std::optional<platform::Screen>) {
  // The panel and its web view arrive with the presentation layer.
}
