#include "platform/linux/SessionEnvironment.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace platform::linux_impl {

namespace {

constexpr std::string_view kLoopbackNames[] = {"127.0.0.1", "localhost", "::1"};

std::string variable(const char *name) {
  const char *value = std::getenv(name);
  return value ? value : "";
}

bool listed(const std::string &list, std::string_view name) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos)
      end = list.size();
    std::string_view entry(list.data() + start, end - start);
    while (!entry.empty() && entry.front() == ' ')
      entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ')
      entry.remove_suffix(1);
    if (entry == name || entry == "*")
      return true;
    start = end + 1;
  }
  return false;
}

void addLoopback(const char *name) {
  std::string list = variable(name);
  for (auto loopback : kLoopbackNames)
    if (!listed(list, loopback)) {
      if (!list.empty())
        list += ',';
      list += loopback;
    }
  setenv(name, list.c_str(), 1);
}

} // namespace

bool prepareSessionEnvironment() {
  addLoopback("no_proxy");
  addLoopback("NO_PROXY");
  bool wayland = !variable("WAYLAND_DISPLAY").empty() ||
                 variable("XDG_SESSION_TYPE") == "wayland";
  if (wayland && variable("GDK_BACKEND").empty())
    setenv("GDK_BACKEND", "x11", 1);
  return wayland;
}

} // namespace platform::linux_impl
