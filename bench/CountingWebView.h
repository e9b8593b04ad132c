#pragma once

#include <string>

#include "support/FakePlatform.h"

// A web view that only counts what it is asked to evaluate, so that a
// benchmark measures the native side alone.
struct CountingWebView : FakeWebView {
  void evaluateJavaScript(const std::string &script) override {
    bytes += script.size();
  }
  std::size_t bytes = 0;
};
