#pragma once

#include <string>

#include "platform/SystemTools.h"

namespace platform::linux_impl {

// In-process stand-ins for the macOS tools the updater runs, answering with
// an exit status and a message as those tools do:
//
//   /usr/bin/hdiutil attach ... -mountpoint DIR IMAGE   extracts the image
//   /usr/bin/hdiutil detach [-force] DIR                removes it again
//   /usr/bin/codesign --verify --deep --strict APP      checks the seal
//   /usr/bin/codesign -dv --verbose=2 APP               describes the signer
//   /usr/sbin/spctl -a -t execute APP                   checks notarization
//   /usr/bin/ditto FROM TO                              copies a tree
//
// Any other tool or form counts as one that cannot be started.
class LinuxSystemTools : public SystemTools {
public:
  // `releaseKey`: standard base64 of the raw Ed25519 release public key
  // notarization tickets must be signed with.
  explicit LinuxSystemTools(std::string releaseKey)
      : releaseKey_(std::move(releaseKey)) {}

  ToolResult run(const std::string &path,
                 const std::vector<std::string> &arguments) override;

private:
  ToolResult hdiutil(const std::vector<std::string> &arguments);
  ToolResult codesign(const std::vector<std::string> &arguments);
  ToolResult spctl(const std::vector<std::string> &arguments);
  ToolResult ditto(const std::vector<std::string> &arguments);

  std::string releaseKey_;
};

} // namespace platform::linux_impl
