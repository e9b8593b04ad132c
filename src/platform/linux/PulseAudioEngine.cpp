/*
 * Answers microphone-access requests for a PulseAudio server and opens audio sessions on the same
 * connection. Each request queues its callback, and the first one starts a chain: connect if
 * needed, then on READY fetch the server info, then the default source's info. answer() runs every
 * queued callback with the result and keeps the source's rate and channels on success. querying_
 * lets overlapping requests share one answer. start() needs a READY context and hands it to a
 * PulseSession.
 */
#include "platform/linux/PulseAudioEngine.h"

#include "platform/linux/PulseSession.h"

namespace platform::linux_impl {

PulseAudioEngine::PulseAudioEngine(MainQueue &mainQueue, Log &log)
    : mainQueue_(mainQueue), log_(log), loop_(pa_glib_mainloop_new(nullptr)) {}

PulseAudioEngine::~PulseAudioEngine() {
  disconnect();
  pa_glib_mainloop_free(loop_);
}

void PulseAudioEngine::requestMicrophoneAccess(
    std::function<void(bool)> answer) {
  answers_.push_back(std::move(answer));
  if (querying_)
    return;
  querying_ = true;
  // Without a context the state counts as failed, so the first request connects.
  pa_context_state_t state =
      context_ ? pa_context_get_state(context_) : PA_CONTEXT_FAILED;
  if (state == PA_CONTEXT_READY)
    queryDefaultSource();
  else if (!PA_CONTEXT_IS_GOOD(state))
    connect(); // first use, or the server went away since
  // Otherwise a connection is under way and its state change queries.
}

void PulseAudioEngine::connect() {
  disconnect();
  context_ = pa_context_new(pa_glib_mainloop_get_api(loop_), "Quorin");
  if (!context_) {
    answer(false);
    return;
  }
  pa_context_set_state_callback(context_, contextStateChanged, this);
  // With NOAUTOSPAWN no server is started when none runs; a failed connect answers every waiting
  // request with false.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) <
      0) {
    log_.debug(std::string("[ZarvoRazod] no sound server: ") +
               pa_strerror(pa_context_errno(context_)));
    answer(false);
  }
}

void PulseAudioEngine::disconnect() {
  if (!context_)
    return;
  // The callback is cleared first, so disconnect's own state changes never reach
  // contextStateChanged and answer a request.
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

void PulseAudioEngine::contextStateChanged(pa_context *context, void *self) {
  auto *engine = static_cast<PulseAudioEngine *>(self);
  switch (pa_context_get_state(context)) {
  case PA_CONTEXT_READY:
    if (engine->querying_)
      engine->queryDefaultSource();
    break;
  case PA_CONTEXT_FAILED:
  case PA_CONTEXT_TERMINATED:
    // Only a pending request is answered. A drop while idle is noticed at the next request, whose
    // state check reconnects.
    if (engine->querying_) {
      engine->log_.debug(std::string("[ZarvoRazod] no sound server: ") +
                         pa_strerror(pa_context_errno(context)));
      engine->answer(false);
    }
    break;
  default:
    break;
  }
}

void PulseAudioEngine::queryDefaultSource() {
  pa_operation *operation =
      pa_context_get_server_info(context_, serverInfoArrived, this);
  if (!operation) {
    answer(false);
    return;
  }
  pa_operation_unref(operation);
}

void PulseAudioEngine::serverInfoArrived(pa_context *context,
                                         const pa_server_info *info,
                                         void *self) {
  auto *engine = static_cast<PulseAudioEngine *>(self);
  // A server without a default source counts as no microphone, so the request is refused.
  if (!info || !info->default_source_name || !*info->default_source_name) {
    engine->answer(false);
    return;
  }
  pa_operation *operation = pa_context_get_source_info_by_name(
      context, info->default_source_name, sourceInfoArrived, self);
  if (!operation) {
    engine->answer(false);
    return;
  }
  pa_operation_unref(operation);
}

void PulseAudioEngine::sourceInfoArrived(pa_context *,
                                         const pa_source_info *info, int last,
                                         void *self) {
  auto *engine = static_cast<PulseAudioEngine *>(self);
  if (!engine->querying_)
    return; // the list's end after the source itself
  // last != 0 before any info means the server found no source of that name.
  if (last != 0 || !info) {
    engine->answer(false);
    return;
  }
  engine->input_ = {static_cast<double>(info->sample_spec.rate),
                    info->sample_spec.channels};
  engine->answer(true);
}

// querying_ is cleared and the callbacks are moved out before they run, so a callback that
// requests again starts a fresh query instead of joining the list being answered.
void PulseAudioEngine::answer(bool granted) {
  querying_ = false;
  if (!granted)
    input_ = {};
  auto answers = std::move(answers_);
  answers_.clear();
  for (auto &answer : answers)
    answer(granted);
}

std::variant<std::unique_ptr<AudioSession>, std::string>
PulseAudioEngine::start(AudioSessionSetup setup) {
  // A session shares the engine's context, so it can start only once a request has connected it.
  if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY)
    return std::string("no connection to the sound server");
  auto session =
      std::make_unique<PulseSession>(context_, std::move(setup), mainQueue_);
  if (auto error = session->connect())
    return *error;
  return std::unique_ptr<AudioSession>(std::move(session));
}

} // namespace platform::linux_impl
