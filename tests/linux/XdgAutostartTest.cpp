/*
 * Tests the XDG autostart login item against a real file system. Each test gets a fresh temporary
 * directory whose config/autostart subfolder is the entry folder, builds an XdgAutostart for one
 * fixed id through item(), and checks registerItem, unregisterItem and status by reading or
 * planting the .desktop file directly. One test launches the written entry through GIO and waits
 * on the main loop for a script to record its own path. Another drops root's file-system rights
 * with AsOrdinaryUser so that read-only permission bits really refuse writes. SetUp never creates
 * the folder itself, so the first registerItem has to make it.
 */
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include "MainLoop.h"
#include "platform/linux/PosixFiles.h"
#include "platform/linux/XdgAutostart.h"
#include "settings/InstalledCopy.h"

namespace fs = std::filesystem;
using platform::LoginItemStatus;
using platform::linux_impl::XdgAutostart;

namespace {

// A temporary XDG_CONFIG_HOME with an application bundle beside it.
class XdgAutostartTest : public ::testing::Test {
protected:
  // mkdtemp replaces the trailing XXXXXX in the array in place, so root then holds the created
  // directory's name.
  void SetUp() override {
    char pattern[] = "/tmp/quorin-autostart-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    root = pattern;
    // The directory is opened to group and others because AsOrdinaryUser switches to an
    // unprivileged file-system id, which must still be able to pass through root to reach the
    // entry folder.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    folder = root + "/config/autostart";
  }
  // One test leaves the folder read-only, so owner write is added back before remove_all. The
  // error_code overloads keep TearDown from throwing when a test never created the folder.
  void TearDown() override {
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add,
                    ignored);
    fs::remove_all(root, ignored);
  }

  // Every test uses the same id and display name, so the entry file is always
  // app.quorin.razod.desktop inside folder.
  XdgAutostart item(const std::string &executable) {
    return XdgAutostart(folder, "app.quorin.razod", executable, "Quorin");
  }

  // Writes straight to the path that item() entries use, so a test can plant any text (even text
  // that is not a desktop entry) and then ask status() about it. Each call replaces the previous
  // contents.
  void writeEntry(const std::string &text) {
    fs::create_directories(folder);
    std::ofstream(folder + "/app.quorin.razod.desktop") << text;
  }

  std::string root, folder;
  std::error_code ignored;
};

// Drops the file-system rights of root for this thread, so that permission
// bits count as they do for a user.
struct AsOrdinaryUser {
  // Only root is switched. An ordinary user already meets the permission bits, and setfsuid then
  // has nothing to drop.
  AsOrdinaryUser() {
    if (geteuid() == 0)
      setfsuid(65534);
  }
  // Restores full rights so that the assertions and cleanup after the scope run as root again.
  ~AsOrdinaryUser() {
    if (geteuid() == 0)
      setfsuid(0);
  }
};

} // namespace

// A desktop session runs the entry's Exec exactly as written: the program at
// a path full of characters the Desktop Entry rules treat specially starts.
TEST_F(XdgAutostartTest, TheEntryStartsTheExecutableAtAnAwkwardPath) {
  // (GIO refuses to load an entry whose program has a "%" in its path, so
  // that character is checked on its own below.)
  std::string bundle = root + "/My \"Apps\" $HOME `x` \\o/ it's/Quorin.app";
  // The script sits several folders below the awkward bundle name, so every special character
  // appears inside the Exec path.
  std::string executable = bundle + "/Contents/MacOS/Quorin";
  fs::create_directories(fs::path(executable).parent_path());
  std::string marker = root + "/started";
  // The script writes its $0 to a .part file and then renames it. The marker therefore appears
  // only once it holds the whole line, and the wait below never reads half a write.
  std::ofstream(executable)
      << "#!/bin/sh\nprintf '%s\\n' \"$0\" > '" << marker << ".part' && mv '"
      << marker << ".part' '" << marker << "'\n";
  // Without the execute bit the launch would fail before the script ran.
  fs::permissions(executable, fs::perms::owner_all);

  XdgAutostart login = item(executable);
  EXPECT_EQ(login.status(), LoginItemStatus::notRegistered);
  ASSERT_EQ(login.registerItem(), std::nullopt);
  EXPECT_EQ(login.status(), LoginItemStatus::enabled);

  GDesktopAppInfo *info =
      g_desktop_app_info_new_from_filename(login.entryPath().c_str());
  // On failure the entry's text is printed, which shows how the path was written into Exec.
  ASSERT_TRUE(info) << std::ifstream(login.entryPath()).rdbuf();
  GError *error = nullptr;
  EXPECT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error))
      << (error ? error->message : "");
  g_clear_error(&error);
  g_object_unref(info);
  // g_app_info_launch returns once the process has been spawned, so the test spins the main loop
  // until the script has produced its marker.
  ASSERT_TRUE(spinMainLoopUntil([&] { return fs::exists(marker); }));
  std::ifstream in(marker);
  std::string started;
  std::getline(in, started);
  // $0 is the path the shell was given. Equality shows that the Exec quoting survived the desktop
  // session's unquoting byte for byte.
  EXPECT_EQ(started, executable);
}

TEST_F(XdgAutostartTest, PercentSignsAreDoubled) {
  // The path is wrapped in double quotes, and each % becomes %%, so "100%" is written as "100%%"
  // and is not read as a field code such as %U.
  EXPECT_EQ(XdgAutostart::execArgument("/opt/100% sure/Quorin"),
            "\"/opt/100%% sure/Quorin\"");
  XdgAutostart login = item("/opt/100% sure/Quorin");
  ASSERT_EQ(login.registerItem(), std::nullopt);
  EXPECT_EQ(login.status(), LoginItemStatus::enabled);
}

TEST_F(XdgAutostartTest, RegisteringWritesAnEntryAndRemovingDeletesIt) {
  XdgAutostart login = item("/opt/Quorin.app/Contents/MacOS/Quorin");
  ASSERT_EQ(login.registerItem(), std::nullopt);
  std::ifstream in(login.entryPath());
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  EXPECT_NE(text.find("Name=Quorin\n"), std::string::npos);
  EXPECT_NE(text.find("Exec=\"/opt/Quorin.app/Contents/MacOS/Quorin\"\n"),
            std::string::npos);
  // Registering again keeps one entry.
  EXPECT_EQ(login.registerItem(), std::nullopt);
  // Counts the entries in the autostart folder; a second registerItem must overwrite the same file
  // rather than add one.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);

  EXPECT_EQ(login.unregisterItem(), std::nullopt);
  EXPECT_FALSE(fs::exists(login.entryPath()));
  EXPECT_EQ(login.status(), LoginItemStatus::notRegistered);
  // Nothing to remove is not a failure.
  EXPECT_EQ(login.unregisterItem(), std::nullopt);
}

// Each case rewrites the same entry file and asks a fresh item about it. Only an entry whose Exec
// names this exact program, quoted or not, with or without trailing arguments, counts as enabled.
// Hidden=true, X-GNOME-Autostart-enabled=false, another program, an unclosed quote, a missing Exec
// and text that is not a desktop entry all read as notRegistered.
TEST_F(XdgAutostartTest, OnlyAnEntryThatStartsThisBundleCountsAsEnabled) {
  const std::string mine = "/opt/Quorin.app/Contents/MacOS/Quorin";
  const std::vector<std::pair<std::string, LoginItemStatus>> cases = {
      {"[Desktop Entry]\nType=Application\nExec=" + mine + "\n",
       LoginItemStatus::enabled},
      {"[Desktop Entry]\nExec=\"" + mine + "\" --hidden %U\n",
       LoginItemStatus::enabled},
      {"[Desktop Entry]\nExec=" + mine + "\nHidden=true\n",
       LoginItemStatus::notRegistered},
      {"[Desktop Entry]\nExec=" + mine + "\nX-GNOME-Autostart-enabled=false\n",
       LoginItemStatus::notRegistered},
      {"[Desktop Entry]\nExec=/other/Quorin.app/Contents/MacOS/Quorin\n",
       LoginItemStatus::notRegistered},
      {"[Desktop Entry]\nExec=\"" + mine + "\n",
       LoginItemStatus::notRegistered},
      {"[Desktop Entry]\nType=Application\n", LoginItemStatus::notRegistered},
      {"not a desktop entry", LoginItemStatus::notRegistered},
  };
  for (const auto &[text, status] : cases) {
    writeEntry(text);
    EXPECT_EQ(item(mine).status(), status) << text;
  }
}

// The entry starts the installed launcher when the bundle was installed
// beside one, and the bundle's executable otherwise; an entry left by a copy
// whose program has gone does not count, and enabling again rewrites it.
TEST_F(XdgAutostartTest, EntriesOfInstalledAndUninstalledCopies) {
  auto makeExecutable = [](const std::string &path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, fs::perms::owner_all);
  };
  const std::string prefix = root + "/prefix";
  const std::string installed = prefix + "/lib/quorin/Quorin.app";
  const std::string checkout = root + "/build/Quorin.app";
  for (const std::string &bundle : {installed, checkout})
    makeExecutable(bundle + "/Contents/MacOS/Quorin");
  makeExecutable(prefix + "/bin/quorin");

  platform::linux_impl::PosixFiles files;
  struct Case {
    std::string bundle, program;
  };
  // A bundle under prefix/lib/quorin with prefix/bin/quorin present resolves to that launcher; the
  // build checkout has no launcher beside it and resolves to its own executable.
  const Case cases[] = {{installed, prefix + "/bin/quorin"},
                        {checkout, checkout + "/Contents/MacOS/Quorin"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bundle);
    // loginItemProgram looks at the real files through PosixFiles, so its choice depends on what
    // makeExecutable has just created.
    std::string program =
        loginItemProgram(c.bundle, c.bundle + "/Contents/MacOS/Quorin", files);
    EXPECT_EQ(program, c.program);
    XdgAutostart login = item(program);
    ASSERT_EQ(login.registerItem(), std::nullopt);
    EXPECT_EQ(login.status(), LoginItemStatus::enabled);
    std::ifstream in(login.entryPath());
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("Exec=\"" + c.program + "\"\n"), std::string::npos);
  }

  // The installed copy was removed; the checkout build runs now.
  writeEntry("[Desktop Entry]\nType=Application\nExec=\"" + prefix +
             "/bin/quorin\"\n");
  fs::remove_all(prefix);
  std::string program =
      loginItemProgram(checkout, checkout + "/Contents/MacOS/Quorin", files);
  XdgAutostart login = item(program);
  // The planted Exec names a program other than the checkout's, so status reports notRegistered,
  // and registerItem below replaces the entry.
  EXPECT_EQ(login.status(), LoginItemStatus::notRegistered);
  ASSERT_EQ(login.registerItem(), std::nullopt);
  EXPECT_EQ(login.status(), LoginItemStatus::enabled);
}

TEST_F(XdgAutostartTest, AFolderThatCannotBeWrittenGivesTheReason) {
  XdgAutostart login = item("/opt/Quorin.app/Contents/MacOS/Quorin");
  // The autostart folder's place is taken by a file.
  fs::create_directories(fs::path(folder).parent_path());
  // A plain file where the folder should be makes creating the folder fail with ENOTDIR, whose
  // text appears in the reason.
  std::ofstream(folder) << "";
  auto reason = login.registerItem();
  ASSERT_TRUE(reason);
  EXPECT_EQ(*reason, "cannot create " + folder + ": Not a directory");
  // In this state folder() also gives nullopt.
  EXPECT_EQ(login.folder(), std::nullopt);
  fs::remove(folder);

  // A read-only folder that everybody may look into.
  ASSERT_EQ(login.registerItem(), std::nullopt);
  const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec |
                        fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec;
  // The parent keeps owner write so that TearDown and the cleanup steps can still change the
  // folder's rights.
  fs::permissions(fs::path(folder).parent_path(),
                  readOnly | fs::perms::owner_write);
  fs::permissions(folder, readOnly);
  {
    // The scope ends the reduced rights right after the call, before any assertion runs.
    AsOrdinaryUser user;
    reason = login.unregisterItem();
  }
  ASSERT_TRUE(reason);
  EXPECT_EQ(*reason,
            "cannot remove " + login.entryPath() + ": Permission denied");
  EXPECT_TRUE(fs::exists(login.entryPath()));
  // Owner write is added back for a moment so the entry can be deleted, and then the folder is
  // made read-only again for the registration attempt.
  fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
  fs::remove(login.entryPath());
  fs::permissions(folder, readOnly);
  {
    AsOrdinaryUser user;
    reason = login.registerItem();
  }
  ASSERT_TRUE(reason);
  // Only the error text is checked here, not which path or step was refused.
  EXPECT_NE(reason->find("Permission denied"), std::string::npos) << *reason;
  EXPECT_EQ(login.status(), LoginItemStatus::notRegistered);
}
