#include <dlfcn.h>

#include "platform/linux/WebKitViews.h"

namespace platform::linux_impl {

// The library stays loaded for the life of the process: WebKit cannot be
// unloaded once it has run.
std::unique_ptr<WebKitViews>
loadWebKitViews(const std::string &path, const std::string &webProcessPlugins,
                Log &log) {
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    log.line("[ZarvoRazod] the web view library cannot be loaded: " +
             std::string(dlerror()));
    return nullptr;
  }
  auto make = reinterpret_cast<decltype(&zarvo_make_webkit_views)>(
      dlsym(library, "zarvo_make_webkit_views"));
  if (!make) {
    log.line("[ZarvoRazod] the web view library has no entry: " + path);
    return nullptr;
  }
  return std::unique_ptr<WebKitViews>(make(webProcessPlugins.c_str()));
}

} // namespace platform::linux_impl
