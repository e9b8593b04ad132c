#include <algorithm>

#include "coding/ByteCoding.h"
#include "coding/UriReference.h"
#include "update/QuorinUpdater.h"
#include "update/ReleaseConfiguration.h"
#include "update/VerifyAndStage.h"

// Downloading a release and handing it to verification.

namespace {

constexpr double kProgressInterval = 0.2;

double progressOf(const platform::DownloadTask &task, std::int64_t size) {
  std::int64_t announced = task.countOfBytesExpectedToReceive();
  std::int64_t expected = announced > 0 ? announced : size;
  return std::min(double(task.countOfBytesReceived()) /
                      double(std::max<std::int64_t>(expected, 1)),
                  1.0);
}

} // namespace

void QuorinUpdater::download() {
  // Once a release is staged nothing is downloaded again in this process.
  if (!platform_ || busy || stagedApp || !manifest ||
      !parseUriReference(manifest->url))
    return;
  busy = true;
  UpdateManifest wanted = *manifest;
  publish(UpdateState::downloading(wanted.version, 0));

  std::weak_ptr<QuorinUpdater> weak = weak_from_this();
  platform::Platform *platform = platform_;
  platform::HttpRequest request;
  request.url = wanted.url;
  // A release is exactly its manifest's size; a longer body is refused as
  // soon as its length is announced or it grows past it, instead of filling
  // the disk.
  request.maxBodyBytes = std::size_t(wanted.size);
  auto task = platform_->http.download(
      request, [weak, wanted, platform](platform::DownloadResult result) {
        // Off the main thread: only the move of the file happens here.
        DownloadOutcome outcome = UpdateProblem::download();
        platform::Files &files = platform->files;
        if (result.bodyTooLarge && result.status == 200) {
          // Longer than the manifest says: not the release it describes,
          // and trying again would end the same way.
          outcome = UpdateProblem::checksum();
        } else if (result.noSpace) {
          outcome = UpdateProblem::diskFull();
        } else if (result.file && result.error.empty() &&
                   result.status == 200) {
          std::string kept = files.temporaryDirectory() + "/Quorin-update-" +
                             platform->random.uuidString() + ".tar.gz";
          if (files.moveItem(*result.file, kept))
            outcome = kept;
        }
        platform->mainQueue.async([weak, wanted, outcome, platform] {
          if (auto self = weak.lock())
            self->downloaded(outcome, wanted);
          else if (auto *image = std::get_if<std::string>(&outcome))
            platform->files.removeItem(*image);
        });
      });

  std::weak_ptr<platform::DownloadTask> weakTask = task;
  progressTimer = platform_->mainQueue.repeating(
      kProgressInterval, 0, [weak, weakTask, wanted] {
        auto self = weak.lock();
        auto running = weakTask.lock();
        if (self && running)
          self->publish(UpdateState::downloading(
              wanted.version, progressOf(*running, wanted.size)));
      });
}

void QuorinUpdater::downloaded(DownloadOutcome outcome,
                               UpdateManifest manifest) {
  if (progressTimer) {
    progressTimer->invalidate();
    progressTimer.reset();
  }
  auto *image = std::get_if<std::string>(&outcome);
  if (!image) {
    busy = false;
    publish(UpdateState::error(
        std::get<UpdateProblem>(outcome).errorDescription()));
    return;
  }
  publish(UpdateState::verifying(manifest.version));

  std::weak_ptr<QuorinUpdater> weak = weak_from_this();
  platform::Platform *platform = platform_;
  std::string target = platform_->bundle.bundlePath();
  auto identifier = platform_->bundle.infoString("CFBundleIdentifier");
  Bytes releaseKey =
      strictBase64(QuorinReleaseConfiguration::publicKey()).value_or(Bytes{});
  platform_->background.async([weak, platform, image = *image, manifest, target,
                               identifier, releaseKey] {
    StageResult result =
        verifyAndStage({platform->files, platform->releaseImages,
                        platform->random, identifier, releaseKey},
                       image, manifest, target);
    if (std::holds_alternative<UpdateProblem>(result))
      platform->files.removeItem(image);
    platform->mainQueue.async([weak, result, version = manifest.version] {
      auto self = weak.lock();
      if (!self)
        return;
      self->busy = false;
      if (auto *staged = std::get_if<std::string>(&result)) {
        self->stagedApp = *staged;
        self->publish(UpdateState::ready(version));
      } else {
        self->publish(UpdateState::error(
            std::get<UpdateProblem>(result).errorDescription()));
      }
    });
  });
}
