/*
 * Checks that readInfoPlist maps each key of an Info.plist to its string text, and that
 * SystemRandom gives differing random bytes and distinct uppercase version-4 UUID strings.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "platform/linux/PlistBundle.h"
#include "platform/linux/SystemRandom.h"

using namespace platform::linux_impl;

TEST(PlistBundleTest, ReadsTheTextValuesOfInfoPlist) {
  // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array.
  char name[] = "/tmp/zarvo-plist-XXXXXX";
  std::filesystem::path dir = mkdtemp(name);
  std::ofstream(dir / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>app.quorin.razod</string>
<key>CFBundleShortVersionString</key><string>1.4.2</string>
<key>LSUIElement</key><true/>
</dict></plist>)";
  auto info = readInfoPlist((dir / "Info.plist").string());
  EXPECT_EQ(info["CFBundleIdentifier"], "app.quorin.razod");
  EXPECT_EQ(info["CFBundleShortVersionString"], "1.4.2");
  // A <true/> value has no text, so its key is left out; count checks that without adding the key.
  EXPECT_EQ(info.count("LSUIElement"), 0u);
  EXPECT_TRUE(readInfoPlist((dir / "missing.plist").string()).empty());
  std::filesystem::remove_all(dir);
}

TEST(SystemRandomTest, GivesFreshBytesAndVersion4Uuids) {
  SystemRandom random;
  std::uint8_t a[32] = {}, b[32] = {};
  ASSERT_TRUE(random.fill(a, sizeof a));
  ASSERT_TRUE(random.fill(b, sizeof b));
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  std::string uuid = random.uuidString();
  ASSERT_EQ(uuid.size(), 36u);
  // In the 8-4-4-4-12 layout, index 14 is the first digit of the third group: 8 + 1 + 4 + 1.
  EXPECT_EQ(uuid[14], '4');
  EXPECT_EQ(uuid.find_first_not_of("0123456789ABCDEF-"), std::string::npos);
  EXPECT_NE(uuid, random.uuidString());
}
