#pragma once

#include <functional>

namespace platform {

class Screens {
public:
  virtual ~Screens() = default;
  // Calls `handler` on the main thread whenever screens are added, removed
  // or change size.
  virtual void observeChanges(std::function<void()> handler) = 0;
};

} // namespace platform
