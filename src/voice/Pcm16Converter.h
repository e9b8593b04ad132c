#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/AudioEngine.h"

// The capture format sent to the page: signed 16-bit, 24000 Hz, one channel.
inline constexpr platform::AudioFormat kPcm16Format{24000, 1};

// Converts captured buffers from the input's format to `kPcm16Format`:
// channels averaged to mono, resampled with libsamplerate. Made once per
// start; it keeps the resampler's state from one buffer to the next, so one
// converter serves one stream on one thread at a time.
class Pcm16Converter {
public:
  // Nothing when the input format is unusable.
  static std::unique_ptr<Pcm16Converter> make(platform::AudioFormat input);
  ~Pcm16Converter();
  Pcm16Converter(const Pcm16Converter &) = delete;
  Pcm16Converter &operator=(const Pcm16Converter &) = delete;

  // Frames one conversion of `frames` input frames at `inputRate` may
  // produce: the rate ratio times the frame count, truncated, plus 32.
  static std::uint32_t outputCapacity(double inputRate, std::size_t frames);

  // Converts one buffer in a single resampler call. The samples stay valid
  // until the next call; empty when the conversion failed or gave nothing.
  std::span<const std::int16_t> convert(const platform::AudioCapture &capture);

private:
  struct Resampler;
  explicit Pcm16Converter(platform::AudioFormat input,
                          std::unique_ptr<Resampler> resampler);

  platform::AudioFormat input_;
  std::unique_ptr<Resampler> resampler_;
  std::vector<float> mono_;
  std::vector<float> resampled_;
  std::vector<std::int16_t> output_;
};
