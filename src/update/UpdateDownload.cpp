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
  if (!started_ || busy || stagedApp || !manifest ||
      !parseUriReference(manifest->url))
    return;
  busy = true;
  UpdateManifest wanted = *manifest;
  publish(UpdateState::downloading(wanted.version, 0));

  std::weak_ptr<QuorinUpdater> weak = weak_from_this();
  Services services = services_;
  platform::HttpRequest request;
  request.url = wanted.url;
  // A release is exactly its manifest's size; a longer body is refused as
  // soon as its length is announced or it grows past it, instead of filling
  // the disk.
  request.maxBodyBytes = std::size_t(wanted.size);
  auto task = services_.http.download(
      request, [weak, wanted, services](platform::DownloadResult result) {
        // Off the main thread: only the move of the file happens here.
        DownloadOutcome outcome = UpdateProblem::download();
        platform::Files &files = services.files;
        if (result.bodyTooLarge && result.status == 200) {
          // Longer than the manifest says: not the release it describes,
          // and trying again would end the same way.
          outcome = UpdateProblem::checksum();
        } else if (result.noSpace) {
          outcome = UpdateProblem::diskFull();
        } else if (result.file && result.error.empty() &&
                   result.status == 200) {
          std::string kept = files.temporaryDirectory() + "/Quorin-update-" +
                             services.random.uuidString() + ".tar.gz";
          if (files.moveItem(*result.file, kept))
            outcome = kept;
        }
        services.mainQueue.async([weak, wanted, outcome, services] {
          if (auto self = weak.lock())
            self->downloaded(outcome, wanted);
          else if (auto *image = std::get_if<std::string>(&outcome))
            services.files.removeItem(*image);
        });
      });

  std::weak_ptr<platform::DownloadTask> weakTask = task;
  progressTimer = services_.mainQueue.repeating(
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
  Services services = services_;
  std::string target = services_.bundle.bundlePath();
  auto identifier = services_.bundle.infoString("CFBundleIdentifier");
  Bytes releaseKey =
      strictBase64(QuorinReleaseConfiguration::publicKey()).value_or(Bytes{});
  services_.background.async([weak, services, image = *image, manifest, target,
                              identifier, releaseKey] {
    StageResult result =
        verifyAndStage({services.files, services.releaseImages, services.random,
                        identifier, releaseKey},
                       image, manifest, target);
    if (std::holds_alternative<UpdateProblem>(result))
      services.files.removeItem(image);
    services.mainQueue.async([weak, result, version = manifest.version] {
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
