/*
 * Tests how the launch auth token is generated, where its file lives, how that file is read, and
 * how the local server fills its token field. FakeRandom drives generation, either with
 * predictable bytes or by failing so that the UUID fallback is taken. FakeFiles records each read,
 * so tests can tell whether the file was touched.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/LaunchAuthToken.h"
#include "support/FakePlatform.h"
#include "support/LocalServerServices.h"

namespace {

// The path expected for the fakes' user, whatever HOME or XDG_DATA_HOME say.
const std::string kTokenFile =
    "/home/tester/.local/share/Zarvo Diduz/launch-auth-token";

// The base64url alphabet. An empty string also passes.
bool onlyURLSafeBase64(const std::string &text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool onlyUpperHex(const std::string &text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
  });
}

// A UUID string's 36 characters lose their four dashes, leaving 32.
std::string withoutDashes(std::string uuid) {
  std::erase(uuid, '-');
  return uuid;
}

} // namespace

TEST(LaunchAuthTokenTest, RandomBytesBecomeURLSafeBase64WithoutPadding) {
  FakeRandom random;
  // These 32 bytes encode to "+Pn6+/z9/v8A...Fhc=" in standard base64.
  random.nextByte = 0xF8;
  // 32 bytes carry 256 bits, which need 43 six-bit characters. The padding that would make 44 is
  // dropped, and + and / appear as - and _.
  EXPECT_EQ(generateLaunchAuthToken(random),
            "-Pn6-_z9_v8AAQIDBAUGBwgJCgsMDQ4PEBESExQVFhc");

  // The fake advances, so a second token differs.
  std::string next = generateLaunchAuthToken(random);
  EXPECT_EQ(next.size(), 43u);
  EXPECT_TRUE(onlyURLSafeBase64(next)) << next;
  EXPECT_NE(next, "-Pn6-_z9_v8AAQIDBAUGBwgJCgsMDQ4PEBESExQVFhc");
}

TEST(LaunchAuthTokenTest, FailingRandomSourceFallsBackToTwoUUIDs) {
  FakeRandom random;
  random.failing = true;
  // A second fake yields the same UUID sequence, so expected holds the first two UUIDs of the
  // fallback.
  FakeRandom sameUUIDs;
  std::string expected = withoutDashes(sameUUIDs.uuidString()) +
                         withoutDashes(sameUUIDs.uuidString());

  std::string token = generateLaunchAuthToken(random);
  EXPECT_EQ(token, expected);
  // Two dashless UUIDs of 32 hex digits each.
  EXPECT_EQ(token.size(), 64u);
  EXPECT_TRUE(onlyUpperHex(token)) << token;
  EXPECT_NE(token.substr(0, 32), token.substr(32));
  EXPECT_NE(generateLaunchAuthToken(random), token);
}

TEST(LaunchAuthTokenTest, ServerGetsTheFallbackTokenWhenRandomFails) {
  FakePlatform fake;
  fake.random.failing = true;
  auto server = makeLocalServer(fake.platform);
  server->spawnEmbeddedNodeServer([] {});
  // The fallback token is stored on the server and passed to the launched process through its
  // environment.
  ASSERT_TRUE(server->launchAuthToken);
  EXPECT_EQ(server->launchAuthToken->size(), 64u);
  EXPECT_EQ(
      fake.processes.launches.at(0).environment.at("ZARVO_RAZOD_AUTH_TOKEN"),
      *server->launchAuthToken);
}

TEST(LaunchAuthTokenFileTest, PathComesFromTheUsersHomeNotTheEnvironment) {
  FakeProcessInfo info;
  info.env["HOME"] = "/somewhere/else";
  info.env["XDG_DATA_HOME"] = "/somewhere/data";
  EXPECT_EQ(launchAuthTokenFilePath(info), kTokenFile);
}

TEST(LaunchAuthTokenFileTest, ReadsTrimmedUTF8Content) {
  struct Case {
    const char *name;
    std::optional<std::string> content; // nothing: no file
    std::optional<std::string> expected;
  };
  // Trimming removes Unicode white space such as no-break, ideographic and line-separator spaces,
  // not just ASCII. Other content is returned as is, while invalid or overlong UTF-8 yields
  // nothing rather than part of a token.
  const std::vector<Case> cases = {
      {"missing file", std::nullopt, std::nullopt},
      {"empty file", "", std::nullopt},
      {"only white space", " \t\r\n \n", std::nullopt},
      {"only Unicode spaces", "\u00A0\u3000\u2028", std::nullopt},
      {"trailing line break", "abc123\n", "abc123"},
      {"spaces and CRLF around", "  abc123 \r\n", "abc123"},
      {"inner white space is kept", "\tab c\n", "ab c"},
      {"no-break space around", "\u00A0tok\u00A0", "tok"},
      {"any characters", "\"';</script>\u00E9", "\"';</script>\u00E9"},
      {"invalid UTF-8", "tok\xFF\n", std::nullopt},
      {"overlong encoding", "\xC0\xAFtok", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakeFiles files;
    FakeProcessInfo info;
    if (c.content)
      files.addFile(kTokenFile, *c.content);
    EXPECT_EQ(readLaunchAuthTokenFromDisk(files, info), c.expected);
    // Exactly one read happens, even when the file is missing.
    EXPECT_EQ(files.reads, std::vector<std::string>{kTokenFile});
  }
}

TEST(LaunchAuthTokenFileTest, ResolveUsesTheFileOnlyWhileTheFieldIsEmpty) {
  struct Case {
    const char *name;
    std::optional<std::string> field;
    std::optional<std::string> file;
    std::optional<std::string> result;
    std::optional<std::string> fieldAfter;
    bool readsFile;
  };
  // A non-empty field is returned without reading the file. A missing or empty field is filled
  // from a non-blank file, and a blank file leaves the field as it was: empty stays empty and
  // missing stays missing.
  const std::vector<Case> cases = {
      {"in-memory token wins", "mem", "disk\n", "mem", "mem", false},
      {"no token: filled from the file", std::nullopt, "disk\n", "disk", "disk",
       true},
      {"empty token: filled from the file", "", " disk ", "disk", "disk", true},
      {"no token and no file", std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, true},
      {"empty token and a blank file", "", "\n", std::nullopt, "", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    if (c.file)
      fake.files.addFile(kTokenFile, *c.file);
    auto server = makeLocalServer(fake.platform);
    server->launchAuthToken = c.field;

    EXPECT_EQ(server->resolveLaunchAuthToken(), c.result);
    EXPECT_EQ(server->launchAuthToken, c.fieldAfter);
    EXPECT_EQ(fake.files.reads.size(), c.readsFile ? 1u : 0u);
  }
}
