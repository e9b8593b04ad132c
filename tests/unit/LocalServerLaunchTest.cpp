/*
 * Tests how the embedded server is launched, on fake bundles, files and a fake platform whose
 * clock only moves when a test advances it. planServerLaunch picks the executable, arguments and
 * working directory from the bundle's resource folder and the files present. serverEnvironment
 * filters the application's environment and adds the server's own variables. The LocalServer part
 * combines both in spawnEmbeddedNodeServer: it keeps the token and process it made, and it runs
 * the completion once, 0.55 s later on the background queue, whether the launch worked or not.
 */
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/EmbeddedServer.h"
#include "support/LocalServerServices.h"
#include "support/PanelFixture.h"

using ::testing::ElementsAre;

namespace {

using Env = std::map<std::string, std::string>;

constexpr const char *kBundle = "/Applications/Quorin.app";
// Resource folder the fake bundle reports in most cases; the script is looked for at
// app/server.mjs below it.
constexpr const char *kResources =
    "/Applications/Quorin.app/Contents/Resources";
constexpr const char *kBundledScript =
    "/Applications/Quorin.app/Contents/Resources/app/server.mjs";
// Runtime under Contents/Helpers; planServerLaunch uses it only when the file exists and is
// executable.
constexpr const char *kBundledNode =
    "/Applications/Quorin.app/Contents/Helpers/Node";
// Passed to serverEnvironment and expected back unchanged as ZARVO_RAZOD_ATTACHMENTS_DIR.
constexpr const char *kAttachments =
    "/home/u/.local/share/Zarvo Diduz/attachments";

} // namespace

// The cases show the rules. The script is Resources/app/server.mjs only when the bundle has a
// resource folder and the file is there; otherwise it is server.mjs beside the bundle, in
// /Applications. The working directory is always the script's folder. The runtime is the bundled
// Node only when it exists and is executable; otherwise /usr/bin/env runs it, with "node" put
// before the script.
TEST(EmbeddedServerTest, ChoosesScriptRuntimeAndWorkingDirectory) {
  struct Case {
    const char *name;
    // std::nullopt models a bundle without a resource folder. In that case the bundled script path
    // is ignored even when the file exists.
    std::optional<std::string> resources;
    bool scriptExists;
    bool nodeExists;
    bool nodeExecutable;
    std::string executable;
    std::vector<std::string> arguments;
    std::string workingDirectory;
  };
  const std::vector<Case> cases = {
      {"bundled script and runtime",
       kResources,
       true,
       true,
       true,
       kBundledNode,
       {kBundledScript},
       "/Applications/Quorin.app/Contents/Resources/app"},
      {"bundled script, no runtime",
       kResources,
       true,
       false,
       false,
       "/usr/bin/env",
       {"node", kBundledScript},
       "/Applications/Quorin.app/Contents/Resources/app"},
      {"runtime present but not executable",
       kResources,
       true,
       true,
       false,
       "/usr/bin/env",
       {"node", kBundledScript},
       "/Applications/Quorin.app/Contents/Resources/app"},
      {"script missing: the one beside the bundle",
       kResources,
       false,
       true,
       true,
       kBundledNode,
       {"/Applications/server.mjs"},
       "/Applications"},
      {"no resource folder",
       std::nullopt,
       true,
       false,
       false,
       "/usr/bin/env",
       {"node", "/Applications/server.mjs"},
       "/Applications"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakeBundle bundle;
    bundle.resources = c.resources;
    FakeFiles files;
    // The script is added at the bundled path whatever the resources field says, so the "no
    // resource folder" case shows that the folder decides, not the file.
    if (c.scriptExists)
      files.addFile(kBundledScript, "// server");
    // An executable file and a plain empty file are the two ways the runtime can exist. Only the
    // first counts as usable.
    if (c.nodeExists && c.nodeExecutable)
      files.addExecutable(kBundledNode);
    else if (c.nodeExists)
      files.addFile(kBundledNode, "");

    // A fresh bundle and file set for each case, so nothing carries over between rows.
    ServerLaunchPlan plan = planServerLaunch(bundle, files);
    EXPECT_EQ(plan.executable, c.executable);
    EXPECT_EQ(plan.arguments, c.arguments);
    EXPECT_EQ(plan.workingDirectory, c.workingDirectory);
  }
}

// Only HOME, USER, LOGNAME, PATH, SHELL, TMPDIR, LANG and TZ are copied, plus every name that
// starts with "LC_". Matching is case-sensitive, so "lc_all" and "home" are dropped.
// XDG_CONFIG_HOME is copied only when it is an absolute path, and XDG_DATA_HOME is dropped even
// when it is absolute. The three ZARVO_RAZOD_ variables are always set from the arguments,
// replacing inherited values. ZARVO_RAZOD_LISTEN_FD is not part of this result; it appears only in
// the launch itself.
TEST(EmbeddedServerTest, CopiesOnlyTheListedVariablesAndLocaleOnes) {
  const std::string token = "tok";
  const Env all = {{"HOME", "/home/u"},     {"USER", "u"},
                   {"LOGNAME", "u"},        {"PATH", "/usr/bin:/bin"},
                   {"SHELL", "/bin/bash"},  {"TMPDIR", "/tmp/u"},
                   {"LANG", "de_DE.UTF-8"}, {"TZ", "Europe/Berlin"}};
  // The extras mix locale variables that must survive with names that must not: a display, a
  // runtime folder, Node options and a lower-case "home".
  Env allPlusExtras = all;
  allPlusExtras.insert({{"LC_CTYPE", "C.UTF-8"},
                        {"LC_TIME", "en_GB.UTF-8"},
                        {"DISPLAY", ":0"},
                        {"XDG_RUNTIME_DIR", "/run/user/1000"},
                        {"NODE_OPTIONS", "--max-old-space-size=512"},
                        {"home", "/lower/case"}});
  Env allExpected = all;
  allExpected.insert({{"LC_CTYPE", "C.UTF-8"},
                      {"LC_TIME", "en_GB.UTF-8"},
                      {"ZARVO_RAZOD_ATTACHMENTS_DIR", kAttachments},
                      {"ZARVO_RAZOD_AUTH_TOKEN", token},
                      {"ZARVO_RAZOD_EXIT_WITH_PARENT", "1"}});

  struct Case {
    const char *name;
    Env application;
    Env expected;
  };
  const std::vector<Case> cases = {
      {"only PATH and LC_ALL",
       {{"PATH", "/usr/bin"}, {"LC_ALL", "C"}},
       {{"PATH", "/usr/bin"},
        {"LC_ALL", "C"},
        {"ZARVO_RAZOD_ATTACHMENTS_DIR", kAttachments},
        {"ZARVO_RAZOD_AUTH_TOKEN", token},
        {"ZARVO_RAZOD_EXIT_WITH_PARENT", "1"}}},
      {"LC without the underscore is not a locale variable",
       {{"LC", "x"}, {"LCX", "y"}, {"LC_", "z"}, {"lc_all", "w"}},
       {{"LC_", "z"},
        {"ZARVO_RAZOD_ATTACHMENTS_DIR", kAttachments},
        {"ZARVO_RAZOD_AUTH_TOKEN", token},
        {"ZARVO_RAZOD_EXIT_WITH_PARENT", "1"}}},
      {"all eight names, locale variables, nothing else", allPlusExtras,
       allExpected},
      {"an inherited token and flag are replaced",
       {{"ZARVO_RAZOD_AUTH_TOKEN", "stale"},
        {"ZARVO_RAZOD_EXIT_WITH_PARENT", "0"}},
       {{"ZARVO_RAZOD_ATTACHMENTS_DIR", kAttachments},
        {"ZARVO_RAZOD_AUTH_TOKEN", token},
        {"ZARVO_RAZOD_EXIT_WITH_PARENT", "1"}}},
      {"an absolute XDG_CONFIG_HOME is passed on, a relative one is not",
       {{"XDG_CONFIG_HOME", "/home/u/conf"}, {"XDG_DATA_HOME", "/home/u/data"}},
       {{"XDG_CONFIG_HOME", "/home/u/conf"},
        {"ZARVO_RAZOD_ATTACHMENTS_DIR", kAttachments},
        {"ZARVO_RAZOD_AUTH_TOKEN", token},
        {"ZARVO_RAZOD_EXIT_WITH_PARENT", "1"}}},
      {"a relative XDG_CONFIG_HOME is invalid",
       {{"XDG_CONFIG_HOME", "conf"}},
       {{"ZARVO_RAZOD_ATTACHMENTS_DIR", kAttachments},
        {"ZARVO_RAZOD_AUTH_TOKEN", token},
        {"ZARVO_RAZOD_EXIT_WITH_PARENT", "1"}}},
      {"an inherited attachments folder is replaced",
       {{"ZARVO_RAZOD_ATTACHMENTS_DIR", "/tmp/elsewhere"}},
       {{"ZARVO_RAZOD_ATTACHMENTS_DIR", kAttachments},
        {"ZARVO_RAZOD_AUTH_TOKEN", token},
        {"ZARVO_RAZOD_EXIT_WITH_PARENT", "1"}}},
      {"empty application environment",
       {},
       {{"ZARVO_RAZOD_ATTACHMENTS_DIR", kAttachments},
        {"ZARVO_RAZOD_AUTH_TOKEN", token},
        {"ZARVO_RAZOD_EXIT_WITH_PARENT", "1"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Map equality, so any extra or missing key fails the case, not just a wrong value.
    EXPECT_EQ(serverEnvironment(c.application, token, kAttachments),
              c.expected);
  }
}

// The local-server part on its own, on the fake platform.
class LocalServerLaunchTest : public ::testing::Test {
protected:
  // The first server process handed out, if any.
  std::shared_ptr<FakeChildProcess> server() const {
    // Front of the list, so a later restart's process never replaces the first one here.
    return fake.processes.children.empty() ? nullptr
                                           : fake.processes.children.front();
  }

  // Declared before part, so the fake platform is fully built when makeLocalServer receives it.
  FakePlatform fake;
  std::shared_ptr<LocalServer> part = makeLocalServer(fake.platform);
};

// With the script and an executable runtime present, the plan picks the bundled Node. The
// environment has no HOME, so the attachments folder falls back to the user database's home,
// /home/tester.
TEST_F(LocalServerLaunchTest, LaunchesWithThePlanAndThisLaunchsToken) {
  fake.processInfo.env = {{"PATH", "/usr/bin"}, {"LC_ALL", "C"}};
  fake.files.addFile(kBundledScript, "// server");
  fake.files.addExecutable(kBundledNode);
  int completions = 0;
  // Runs synchronously as far as the launch. The completion waits for the clock, so completions
  // stays 0 here.
  part->spawnEmbeddedNodeServer([&] { ++completions; });

  ASSERT_EQ(fake.processes.launches.size(), 1u);
  const platform::ProcessLaunch &launch = fake.processes.launches[0];
  EXPECT_EQ(launch.executable, kBundledNode);
  EXPECT_THAT(launch.arguments, ElementsAre(kBundledScript));
  EXPECT_EQ(launch.workingDirectory,
            "/Applications/Quorin.app/Contents/Resources/app");
  // spawnEmbeddedNodeServer stores the token it made; the same string must reach the child's
  // environment.
  ASSERT_TRUE(part->launchAuthToken);
  // The serverEnvironment rules plus ZARVO_RAZOD_LISTEN_FD, which the launch adds.
  EXPECT_EQ(launch.environment,
            (Env{{"PATH", "/usr/bin"},
                 {"LC_ALL", "C"},
                 {"ZARVO_RAZOD_ATTACHMENTS_DIR",
                  "/home/tester/.local/share/Zarvo Diduz/attachments"},
                 {"ZARVO_RAZOD_AUTH_TOKEN", *part->launchAuthToken},
                 {"ZARVO_RAZOD_EXIT_WITH_PARENT", "1"},
                 {"ZARVO_RAZOD_LISTEN_FD", "3"}}));
  // The generated token always has this fixed length.
  EXPECT_EQ(part->launchAuthToken->size(), 43u);
  // The part keeps the process the fake handed out, not a copy of it.
  EXPECT_EQ(part->serverProcess, server());
  // A successful launch logs nothing.
  EXPECT_TRUE(fake.log.lines.empty());
}

// The attachments folder is XDG_DATA_HOME/Zarvo Diduz/attachments when that is set; otherwise it
// is HOME/.local/share/Zarvo Diduz/attachments, using the user database's home when HOME is
// missing. The panel's paste must stage into that same folder.
TEST_F(LocalServerLaunchTest, ServerIsToldTheFolderThePastesAreStagedIn) {
  struct Case {
    const char *name;
    Env application;
    std::string folder;
  };
  const std::vector<Case> cases = {
      {"a HOME other than the user database's",
       {{"HOME", "/tmp/given"}},
       "/tmp/given/.local/share/Zarvo Diduz/attachments"},
      {"XDG_DATA_HOME set",
       {{"HOME", "/tmp/given"}, {"XDG_DATA_HOME", "/tmp/data"}},
       "/tmp/data/Zarvo Diduz/attachments"},
      {"no HOME: the user database's",
       {},
       "/home/tester/.local/share/Zarvo Diduz/attachments"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness for each case, so files, launches and the controller from one case don't leak
    // into the next.
    PanelHarness h;
    FakePlatform &platform = h.fake;
    platform.processInfo.env = c.application;
    // A controller made in this environment, as the application is.
    h.app = AppDelegate::create(platform.platform);
    h.launchAndSpawn();
    ASSERT_EQ(platform.processes.launches.size(), 1u);
    EXPECT_EQ(platform.processes.launches[0].environment.at(
                  "ZARVO_RAZOD_ATTACHMENTS_DIR"),
              c.folder);
    // The same folder the panel's paste stages into.
    platform.files.addFile("/tmp/note.txt", "n");
    platform.pasteboard.files = {"/tmp/note.txt"};
    ASSERT_TRUE(h.panel().pasteAttachments());
    // Staging finishes on later queue turns, so the folder is only checked after they drain.
    platform.clock.runUntilIdle();
    std::vector<std::string> staged;
    // Only plain files count; folders the staging may create below are skipped.
    for (const auto &[name, node] : platform.files.treeAt(c.folder))
      if (node.kind == FakeFileNode::Kind::file)
        staged.push_back(name);
    ASSERT_EQ(staged.size(), 1u);
    // The part before "-0-note.txt" varies between runs, so only the ending is fixed.
    EXPECT_TRUE(staged[0].ends_with("-0-note.txt")) << staged[0];
  }
}

TEST_F(LocalServerLaunchTest,
       CompletionRunsOnceAfterTheDelayEvenWhenTheLaunchFails) {
  // Logged verbatim, never used as a format.
  fake.processes.failNextSpawn = "The file “env” doesn’t exist (%s %n).";
  int completions = 0;
  double completedAt = -1;
  bool completedOnBackground = false;
  part->spawnEmbeddedNodeServer([&] {
    ++completions;
    completedAt = fake.clock.now();
    completedOnBackground = fake.clock.onBackground();
  });

  // The log line is the fixed prefix followed by the platform's error text.
  EXPECT_EQ(fake.log.lines,
            std::vector<std::string>{
                "[ZarvoRazod] Failed to start server.mjs: The file “env” "
                "doesn’t exist (%s %n)."});
  // No process is kept after a failed spawn.
  EXPECT_FALSE(part->serverProcess);
  // The token was made before the launch attempt all the same.
  EXPECT_TRUE(part->launchAuthToken);

  // Just short of the 0.55 s delay.
  fake.clock.advance(0.549);
  EXPECT_EQ(completions, 0);
  // Advancing well past the delay still runs the completion only once.
  fake.clock.advance(10);
  EXPECT_EQ(completions, 1);
  // Exactly 0.55 on the fake clock: the delay counts from the call, not from the failure.
  EXPECT_EQ(completedAt, 0.55);
  EXPECT_TRUE(completedOnBackground);
}

// The scheduled completion must not depend on the part staying alive.
TEST_F(LocalServerLaunchTest, CompletionStillRunsWhenThePartIsGone) {
  int completions = 0;
  part->spawnEmbeddedNodeServer([&] { ++completions; });
  part.reset();
  fake.clock.advance(1);
  EXPECT_EQ(completions, 1);
  // Without the part the token file is not consulted.
  EXPECT_TRUE(fake.files.reads.empty());
}

// A token file in the data folder must not override the token generated for this launch, and it
// isn't even read.
TEST_F(LocalServerLaunchTest, ReadyStepKeepsTheGeneratedTokenOverTheFile) {
  fake.files.addFile(fake.processInfo.home +
                         "/.local/share/Zarvo Diduz/launch-auth-token",
                     "from-file\n");
  part->spawnEmbeddedNodeServer([] {});
  std::string generated = *part->launchAuthToken;
  fake.clock.advance(1);
  // The optional equals the generated string, so the ready step left it as it was.
  EXPECT_EQ(part->launchAuthToken, generated);
  EXPECT_TRUE(fake.files.reads.empty());
}
