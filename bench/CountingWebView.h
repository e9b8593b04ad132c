#pragma once

#include <string>

#include "platform/WebView.h"

// A web view that only counts what it is asked to evaluate, so that a
// benchmark measures the native side alone.
struct CountingWebView : platform::WebView {
  void evaluateJavaScript(const std::string &script) override {
    bytes += script.size();
  }
  void load(const std::string &, double) override {}
  void paste() override {}
  std::size_t bytes = 0;
};
