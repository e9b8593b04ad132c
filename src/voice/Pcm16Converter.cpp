/*
 * Turns captured float buffers of one fixed format into 24 kHz mono 16-bit samples. make checks
 * the format and creates a one-channel libsamplerate state, then each convert averages the
 * channels, resamples with that state and converts to shorts. The mono_, resampled_ and output_
 * vectors are reused, so the returned span points into output_ and is overwritten by the next
 * call.
 */
#include "voice/Pcm16Converter.h"

#include <samplerate.h>

struct Pcm16Converter::Resampler {
  SRC_STATE *state = nullptr;
  ~Resampler() {
    if (state)
      src_delete(state);
  }
};

std::unique_ptr<Pcm16Converter>
Pcm16Converter::make(platform::AudioFormat input) {
  // The negated comparison also rejects a NaN rate; a 48000 Hz input gives the ratio 24000 / 48000
  // = 0.5.
  if (!(input.sampleRate > 0) || input.channels == 0 ||
      !src_is_valid_ratio(kPcm16Format.sampleRate / input.sampleRate))
    return nullptr;
  auto resampler = std::make_unique<Resampler>();
  int error = 0;
  // Mono is resampled after the channels are averaged.
  resampler->state = src_new(SRC_SINC_FASTEST, 1, &error);
  if (!resampler->state)
    return nullptr;
  return std::unique_ptr<Pcm16Converter>(
      new Pcm16Converter(input, std::move(resampler)));
}

Pcm16Converter::Pcm16Converter(platform::AudioFormat input,
                               std::unique_ptr<Resampler> resampler)
    : input_(input), resampler_(std::move(resampler)) {}

Pcm16Converter::~Pcm16Converter() = default;

std::uint32_t Pcm16Converter::outputCapacity(double inputRate,
                                             std::size_t frames) {
  // For 48000 Hz and 1024 frames: 0.5 × 1024 = 512, plus 32 spare slots, gives 544.
  return static_cast<std::uint32_t>(kPcm16Format.sampleRate / inputRate *
                                    static_cast<double>(frames)) +
         32;
}

std::span<const std::int16_t>
Pcm16Converter::convert(const platform::AudioCapture &capture) {
  // A buffer whose rate or channel count differs from the one given to make yields nothing,
  // because the resampler state was built for that stream.
  if (capture.frameCount == 0 || !capture.samples ||
      capture.format.channels != input_.channels ||
      capture.format.sampleRate != input_.sampleRate)
    return {};

  const std::size_t frames = capture.frameCount;
  const std::uint32_t channels = input_.channels;
  mono_.resize(frames);
  if (channels == 1) {
    std::copy(capture.samples, capture.samples + frames, mono_.begin());
  } else {
    const float scale = 1.0f / static_cast<float>(channels);
    for (std::size_t i = 0; i < frames; ++i) {
      const float *frame = capture.samples + i * channels;
      float sum = 0;
      for (std::uint32_t c = 0; c < channels; ++c)
        sum += frame[c];
      mono_[i] = sum * scale;
    }
  }

  resampled_.resize(outputCapacity(input_.sampleRate, frames));
  SRC_DATA data{};
  data.data_in = mono_.data();
  data.input_frames = static_cast<long>(frames);
  data.data_out = resampled_.data();
  data.output_frames = static_cast<long>(resampled_.size());
  data.src_ratio = kPcm16Format.sampleRate / input_.sampleRate;
  // With end_of_input at 0 the stream counts as continuing, so the resampler carries its state
  // into the next buffer.
  data.end_of_input = 0;
  if (src_process(resampler_->state, &data) != 0 || data.output_frames_gen <= 0)
    return {};

  const auto produced = static_cast<std::size_t>(data.output_frames_gen);
  output_.resize(produced);
  src_float_to_short_array(resampled_.data(), output_.data(),
                           static_cast<int>(produced));
  return {output_.data(), produced};
}
