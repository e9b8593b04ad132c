#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Root mean square of the samples, each taken as sample / 32768; 0 for none.
float pcm16Level(std::span<const std::int16_t> samples);

// The samples as 16-bit little-endian bytes in standard base64.
std::string pcm16Base64(std::span<const std::int16_t> samples);

// A chunk of the page's audio, ready for the player.
struct PlaybackChunk {
  std::vector<float> samples; // sample / 32768
  float energy = 0;           // their root mean square
};

// Strict base64 of 16-bit little-endian mono samples; a trailing odd byte is
// ignored. Nothing when the text does not decode or holds under 2 bytes.
std::optional<PlaybackChunk> decodePlaybackChunk(std::string_view base64);
