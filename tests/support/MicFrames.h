#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A microphone frame as the page receives it.
struct MicFrame {
  std::vector<std::int16_t> samples;
  std::string level; // as written in the script
};

// Reads "window.__onNativeMicFrame && window.__onNativeMicFrame('<base64>',
// <level>)"; nothing for any other script.
std::optional<MicFrame> parseMicFrame(const std::string &script);

// Frequency from the rising zero crossings between the first and the last.
double zeroCrossingFrequency(const std::vector<std::int16_t> &samples,
                             double rate);
