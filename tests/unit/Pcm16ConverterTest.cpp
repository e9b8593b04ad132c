/*
 * Tests the conversion of interleaved float capture buffers into mono 16-bit samples at 24 kHz,
 * and the helpers that measure, encode and decode such samples. A converter is made once per input
 * format and then fed buffer after buffer, so the tests check that the state carried between
 * convert calls loses nothing. outputCapacity bounds what one call may return. The Pcm16 tests
 * cover the RMS level, base64 encoding of outgoing frames and strict decoding of incoming playback
 * chunks.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

#include "support/MicFrames.h"
#include "voice/Pcm16.h"
#include "voice/Pcm16Converter.h"

namespace {

// Interleaved frames of a sine on every channel, continuing from `phase`.
std::vector<float> sine(double frequency, double amplitude,
                        platform::AudioFormat format, std::size_t frames,
                        std::size_t &phase) {
  std::vector<float> samples;
  // phase counts frames, not samples, and is passed by reference so the next buffer continues the
  // same wave with no jump at the seam.
  for (std::size_t i = 0; i < frames; ++i, ++phase) {
    auto value = static_cast<float>(
        amplitude *
        std::sin(2 * std::numbers::pi * frequency * phase / format.sampleRate));
    // Writes the same value once per channel, so every channel of a frame is identical.
    samples.insert(samples.end(), format.channels, value);
  }
  return samples;
}

} // namespace

// Capacity is truncate(frames × 24000 / rate) + 32: for 48000 Hz and 2048 frames that is 1024 + 32
// = 1056, and a single 96 kHz frame gives 0 + 32.
TEST(Pcm16ConverterTest, OutputCapacityIsTheRateRatioTimesTheFramesPlus32) {
  struct Case {
    double rate;
    std::size_t frames;
    std::uint32_t capacity;
  } cases[] = {{48000, 2048, 1056},
               {44100, 2048, 1146}, // 1114.55… truncated
               {24000, 2048, 2080},
               {16000, 1024, 1568},
               {96000, 1, 32}};
  for (const auto &c : cases)
    EXPECT_EQ(Pcm16Converter::outputCapacity(c.rate, c.frames), c.capacity)
        << c.rate << " Hz, " << c.frames << " frames";
}

// A 1 kHz tone at half scale keeps its pitch and level through the
// conversion from common input formats, buffer after buffer, and nothing is
// lost between buffers.
TEST(Pcm16ConverterTest, KeepsPitchLevelAndLengthAcrossBuffers) {
  for (platform::AudioFormat input :
       {platform::AudioFormat{48000, 2}, platform::AudioFormat{44100, 1},
        platform::AudioFormat{16000, 1}, platform::AudioFormat{24000, 1}}) {
    SCOPED_TRACE(std::to_string(input.sampleRate) + " Hz x" +
                 std::to_string(input.channels));
    auto converter = Pcm16Converter::make(input);
    ASSERT_TRUE(converter);
    std::size_t phase = 0;
    std::vector<std::int16_t> out;
    const int buffers = 24;
    for (int b = 0; b < buffers; ++b) {
      auto in = sine(1000, 0.5, input, 2048, phase);
      platform::AudioCapture capture{in.data(), 2048, input};
      auto converted = converter->convert(capture);
      ASSERT_FALSE(converted.empty());
      ASSERT_LE(converted.size(),
                Pcm16Converter::outputCapacity(input.sampleRate, 2048));
      out.insert(out.end(), converted.begin(), converted.end());
    }
    // At 48 kHz, 24 buffers of 2048 frames should give 24 × 2048 / 2 = 24576 output samples.
    const double expected = buffers * 2048 * 24000 / input.sampleRate;
    // The resampler holds back at most a few dozen frames of filter delay.
    EXPECT_NEAR(double(out.size()), expected, 64);
    // Skips the first 200 output samples so the filter's start-up does not skew the measured
    // frequency and level.
    std::vector<std::int16_t> steady(out.begin() + 200, out.end());
    EXPECT_NEAR(zeroCrossingFrequency(steady, 24000), 1000, 2);
    // A sine of peak 0.5 has an RMS of 0.5 / √2, about 0.354.
    EXPECT_NEAR(pcm16Level(steady), 0.5 / std::numbers::sqrt2, 0.005);
  }
}

TEST(Pcm16ConverterTest, AveragesChannelsToMono) {
  platform::AudioFormat stereo{48000, 2};
  auto converter = Pcm16Converter::make(stereo);
  ASSERT_TRUE(converter);
  std::vector<float> leftOnly;
  for (int i = 0; i < 2048 * 4; ++i) {
    leftOnly.push_back(0.8f);
    leftOnly.push_back(0.0f);
  }
  std::vector<std::int16_t> out;
  for (int b = 0; b < 4; ++b) {
    // Each buffer starts 4096 floats further on, which is 2048 frames of two channels.
    platform::AudioCapture capture{leftOnly.data() + b * 4096, 2048, stereo};
    auto converted = converter->convert(capture);
    out.insert(out.end(), converted.begin(), converted.end());
  }
  // Left at 0.8 and right at 0 average to 0.4, checked on the last sample, after the resampler has
  // settled.
  EXPECT_NEAR(out.back() / 32768.0, 0.4, 0.001);
}

TEST(Pcm16ConverterTest, RefusesUnusableFormatsAndMismatchedBuffers) {
  EXPECT_FALSE(Pcm16Converter::make({0, 2}));
  EXPECT_FALSE(Pcm16Converter::make({48000, 0}));
  EXPECT_FALSE(Pcm16Converter::make({-44100, 1}));
  // A 24 MHz input gives an output-to-input ratio of 0.001.
  EXPECT_FALSE(Pcm16Converter::make({24000.0 * 1000, 1})); // ratio too small

  auto converter = Pcm16Converter::make({48000, 1});
  ASSERT_TRUE(converter);
  std::vector<float> in(4096);
  // A buffer whose format differs from the converter's (stereo against mono) yields no samples,
  // and so does a buffer of zero frames.
  EXPECT_TRUE(converter->convert({in.data(), 2048, {48000, 2}}).empty());
  EXPECT_TRUE(converter->convert({in.data(), 0, {48000, 1}}).empty());
}

TEST(Pcm16Test, LevelIsTheRootMeanSquareOverFullScale) {
  std::vector<std::int16_t> loudest(100, -32768);
  // -32768 is full scale, so 32768 / 32768 gives exactly 1 and 16384 gives 0.5. An empty buffer
  // gives 0.
  EXPECT_EQ(pcm16Level(loudest), 1.0f);
  std::vector<std::int16_t> half{16384, -16384};
  EXPECT_EQ(pcm16Level(half), 0.5f);
  EXPECT_EQ(pcm16Level({}), 0.0f);
}

TEST(Pcm16Test, FramesAreLittleEndianBase64) {
  std::vector<std::int16_t> samples{1, -2, -32768};
  // Each sample is written as two bytes, low byte first, and the bytes are encoded as standard
  // padded base64.
  EXPECT_EQ(pcm16Base64(samples), "AQD+/wCA");
}

TEST(Pcm16Test, DecodesPlaybackChunks) {
  struct Case {
    const char *base64;
    std::optional<std::vector<float>> samples;
    float energy;
  } cases[] = {
      {"AEA=", std::vector<float>{0.5f}, 0.5f},       // 2 bytes: one sample
      {"AEAB", std::vector<float>{0.5f}, 0.5f},       // 3 bytes: last ignored
      {"AIAAgA==", std::vector<float>{-1, -1}, 1.0f}, // all -32768
      {"AMD/fw==", std::vector<float>{-0.5f, 32767 / 32768.0f},
       std::sqrt((0.25f + (32767 / 32768.0f) * (32767 / 32768.0f)) / 2)},
      {"AA==", std::nullopt, 0}, // one byte
      {"", std::nullopt, 0},
      {"AEA", std::nullopt, 0},    // unpadded
      {"AE A=", std::nullopt, 0},  // white space
      {"AEA=\n", std::nullopt, 0}, // line break
      {"AE_A", std::nullopt, 0},   // base64url letter
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.base64);
    auto chunk = decodePlaybackChunk(c.base64);
    // Decoding fails exactly for the cases with no expected samples: no whole sample, empty input,
    // or base64 that is unpadded, contains white space or uses a URL-safe letter.
    ASSERT_EQ(chunk.has_value(), c.samples.has_value());
    if (!chunk)
      continue;
    EXPECT_EQ(chunk->samples, *c.samples);
    // Energy is the RMS of the decoded samples, each scaled by 1/32768.
    EXPECT_FLOAT_EQ(chunk->energy, c.energy);
  }
}
