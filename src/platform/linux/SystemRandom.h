#pragma once

#include "platform/Random.h"

namespace platform::linux_impl {

class SystemRandom : public Random {
public:
  bool fill(std::uint8_t *bytes, std::size_t count) override;
  std::string uuidString() override;
};

} // namespace platform::linux_impl
