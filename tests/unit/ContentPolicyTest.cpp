#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/ContentPolicy.h"

namespace {
constexpr NavigationDecision allow = NavigationDecision::allow;
constexpr NavigationDecision cancel = NavigationDecision::cancel;
} // namespace

TEST(ContentPolicyTest, NavigationOnlyToTheOwnOriginAndAboutBlank) {
  struct Case {
    std::optional<std::string> url;
    NavigationDecision expected;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:4789/?native=1", allow},
      {"http://127.0.0.1:4789/", allow},
      {"http://127.0.0.1:4789", allow},
      {"http://127.0.0.1:4789/settings/usage?tab=2#top", allow},
      {"http://127.0.0.1:4789/api/bootstrap", allow},
      {"http://user:pw@127.0.0.1:4789/", allow},
      {"about:blank", allow},

      {"http://127.0.0.1/", cancel},
      {"http://127.0.0.1:80/", cancel},
      {"http://127.0.0.1:47890/", cancel},
      {"http://127.0.0.1:/", cancel},
      {"http://localhost:4789/", cancel},
      {"http://[::1]:4789/", cancel},
      {"https://127.0.0.1:4789/", cancel},
      {"ws://127.0.0.1:4789/", cancel},
      {"HTTP://127.0.0.1:4789/", cancel},
      {"Http://127.0.0.1:4789/", cancel},
      {"https://example.com/", cancel},
      {"http://127.0.0.1.example.com:4789/", cancel},
      {"http://127.0.0.1:4789.example.com/", cancel},
      {"http://127.0.0.1:4789@example.com/", cancel},
      {"http://example.com#@127.0.0.1:4789/", cancel},
      {"http://example.com\\@127.0.0.1:4789/", cancel},
      {"http://example.com/?next=http://127.0.0.1:4789/", cancel},
      {"file:///home/tester/index.html", cancel},
      {"data:text/html,hello", cancel},
      {"javascript:alert(1)", cancel},
      {"about:blank#x", cancel},
      {"about:srcdoc", cancel},
      {"ABOUT:BLANK", cancel},
      {"", cancel},
      {std::nullopt, cancel},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url.value_or("(no URL)"));
    EXPECT_EQ(decideNavigation(c.url), c.expected);
  }
}

TEST(ContentPolicyTest, MicrophoneOnlyForTheOwnOriginsMainFrame) {
  const URLOrigin own{"http", "127.0.0.1", 4789};
  struct Case {
    const char *name;
    MediaCaptureType type;
    bool mainFrame;
    URLOrigin origin;
    bool allowed;
  };
  using enum MediaCaptureType;
  const std::vector<Case> cases = {
      {"microphone, main frame, own origin", microphone, true, own, true},
      {"microphone from a sub-frame", microphone, false, own, false},
      {"camera", camera, true, own, false},
      {"camera and microphone", cameraAndMicrophone, true, own, false},
      {"other host", microphone, true, {"http", "localhost", 4789}, false},
      {"https", microphone, true, {"https", "127.0.0.1", 4789}, false},
      {"upper-case scheme",
       microphone,
       true,
       {"HTTP", "127.0.0.1", 4789},
       false},
      {"no port", microphone, true, {"http", "127.0.0.1", std::nullopt}, false},
      {"other port", microphone, true, {"http", "127.0.0.1", 4788}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(allowMediaCapture(c.type, c.mainFrame, c.origin), c.allowed);
  }
}
