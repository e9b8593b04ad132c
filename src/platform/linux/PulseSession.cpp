/*
 * Runs one two-way audio session on a shared PulseAudio context. A record stream's float samples
 * are cut into fixed blocks for an AudioTapThread, and a mono playback stream plays queued chunks.
 * Each chunk's completion runs once the server has played past its end. Chunks move from waiting_
 * (not fully written) to inFlight_ (written, tagged with the byte write index at their end), and a
 * GLib timer compares those indexes with the play position. connect() must succeed before anything
 * plays, failures are reported once through the main queue, and stop(), also run by the
 * destructor, ends everything.
 */
#include "platform/linux/PulseSession.h"

#include <algorithm>
#include <cmath>
#include <glib.h>

namespace platform::linux_impl {

namespace {

// How much the playback stream keeps queued at the server, and how often
// its play position is read while chunks are playing.
constexpr pa_usec_t kPlaybackTargetLatency = 100 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kPlaybackPrebuffer = 10 * PA_USEC_PER_MSEC;
constexpr guint kPositionPollMs = 20;

// The rate is rounded to the nearest integer, so 47999.6 becomes 48000; connect checks channel
// counts before this narrowing.
pa_sample_spec floatSpec(AudioFormat format) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = static_cast<std::uint32_t>(std::lround(format.sampleRate));
  spec.channels = static_cast<std::uint8_t>(format.channels);
  return spec;
}

pa_stream *newStream(pa_context *context, const char *name,
                     const pa_sample_spec &spec) {
  pa_proplist *properties = pa_proplist_new();
  // Desktops route, duck and echo-cancel calls by this role.
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "phone");
  pa_stream *stream =
      pa_stream_new_with_proplist(context, name, &spec, nullptr, properties);
  pa_proplist_free(properties);
  return stream;
}

// Drops this side's reference to an operation whose result is not awaited; a null from a failed
// call is ignored.
void forget(pa_operation *operation) {
  if (operation)
    pa_operation_unref(operation);
}

} // namespace

// The session holds its own reference on the context, released in the destructor, so the context
// outlives the session's streams.
PulseSession::PulseSession(pa_context *context, AudioSessionSetup setup,
                           MainQueue &mainQueue)
    : context_(pa_context_ref(context)), setup_(std::move(setup)),
      mainQueue_(mainQueue) {}

PulseSession::~PulseSession() {
  stop();
  pa_context_unref(context_);
}

std::optional<std::string> PulseSession::connect() {
  // Only mono output is played. Input needs 1 to PA_CHANNELS_MAX channels at a positive rate, and
  // the negated test also rejects NaN.
  if (setup_.input.channels == 0 || setup_.input.channels > PA_CHANNELS_MAX ||
      !(setup_.input.sampleRate > 0) || setup_.output.channels != 1)
    return "unsupported audio format";
  pa_sample_spec inputSpec = floatSpec(setup_.input);
  pa_sample_spec outputSpec = floatSpec(setup_.output);
  if (!pa_sample_spec_valid(&inputSpec) || !pa_sample_spec_valid(&outputSpec))
    return "unsupported audio format";

  record_ = newStream(context_, "Microphone", inputSpec);
  playback_ = newStream(context_, "Voice", outputSpec);
  if (!record_ || !playback_) {
    std::string error = pa_strerror(pa_context_errno(context_));
    stop();
    return error;
  }
  // The tap exists before the streams connect, because read() pushes into it.
  tap_ = std::make_unique<AudioTapThread>(setup_.input, setup_.tap);

  pa_stream_set_state_callback(record_, recordStateChanged, this);
  pa_stream_set_read_callback(record_, readable, this);
  pa_stream_set_moved_callback(record_, moved, this);
  pa_buffer_attr recordAttributes;
  recordAttributes.maxlength = static_cast<std::uint32_t>(-1);
  recordAttributes.tlength = static_cast<std::uint32_t>(-1);
  recordAttributes.prebuf = static_cast<std::uint32_t>(-1);
  recordAttributes.minreq = static_cast<std::uint32_t>(-1);
  // fragsize asks for about one tap block per read: 480 frames of 2 floats make 480 * 8 = 3840
  // bytes. The fields set to -1 are left to the server.
  recordAttributes.fragsize =
      static_cast<std::uint32_t>(setup_.tapFrames * pa_frame_size(&inputSpec));

  pa_stream_set_state_callback(playback_, playbackStateChanged, this);
  pa_stream_set_write_callback(playback_, writable, this);
  pa_stream_set_underflow_callback(playback_, underflowed, this);
  pa_buffer_attr playbackAttributes;
  playbackAttributes.maxlength = static_cast<std::uint32_t>(-1);
  // 100 ms at 48000 Hz mono float is 4800 frames * 4 bytes = 19200 bytes.
  playbackAttributes.tlength = static_cast<std::uint32_t>(
      pa_usec_to_bytes(kPlaybackTargetLatency, &outputSpec));
  // Playback starts as soon as a little has arrived; a stream that ran dry
  // waits for that much again, so its read index never passes its write
  // index and chunk ends stay exact.
  playbackAttributes.prebuf = static_cast<std::uint32_t>(
      pa_usec_to_bytes(kPlaybackPrebuffer, &outputSpec));
  playbackAttributes.minreq = static_cast<std::uint32_t>(-1);
  playbackAttributes.fragsize = static_cast<std::uint32_t>(-1);

  // Playback starts corked, so nothing sounds until play(). ADJUST_LATENCY has the server aim at
  // these sizes as latency, and NOT_MONOTONIC lets the reported time step back, as it does after a
  // flush.
  if (pa_stream_connect_record(record_, nullptr, &recordAttributes,
                               PA_STREAM_ADJUST_LATENCY) < 0 ||
      pa_stream_connect_playback(
          playback_, nullptr, &playbackAttributes,
          static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED |
                                         PA_STREAM_ADJUST_LATENCY |
                                         PA_STREAM_NOT_MONOTONIC),
          nullptr, nullptr) < 0) {
    std::string error = pa_strerror(pa_context_errno(context_));
    // stop() releases whichever stream was already made.
    stop();
    return error;
  }
  return std::nullopt;
}

void PulseSession::recordStateChanged(pa_stream *stream, void *self) {
  static_cast<PulseSession *>(self)->streamStateChanged(stream);
}

void PulseSession::playbackStateChanged(pa_stream *stream, void *self) {
  static_cast<PulseSession *>(self)->streamStateChanged(stream);
}

void PulseSession::streamStateChanged(pa_stream *stream) {
  switch (pa_stream_get_state(stream)) {
  case PA_STREAM_READY:
    if (stream == record_) {
      recordReady_ = true;
      checkSource();
    } else {
      playbackReady_ = true;
      // Uncorks if play() came while the stream connected, then writes what schedule() queued
      // meanwhile.
      if (playing_)
        forget(pa_stream_cork(playback_, 0, nullptr, nullptr));
      writePending();
    }
    break;
  case PA_STREAM_FAILED:
  case PA_STREAM_TERMINATED: {
    // The context's errno names the cause when there is one; otherwise the message says which
    // device ended.
    int code = pa_context_errno(context_);
    std::string error = code ? pa_strerror(code)
                             : (stream == record_ ? "the microphone went away"
                                                  : "the speaker went away");
    fail(error);
    break;
  }
  default:
    break;
  }
}

void PulseSession::readable(pa_stream *, std::size_t, void *self) {
  static_cast<PulseSession *>(self)->read();
}

void PulseSession::read() {
  // A block counts interleaved floats: 480 frames of 2 channels are 960 floats.
  const std::size_t bufferSamples =
      static_cast<std::size_t>(setup_.tapFrames) * setup_.input.channels;
  while (pa_stream_readable_size(record_) > 0) {
    const void *data = nullptr;
    std::size_t bytes = 0;
    // A zero size means nothing is left to read; a null pointer with a size is a hole in the
    // stream.
    if (pa_stream_peek(record_, &data, &bytes) < 0 || bytes == 0)
      break;
    const std::size_t samples = bytes / sizeof(float);
    if (data) {
      const auto *first = static_cast<const float *>(data);
      captured_.insert(captured_.end(), first, first + samples);
    } else {
      captured_.insert(captured_.end(), samples, 0.0f); // a hole: silence
    }
    pa_stream_drop(record_);
  }
  // Whole blocks go to the tap and the rest waits in captured_: 2500 floats with blocks of 960
  // push two blocks and keep 580.
  std::size_t used = 0;
  while (captured_.size() - used >= bufferSamples) {
    tap_->push(std::vector<float>(captured_.begin() + used,
                                  captured_.begin() + used + bufferSamples));
    used += bufferSamples;
  }
  captured_.erase(captured_.begin(), captured_.begin() + used);
}

void PulseSession::play() {
  // Repeated calls, and calls after stop, do nothing.
  if (stopped_ || playing_)
    return;
  playing_ = true;
  // A stream still connecting starts playing once it is ready.
  if (playbackReady_)
    forget(pa_stream_cork(playback_, 0, nullptr, nullptr));
  setPolling(!inFlight_.empty());
}

void PulseSession::stopPlayer() {
  if (stopped_)
    return;
  playing_ = false;
  // Every chunk's completion runs now, whether it was played or not.
  dropChunks();
  if (!playbackReady_)
    return; // nothing has been written yet
  forget(pa_stream_cork(playback_, 1, nullptr, nullptr));
  // Writes wait until the flush has moved the write index and resync() has learned where it is.
  resyncing_ = true;
  // Pending flush or timing replies would act on old positions, so they are cancelled first.
  cancelOperations();
  track(flushOperation_, pa_stream_flush(
                             playback_,
                             [](pa_stream *, int, void *self) {
                               auto *session =
                                   static_cast<PulseSession *>(self);
                               forget(session->flushOperation_);
                               session->flushOperation_ = nullptr;
                               session->resync();
                             },
                             this));
}

void PulseSession::resync() {
  // The flush moved the write index back to the read index; learn where.
  track(timingOperation_,
        pa_stream_update_timing_info(
            playback_,
            [](pa_stream *stream, int, void *self) {
              auto *session = static_cast<PulseSession *>(self);
              forget(session->timingOperation_);
              session->timingOperation_ = nullptr;
              const pa_timing_info *timing = pa_stream_get_timing_info(stream);
              if (timing && !timing->write_index_corrupt)
                session->writeIndex_ = timing->write_index;
              session->resyncing_ = false;
              session->writePending();
            },
            this));
}

void PulseSession::schedule(std::vector<float> samples,
                            std::function<void()> completion) {
  // After stop a new chunk completes at once, without playing.
  if (stopped_) {
    completion();
    return;
  }
  waiting_.push_back({std::move(samples), 0, std::move(completion)});
  writePending();
}

void PulseSession::writable(pa_stream *, std::size_t, void *self) {
  static_cast<PulseSession *>(self)->writePending();
}

void PulseSession::writePending() {
  if (stopped_ || !playbackReady_ || resyncing_ || waiting_.empty())
    return;
  std::size_t room = pa_stream_writable_size(playback_);
  // -1 means the size could not be read.
  if (room == static_cast<std::size_t>(-1))
    return;
  bool wrote = false;
  while (!waiting_.empty()) {
    Chunk &chunk = waiting_.front();
    std::size_t left = (chunk.samples.size() - chunk.written) * sizeof(float);
    // Room is cut to whole floats: with 10 bytes free, 8 bytes (2 samples) go out.
    std::size_t bytes = std::min(left, room) / sizeof(float) * sizeof(float);
    // Less than one float of room: the rest waits for the next write callback.
    if (bytes == 0 && left > 0)
      break;
    if (bytes > 0 &&
        pa_stream_write(playback_, chunk.samples.data() + chunk.written, bytes,
                        nullptr, 0, PA_SEEK_RELATIVE) < 0)
      break;
    wrote = wrote || bytes > 0;
    writeIndex_ += static_cast<std::int64_t>(bytes);
    chunk.written += bytes / sizeof(float);
    room -= bytes;
    // A partly written chunk stays at the front; it moves to inFlight_ only once its last sample
    // is written.
    if (chunk.written < chunk.samples.size())
      break;
    inFlight_.push_back({writeIndex_, std::move(chunk.completion)});
    waiting_.pop_front();
  }
  // The tail of a reply may be shorter than the prebuffer: play it anyway.
  if (wrote && waiting_.empty())
    forget(pa_stream_trigger(playback_, nullptr, nullptr));
  // Polling runs only while played chunks still wait for their completions.
  setPolling(playing_ && !inFlight_.empty());
}

void PulseSession::underflowed(pa_stream *, void *self) {
  // Everything written has been played: the stream ran dry.
  auto *session = static_cast<PulseSession *>(self);
  // With chunks still waiting, the underflow is a gap in writing, not the end of playback, so
  // nothing completes.
  if (session->waiting_.empty())
    session->completeUpTo(session->writeIndex_);
}

void PulseSession::moved(pa_stream *, void *self) {
  static_cast<PulseSession *>(self)->checkSource();
}

// When the microphone goes away, the server moves its streams to the
// fallback source, which may be a monitor of what the speakers play. Sending
// that to the page would send the desktop's sound: the call ends instead.
void PulseSession::checkSource() {
  // A newer check replaces one still pending.
  if (sourceOperation_) {
    pa_operation_cancel(sourceOperation_);
    forget(sourceOperation_);
  }
  sourceOperation_ = pa_context_get_source_info_by_index(
      context_, pa_stream_get_device_index(record_),
      [](pa_context *, const pa_source_info *info, int last, void *self) {
        auto *session = static_cast<PulseSession *>(self);
        if (last != 0 || !info)
          return;
        // A source that monitors a sink carries that sink's index.
        bool monitor = info->monitor_of_sink != PA_INVALID_INDEX;
        // The first answer records the starting kind. Later only a move from a real source to a
        // monitor fails, so a session that began on a monitor goes on.
        if (!session->startedOnMonitor_)
          session->startedOnMonitor_ = monitor;
        else if (monitor && !*session->startedOnMonitor_)
          session->fail("the microphone went away");
      },
      this);
}

void PulseSession::setPolling(bool on) {
  if (on && !pollSource_) {
    pollSource_ = g_timeout_add(
        kPositionPollMs,
        [](gpointer self) -> gboolean {
          static_cast<PulseSession *>(self)->updatePosition();
          return G_SOURCE_CONTINUE;
        },
        this);
  } else if (!on && pollSource_) {
    g_source_remove(pollSource_);
    pollSource_ = 0;
  }
}

void PulseSession::updatePosition() {
  // One timing request at a time, and none while a flush resync owns the timing slot.
  if (timingOperation_ || resyncing_)
    return;
  track(timingOperation_, pa_stream_update_timing_info(
                              playback_,
                              [](pa_stream *, int, void *self) {
                                auto *session =
                                    static_cast<PulseSession *>(self);
                                forget(session->timingOperation_);
                                session->timingOperation_ = nullptr;
                                session->positionUpdated();
                              },
                              this));
}

void PulseSession::positionUpdated() {
  pa_usec_t played = 0;
  if (resyncing_ || pa_stream_get_time(playback_, &played) < 0)
    return;
  // The played time in bytes is comparable with the chunk ends: 500 ms at 48000 Hz mono float is
  // 96000 bytes.
  completeUpTo(static_cast<std::int64_t>(
      pa_usec_to_bytes(played, pa_stream_get_sample_spec(playback_))));
}

void PulseSession::completeUpTo(std::int64_t position) {
  // Completions run in write order, up to the first chunk not yet played past.
  while (!inFlight_.empty() && inFlight_.front().end <= position) {
    auto completion = std::move(inFlight_.front().completion);
    inFlight_.pop_front();
    completion();
  }
  setPolling(playing_ && !inFlight_.empty());
}

void PulseSession::dropChunks() {
  // The lists are emptied before the completions run, so a completion that schedules again queues
  // a fresh chunk rather than losing it.
  auto waiting = std::move(waiting_);
  auto inFlight = std::move(inFlight_);
  waiting_.clear();
  inFlight_.clear();
  setPolling(false);
  for (auto &chunk : inFlight)
    chunk.completion();
  for (auto &chunk : waiting)
    chunk.completion();
}

void PulseSession::fail(const std::string &error) {
  if (stopped_ || failed_)
    return;
  failed_ = true;
  // The report says whether either stream was still connecting.
  const bool whileStarting = !(recordReady_ && playbackReady_);
  // Reported from the main queue, outside this PulseAudio callback; the
  // session is stopped when the report arrives.
  mainQueue_.async([failed = setup_.failed, error, whileStarting] {
    if (failed)
      failed(error, whileStarting);
  });
  if (tap_)
    tap_->stop();
  setPolling(false);
}

void PulseSession::track(pa_operation *&slot, pa_operation *operation) {
  // The slot's old operation loses its reference before the new one takes its place.
  forget(slot);
  slot = operation;
}

void PulseSession::cancelOperations() {
  // The source check is cancelled separately, in stop().
  for (pa_operation **slot : {&flushOperation_, &timingOperation_}) {
    if (*slot) {
      pa_operation_cancel(*slot);
      pa_operation_unref(*slot);
      *slot = nullptr;
    }
  }
}

void PulseSession::release(pa_stream *&stream) {
  if (!stream)
    return;
  // Callbacks are cleared first, so disconnect's state change never reaches streamStateChanged and
  // reports a failure.
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream, nullptr, nullptr);
  pa_stream_set_moved_callback(stream, nullptr, nullptr);
  // Only a stream that is connected or connecting is disconnected.
  if (pa_stream_get_state(stream) == PA_STREAM_READY ||
      pa_stream_get_state(stream) == PA_STREAM_CREATING)
    pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  stream = nullptr;
}

void PulseSession::stop() {
  if (stopped_)
    return;
  // stopped_ is set first, so callbacks running below see a stopped session, and a completion that
  // schedules again completes at once.
  stopped_ = true;
  playing_ = false;
  if (tap_)
    tap_->stop();
  setPolling(false);
  cancelOperations();
  if (sourceOperation_) {
    pa_operation_cancel(sourceOperation_);
    forget(sourceOperation_);
    sourceOperation_ = nullptr;
  }
  release(record_);
  release(playback_);
  // Completions run last, after both streams are released.
  dropChunks();
}

} // namespace platform::linux_impl
