#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform::linux_impl {

// The panel's web view and the script runner loaded into its web process
// (webprocess/PageScriptRunner.cpp) speak over a socket of their own: the
// view's hello carries one end of it, and the runner's answer says it is in
// place. From then on every script goes down the socket as a frame, its
// length in four bytes (host order; both ends are on this machine) and its
// UTF-8 text, and the runner evaluates the frames in order.
inline constexpr const char *kPageScriptRunnerHello =
    "razod.script-runner-hello";

// Until the runner has the socket, each script goes to it as a user message
// of this name, its parameter the script: "s". The hello's answer follows
// these, so the order holds when scripts move to the socket. (WebKit's own
// evaluation would hand this process each result as a script value,
// starting a JavaScript engine here.)
inline constexpr const char *kPageScript = "razod.script";

// What the page posts to `window.webkit.messageHandlers.<name>` reaches the
// view as a user message of this name from the runner, its parameters the
// handler's name and the posted value as JSON text: "(ss)". The view's
// process then never holds a script value, and so never starts a
// JavaScript engine of its own.
inline constexpr const char *kPageScriptMessage = "razod.script-message";

inline constexpr std::size_t kScriptFrameHeader = sizeof(std::uint32_t);

inline void appendScriptFrame(std::string &out, std::string_view script) {
  auto length = static_cast<std::uint32_t>(script.size());
  char header[kScriptFrameHeader];
  std::memcpy(header, &length, sizeof header);
  out.append(header, sizeof header);
  out.append(script);
}

// Calls `use(script)` for each whole frame at the front of `buffer` and
// removes those frames; a partial frame stays for the next read.
template <typename Use> void takeScriptFrames(std::string &buffer, Use use) {
  std::size_t at = 0;
  while (buffer.size() - at >= kScriptFrameHeader) {
    std::uint32_t length;
    std::memcpy(&length, buffer.data() + at, sizeof length);
    if (buffer.size() - at - kScriptFrameHeader < length)
      break;
    use(std::string_view(buffer).substr(at + kScriptFrameHeader, length));
    at += kScriptFrameHeader + length;
  }
  buffer.erase(0, at);
}

} // namespace platform::linux_impl
