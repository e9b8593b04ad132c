/*
 * Converts 16-bit PCM for the voice code: captured samples become a level and base64 text, and the
 * page's base64 becomes float samples with their energy, each sample scaled by 1/32768.
 */
#include "voice/Pcm16.h"

#include <cmath>

#include "coding/ByteCoding.h"

float pcm16Level(std::span<const std::int16_t> samples) {
  if (samples.empty())
    return 0;
  double sum = 0;
  for (std::int16_t sample : samples) {
    double f = sample / 32768.0;
    sum += f * f;
  }
  return static_cast<float>(
      std::sqrt(sum / static_cast<double>(samples.size())));
}

std::string pcm16Base64(std::span<const std::int16_t> samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The unsigned cast keeps the two's-complement bits, so -2 becomes 0xFFFE and is written as FE
    // then FF, low byte first.
    auto value = static_cast<std::uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(value & 0xff);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return base64Encode(bytes.data(), bytes.size());
}

std::optional<PlaybackChunk> decodePlaybackChunk(std::string_view base64) {
  auto bytes = strictBase64(base64);
  // Two bytes give at least one sample, so the energy never divides by zero; an odd trailing byte
  // is dropped, so 5 bytes make 2 samples.
  if (!bytes || bytes->size() < 2)
    return std::nullopt;
  const std::size_t count = bytes->size() / 2;
  PlaybackChunk chunk;
  chunk.samples.resize(count);
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    auto value = static_cast<std::int16_t>(
        static_cast<std::uint16_t>((*bytes)[2 * i]) |
        static_cast<std::uint16_t>((*bytes)[2 * i + 1]) << 8);
    float f = static_cast<float>(value) / 32768.0f;
    chunk.samples[i] = f;
    sum += static_cast<double>(f) * f;
  }
  chunk.energy =
      static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
  return chunk;
}
