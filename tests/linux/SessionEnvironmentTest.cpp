// The environment the application settles before anything starts: the
// loopback names are always exempt from a proxy, and a Wayland session runs
// GTK on X11 unless the user chose a backend.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/SessionEnvironment.h"

using platform::linux_impl::prepareSessionEnvironment;

namespace {

// The variables the cases set or check. SetUp saves and clears each one, and TearDown puts it
// back.
const char *const kVariables[] = {"no_proxy", "NO_PROXY", "WAYLAND_DISPLAY",
                                  "XDG_SESSION_TYPE", "GDK_BACKEND"};

// An unset variable reads as nullopt, which keeps it apart from an empty value; several cases
// depend on that difference.
std::optional<std::string> get(const char *name) {
  const char *value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// The inverse of get: nullopt unsets the variable, and any string, even an empty one, is set with
// overwrite.
void set(const char *name, const std::optional<std::string> &value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

// Leaves the test process's environment as it found it.
class SessionEnvironmentTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (auto *name : kVariables) {
      saved_.emplace_back(name, get(name));
      // Cleared so that each test starts from only what its cases set.
      unsetenv(name);
    }
  }
  void TearDown() override {
    // Values that were unset before the test are unset again through set.
    for (auto &[name, value] : saved_)
      set(name, value);
  }

private:
  std::vector<std::pair<const char *, std::optional<std::string>>> saved_;
};

} // namespace

TEST_F(SessionEnvironmentTest, TheLoopbackNamesJoinTheProxyExceptions) {
  struct Case {
    std::optional<std::string> before;
    std::string after;
  };
  const Case cases[] = {
      {std::nullopt, "127.0.0.1,localhost,::1"},
      {"", "127.0.0.1,localhost,::1"},
      {"example.com", "example.com,127.0.0.1,localhost,::1"},
      {"localhost, 127.0.0.1", "localhost, 127.0.0.1,::1"},
      {"*", "*"},
      {"127.0.0.10,localhost.example", "127.0.0.10,localhost.example,"
                                       "127.0.0.1,localhost,::1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.before.value_or("(unset)"));
    set("no_proxy", c.before);
    set("NO_PROXY", c.before);
    // Cases run one after another without a reset, so each relies on set overwriting both
    // spellings.
    prepareSessionEnvironment();
    EXPECT_EQ(get("no_proxy"), c.after);
    EXPECT_EQ(get("NO_PROXY"), c.after);
  }
}

TEST_F(SessionEnvironmentTest, AWaylandSessionRunsOnX11UnlessTheUserChose) {
  struct Case {
    std::optional<std::string> waylandDisplay, sessionType, backend;
    bool wayland;
    std::optional<std::string> backendAfter;
  };
  // An empty GDK_BACKEND counts as no choice and becomes x11. An empty WAYLAND_DISPLAY with no
  // session type is not taken as Wayland, so the backend stays unset.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, false, std::nullopt},
      {std::nullopt, "x11", std::nullopt, false, std::nullopt},
      {"wayland-0", std::nullopt, std::nullopt, true, "x11"},
      {std::nullopt, "wayland", std::nullopt, true, "x11"},
      {"wayland-0", "wayland", "", true, "x11"},
      {"wayland-0", "wayland", "wayland", true, "wayland"},
      {"", std::nullopt, std::nullopt, false, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.waylandDisplay.value_or("-") + " " +
                 c.sessionType.value_or("-") + " " + c.backend.value_or("-"));
    set("WAYLAND_DISPLAY", c.waylandDisplay);
    set("XDG_SESSION_TYPE", c.sessionType);
    set("GDK_BACKEND", c.backend);
    // The return value says whether the session was taken as Wayland.
    EXPECT_EQ(prepareSessionEnvironment(), c.wayland);
    EXPECT_EQ(get("GDK_BACKEND"), c.backendAfter);
  }
}
