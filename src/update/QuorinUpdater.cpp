#include "update/QuorinUpdater.h"

#include <algorithm>

#include "update/PreviousCopyWait.h"

namespace {

constexpr const char *kLastUpdateCheck = "quorin.lastUpdateCheck";
constexpr double kCheckSpacing = 1740;

std::string infoOrZero(platform::Bundle &bundle, const std::string &key) {
  return bundle.infoString(key).value_or("0");
}

} // namespace

std::shared_ptr<QuorinUpdater> QuorinUpdater::create(Services services) {
  return std::shared_ptr<QuorinUpdater>(new QuorinUpdater(services));
}

void QuorinUpdater::start() {
  if (started_)
    return;
  started_ = true;
  // Reopened by the installer after a failed swap: the page learns why the
  // old version is still running.
  auto arguments = services_.processes.arguments();
  if (std::find(arguments.begin(), arguments.end(),
                PreviousCopy::failedUpdateArgument) != arguments.end())
    state =
        UpdateState::error(UpdateProblem::install("couldn't replace " +
                                                  services_.bundle.bundlePath())
                               .errorDescription());
}

std::string QuorinUpdater::currentVersion(platform::Bundle &bundle) {
  return infoOrZero(bundle, "CFBundleShortVersionString");
}

std::string QuorinUpdater::currentBuild(platform::Bundle &bundle) {
  return infoOrZero(bundle, "CFBundleVersion");
}

void QuorinUpdater::publish(nlohmann::json newState) {
  state = std::move(newState);
  if (onChange)
    onChange(state);
}

void QuorinUpdater::check(bool silent) {
  if (!started_ || busy || stagedApp)
    return;
  busy = true;
  if (!silent)
    publish(UpdateState::checking());
  std::weak_ptr<QuorinUpdater> weak = weak_from_this();
  services_.mainQueue.async([weak, silent] {
    auto self = weak.lock();
    if (!self)
      return;
    self->services_.userDefaults.set(
        kLastUpdateCheck, self->services_.wallClock.secondsSince1970());
    self->fetchManifest([weak, silent](ManifestResult result) {
      if (auto self = weak.lock())
        self->finishCheck(result, silent);
    });
  });
}

void QuorinUpdater::fetchManifest(
    std::function<void(ManifestResult)> completion) {
  ReleaseConstants release{QuorinReleaseConfiguration::origin(),
                           QuorinReleaseConfiguration::publicKey(),
                           QuorinReleaseConfiguration::audience()};
  auto url = manifestURL(release, currentVersion(services_.bundle),
                         currentBuild(services_.bundle));
  if (!url) {
    completion(UpdateProblem::network());
    return;
  }
  services_.http.send(manifestRequest(*url),
                      [release, completion = std::move(completion)](
                          platform::HttpResponse response) {
                        completion(manifestFromResponse(response, release));
                      });
}

void QuorinUpdater::finishCheck(const ManifestResult &result, bool silent) {
  if (auto *found = std::get_if<UpdateManifest>(&result)) {
    platform::Bundle &bundle = services_.bundle;
    if (isNewer(found->version, found->build, currentVersion(bundle),
                currentBuild(bundle))) {
      manifest = *found;
      publish(
          UpdateState::available(found->version, found->notes.value_or("")));
    } else {
      manifest.reset();
      if (!silent)
        publish(UpdateState::current(currentVersion(bundle)));
    }
  } else if (!silent) {
    publish(
        UpdateState::error(std::get<UpdateProblem>(result).errorDescription()));
  }
  busy = false;
}

void QuorinUpdater::checkIfDue() {
  if (!started_)
    return;
  double last =
      services_.userDefaults.doubleValue(kLastUpdateCheck).value_or(0);
  if (services_.wallClock.secondsSince1970() - last > kCheckSpacing)
    check(true);
}
