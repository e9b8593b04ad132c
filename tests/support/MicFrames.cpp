#include "MicFrames.h"

#include "coding/ByteCoding.h"

std::optional<MicFrame> parseMicFrame(const std::string &script) {
  static const std::string prefix =
      "window.__onNativeMicFrame && window.__onNativeMicFrame('";
  if (script.rfind(prefix, 0) != 0 || script.back() != ')')
    return std::nullopt;
  auto quote = script.find('\'', prefix.size());
  if (quote == std::string::npos || script.compare(quote, 3, "', ") != 0)
    return std::nullopt;
  auto bytes =
      strictBase64(script.substr(prefix.size(), quote - prefix.size()));
  if (!bytes || bytes->size() % 2 != 0)
    return std::nullopt;
  MicFrame frame;
  for (std::size_t i = 0; i < bytes->size(); i += 2)
    frame.samples.push_back(static_cast<std::int16_t>(
        (*bytes)[i] | static_cast<unsigned>((*bytes)[i + 1]) << 8));
  frame.level = script.substr(quote + 3, script.size() - quote - 4);
  return frame;
}

double zeroCrossingFrequency(const std::vector<std::int16_t> &samples,
                             double rate) {
  std::vector<std::size_t> rising;
  for (std::size_t i = 1; i < samples.size(); ++i)
    if (samples[i - 1] < 0 && samples[i] >= 0)
      rising.push_back(i);
  if (rising.size() < 2)
    return 0;
  return double(rising.size() - 1) * rate /
         double(rising.back() - rising.front());
}
