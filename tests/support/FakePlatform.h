#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FakeAudioEngine.h"
#include "VirtualClock.h"
#include "platform/Platform.h"

// Scripted stand-ins for every platform service. Each records what the logic
// asked of it in public fields, and tests set public fields to decide what it
// answers. Nothing here sleeps, starts a thread or touches the real system.

class FakeApplication : public platform::Application {
public:
  // Stores the lifecycle and calls didFinishLaunching, then `whileRunning`
  // when a test set it (the stand-in for the main loop), then returns.
  void run(platform::ApplicationLifecycle lifecycle) override;
  // Calls willTerminate on the first request only.
  void terminate() override;
  void activateIgnoringOtherApps() override { ++activations; }

  std::function<void()> whileRunning;
  platform::ApplicationLifecycle lifecycle;
  bool terminated = false;
  int terminateRequests = 0;
  int activations = 0;
};

class FakeChildProcess : public platform::ChildProcess {
public:
  bool isRunning() override { return running; }
  void terminate() override {
    ++terminateCalls;
    running = false;
  }

  bool running = true;
  int terminateCalls = 0;
};

class FakeProcesses : public platform::Processes {
public:
  explicit FakeProcesses(VirtualClock &clock) : clock(clock) {}
  int processIdentifier() override { return pid; }
  std::vector<std::string> arguments() override { return commandLine; }
  bool isRunning(int process) override {
    ++livenessChecks;
    return running.contains(process);
  }
  platform::SpawnResult spawn(const platform::ProcessLaunch &launch) override;
  std::optional<std::string>
  startDetached(const platform::ProcessLaunch &launch) override;
  // Reports `openFailure` (or success) `openDelay` seconds later, as a
  // background task.
  void openApplication(
      const std::string &bundlePath, const std::vector<std::string> &arguments,
      std::function<void(std::optional<std::string>)> completion) override;

  // When set, the next spawn fails with this error text (then it is cleared).
  std::optional<std::string> failNextSpawn;
  // Every launch asked for, failed ones included.
  std::vector<platform::ProcessLaunch> launches;
  // The processes handed out, in order.
  std::vector<std::shared_ptr<FakeChildProcess>> children;

  int pid = 4242;
  std::vector<std::string> commandLine;
  std::set<int> running;
  int livenessChecks = 0;
  std::optional<std::string> detachedFailure;
  std::vector<platform::ProcessLaunch> detached;
  std::optional<std::string> openFailure;
  double openDelay = 0.05;
  std::vector<std::pair<std::string, std::vector<std::string>>> opened;

private:
  VirtualClock &clock;
};

struct SentRequest {
  platform::HttpRequest request;
  double sentAt = 0; // virtual time
  // The value of the first header with this name.
  std::optional<std::string> header(const std::string &name) const;
};

class FakeFiles;

// What a fake download delivers: `body` is written to a file unless there
// is an `error`.
struct FakeDownload {
  std::optional<long> status = 200;
  std::string body;
  std::string error;
  // What the response announced; -1 for no length.
  std::int64_t expected = -1;
  // The body does not fit on the disk: the transfer ends with a write error.
  bool noSpace = false;
};

class FakeDownloadTask : public platform::DownloadTask {
public:
  std::int64_t countOfBytesReceived() const override { return received; }
  std::int64_t countOfBytesExpectedToReceive() const override {
    return expected;
  }

  std::int64_t received = 0;
  std::int64_t expected = -1;
};

// Answers each request with `responder`, `delay` seconds after it was sent,
// as a main-queue task. The responder runs when the answer is delivered.
// Downloads are answered by `downloadResponder` after `downloadDelay`, as a
// background task: the body goes into a file in `files`' temporary
// directory, which is removed once the completion returned.
class FakeHttp : public platform::Http {
public:
  using Responder =
      std::function<platform::HttpResponse(const platform::HttpRequest &)>;

  explicit FakeHttp(VirtualClock &clock) : clock(clock) {}
  void send(platform::HttpRequest request,
            std::function<void(platform::HttpResponse)> completion) override;

  // Nothing listens: no HTTP response, as with a refused connection.
  static platform::HttpResponse refused(const platform::HttpRequest &);
  // A responder that answers every request with `status`.
  static Responder status(long status);

  std::shared_ptr<platform::DownloadTask>
  download(platform::HttpRequest request,
           std::function<void(platform::DownloadResult)> completion) override;

  Responder responder = refused;
  double delay = 0.01;
  std::vector<SentRequest> requests;

  std::function<FakeDownload(const platform::HttpRequest &)> downloadResponder =
      [](const platform::HttpRequest &) {
        return FakeDownload{std::nullopt, "", "Could not connect", -1};
      };
  double downloadDelay = 0.01;
  std::vector<SentRequest> downloadRequests;
  // The downloads under way, in order; a test may move their counts.
  std::vector<std::weak_ptr<FakeDownloadTask>> downloads;
  FakeFiles *files = nullptr;

private:
  VirtualClock &clock;
};

class FakeProcessInfo : public platform::ProcessInfo {
public:
  std::map<std::string, std::string> environment() override { return env; }
  std::string homeDirectory() override { return home; }
  std::optional<std::string> downloadsDirectory() override { return downloads; }

  std::map<std::string, std::string> env;
  std::string home = "/home/tester";
  std::optional<std::string> downloads;
};

class FakeBundle : public platform::Bundle {
public:
  std::string bundlePath() override { return path; }
  std::optional<std::string> resourcePath() override { return resources; }
  std::optional<std::string> infoString(const std::string &key) override;
  bool isReplaceable() override { return replaceable; }

  std::string path = "/Applications/Quorin.app";
  bool replaceable = true;
  std::optional<std::string> resources =
      "/Applications/Quorin.app/Contents/Resources";
  std::map<std::string, std::string> info;
};

class FakeRandom : public platform::Random {
public:
  // Hands out nextByte, nextByte + 1, ... (wrapping), or fails when
  // `failing` is set.
  bool fill(std::uint8_t *bytes, std::size_t count) override;
  // Distinct upper-case version-4 UUIDs, numbered from 1.
  std::string uuidString() override;

  bool failing = false;
  std::uint8_t nextByte = 0;
  std::uint32_t uuidsMade = 0;
};

class FakeAlert : public platform::Alert {
public:
  void runModal(const platform::AlertContent &content) override;
  void notify(const std::string &summary, const std::string &body) override {
    notifications.push_back({summary, body});
  }

  std::vector<platform::AlertContent> shown;
  // Every notification, as {summary, body}.
  std::vector<std::pair<std::string, std::string>> notifications;
  // Runs while the alert is "on screen", before runModal returns.
  std::function<void(const platform::AlertContent &)> onRunModal;
};

class FakeLog : public platform::Log {
public:
  void line(const std::string &text) override { lines.push_back(text); }
  void debug(const std::string &text) override { debugLines.push_back(text); }

  std::vector<std::string> lines;
  std::vector<std::string> debugLines;
};

class FakeScreens : public platform::Screens {
public:
  const std::vector<platform::Screen> &screens() override { return list; }
  std::optional<platform::Screen> mainScreen() override { return main; }
  platform::Point mouseLocation() override { return mouse; }
  void observeChanges(std::function<void()> handler) override {
    handlers.push_back(std::move(handler));
  }
  // Tells every observer that the screens changed.
  void fireChange();

  std::vector<platform::Screen> list;
  std::optional<platform::Screen> main;
  platform::Point mouse;
  std::vector<std::function<void()>> handlers;
};

class FakePanel : public platform::Panel {
public:
  platform::Rect frame() override { return currentFrame; }
  void setFrame(const platform::Rect &frame) override {
    currentFrame = frame;
    frames.push_back(frame);
  }
  double alpha() override { return currentAlpha; }
  void setAlpha(double alpha) override { currentAlpha = alpha; }
  void setIgnoresMouseEvents(bool ignores) override {
    ignoring = ignores;
    calls.push_back(ignores ? "ignoreMouse" : "acceptMouse");
  }
  bool ignoresMouseEvents() override { return ignoring; }
  void orderFrontRegardless() override { calls.push_back("orderFront"); }
  void makeKeyAndOrderFront() override { calls.push_back("makeKey"); }
  void focusWebView() override { calls.push_back("focusWebView"); }
  void setVisibleArea(const platform::Rect &area) override {
    visibleArea = area;
  }

  platform::Rect currentFrame;
  std::optional<platform::Rect> visibleArea;
  double currentAlpha = 1;
  bool ignoring = false;
  std::vector<platform::Rect> frames; // every frame set, in order
  std::vector<std::string> calls;     // the other operations, in order
};

class FakeWebView : public platform::WebView {
public:
  void evaluateJavaScript(const std::string &script) override {
    scripts.push_back(script);
  }
  void load(const std::string &url, double timeout) override {
    loads.emplace_back(url, timeout);
  }
  void paste() override { ++pastes; }

  std::vector<std::string> scripts;
  int pastes = 0;
  std::vector<std::pair<std::string, double>> loads;
  platform::WebViewConfiguration configuration;
  platform::WebViewDelegate delegate;
};

class FakePanelFactory : public platform::PanelFactory {
public:
  void prepareWebViews() override { ++preparations; }
  std::shared_ptr<platform::Panel>
  makePanel(const platform::Rect &frame) override;
  std::shared_ptr<platform::WebView>
  makeWebView(platform::Panel &panel,
              const platform::WebViewConfiguration &configuration,
              platform::WebViewDelegate delegate) override;

  std::vector<std::shared_ptr<FakePanel>> panels;
  std::vector<std::shared_ptr<FakeWebView>> webViews;
  int preparations = 0;
  // Makes the views handed out, when set (a benchmark's view that only
  // counts what it is given).
  std::function<std::shared_ptr<FakeWebView>()> makeView;
};

class FakeUserDefaults : public platform::UserDefaults {
public:
  void registerDefaults(
      const std::map<std::string, platform::DefaultsValue> &defaults) override;
  std::optional<platform::DefaultsValue> value(const std::string &key) override;
  bool set(const std::string &key,
           const platform::DefaultsValue &value) override {
    if (!writable)
      return false;
    stored[key] = value;
    return true;
  }
  bool remove(const std::string &key) override {
    if (!writable)
      return false;
    stored.erase(key);
    return true;
  }

  std::map<std::string, platform::DefaultsValue> registered;
  std::map<std::string, platform::DefaultsValue> stored;
  bool writable = true; // false: every change fails, as on a full disk
};

class FakeEventMonitor : public platform::EventMonitor {};

// Records the monitors; a test delivers events with moveTo/click.
class FakeEventMonitors : public platform::EventMonitors {
public:
  struct Monitor {
    bool global;
    platform::PointerEventMask mask;
    std::function<void(platform::PointerEvent)> handler;
  };
  std::shared_ptr<platform::EventMonitor> addGlobalMonitor(
      platform::PointerEventMask mask,
      std::function<void(platform::PointerEvent)> handler) override {
    monitors.push_back({true, mask, std::move(handler)});
    return std::make_shared<FakeEventMonitor>();
  }
  std::shared_ptr<platform::EventMonitor> addLocalMonitor(
      platform::PointerEventMask mask,
      std::function<void(platform::PointerEvent)> handler) override {
    monitors.push_back({false, mask, std::move(handler)});
    return std::make_shared<FakeEventMonitor>();
  }
  void
  setMotionInterest(std::optional<platform::MotionInterest> wanted) override {
    interest = wanted;
  }
  // Hands `event` to every monitor of that kind whose mask holds it.
  void deliver(platform::PointerEvent event, bool global = true) {
    for (auto &m : monitors)
      if (m.global == global && platform::contains(m.mask, event))
        m.handler(event);
  }

  std::vector<Monitor> monitors;
  std::optional<platform::MotionInterest> interest;
};

class FakeCursors : public platform::Cursors {
public:
  void install() override { ++installs; }
  void setForced(std::optional<platform::CursorKind> cursor) override {
    forced = cursor;
  }
  void set(platform::CursorKind cursor) override {
    shown.push_back(forced.value_or(cursor));
  }

  int installs = 0;
  std::optional<platform::CursorKind> forced;
  std::vector<platform::CursorKind> shown; // what appeared, in order
};

class FakeWorkspace : public platform::Workspace {
public:
  bool openURL(const std::string &url) override {
    openedURLs.push_back(url);
    return opens;
  }
  bool openApplication(const std::string &application) override {
    openedApplications.push_back(application);
    return opens;
  }
  void revealFiles(const std::vector<std::string> &paths) override {
    revealed.push_back(paths);
  }

  // What every open call answers.
  bool opens = true;
  std::vector<std::string> openedURLs;
  std::vector<std::string> openedApplications;
  std::vector<std::vector<std::string>> revealed;
};

// Registrations by identifier; a test presses a key with press().
class FakeHotKeys : public platform::HotKeys {
public:
  struct Registration : platform::HotKeyRegistration {
    platform::HotKey key;
    std::uint32_t identifier = 0;
    bool active = true;
  };

  void setHandler(std::function<void(std::uint32_t)> handler) override {
    this->handler = std::move(handler);
    ++handlersSet;
  }
  std::shared_ptr<platform::HotKeyRegistration>
  registerHotKey(const platform::HotKey &key,
                 std::uint32_t identifier) override;
  void unregisterHotKey(platform::HotKeyRegistration &registration) override;
  void bindDesktopShortcuts(
      std::vector<platform::DesktopShortcut> shortcuts,
      std::function<void(const std::optional<platform::DesktopTriggers> &)>
          bound) override;
  // A press of the desktop's shortcut `id`: the handler hears its
  // identifier while the desktop holds it. False when it holds none such.
  bool activateDesktopShortcut(const std::string &id);

  // What a press of `key` does on the desktop: the handler hears its
  // identifier when the key is registered. False when it went elsewhere.
  bool press(const platform::HotKey &key);
  // The identifiers registered now, in order of registration.
  std::vector<std::uint32_t> activeIdentifiers() const;

  std::function<void(std::uint32_t)> handler;
  int handlersSet = 0;
  // Keys another application holds: registering them fails.
  std::vector<platform::HotKey> heldElsewhere;
  // Every registration made, in order; unregistered ones stay, inactive.
  std::vector<std::shared_ptr<Registration>> registrations;
  // Identifiers in order of unregistration.
  std::vector<std::uint32_t> unregistered;
  // Whether the desktop has a service for global shortcuts. Without one,
  // bindDesktopShortcuts answers std::nullopt at once; with one, the test
  // answers through `desktopBound` when it likes.
  bool desktopService = false;
  // What was handed to the desktop, and the answer it is waiting for.
  std::vector<platform::DesktopShortcut> desktopShortcuts;
  std::function<void(const std::optional<platform::DesktopTriggers> &)>
      desktopBound;
  // The triggers of the desktop's last answer.
  platform::DesktopTriggers desktopTriggers;
};

class FakeStatusItem : public platform::StatusItem {
public:
  void setTitle(const std::string &text) override { titles.push_back(text); }
  void setMenu(std::vector<platform::MenuItem> items) override {
    menu = std::move(items);
    ++menusSet;
  }
  // The item at `path` of titles (a submenu's title, then an item in it),
  // or nullptr.
  const platform::MenuItem *find(const std::vector<std::string> &path) const;
  // Chooses the item at `path` the way a user would; false when it does not
  // exist, is disabled or has no action.
  bool choose(const std::vector<std::string> &path);

  std::vector<std::string> titles; // every title set, in order
  std::vector<platform::MenuItem> menu;
  int menusSet = 0;
};

class FakeStatusBar : public platform::StatusBar {
public:
  std::shared_ptr<platform::StatusItem> makeStatusItem() override {
    if (!available)
      return nullptr;
    items.push_back(std::make_shared<FakeStatusItem>());
    return items.back();
  }

  bool available = true;
  std::vector<std::shared_ptr<FakeStatusItem>> items;
};

// An in-memory file system. Paths are absolute; "/" always exists.
struct FakeFileNode {
  enum class Kind { file, folder, link };
  Kind kind = Kind::file;
  std::string contents; // a file's bytes or a link's target
  unsigned mode = 0644;
  bool operator==(const FakeFileNode &) const = default;
};

class FakeFiles : public platform::Files {
public:
  bool isFile(const std::string &path) override;
  bool isExecutableFile(const std::string &path) override;
  std::optional<std::string> read(const std::string &path) override;
  std::string temporaryDirectory() override { return temporary; }
  platform::ItemKind itemKind(const std::string &path) override;
  std::optional<platform::ItemInfo> itemInfo(const std::string &path) override;
  bool exists(const std::string &path) override;
  std::optional<std::uint64_t> fileSize(const std::string &path) override;
  bool createFolders(const std::string &path) override;
  // New files need an existing folder that is not locked or full. A copy
  // reads the contents, whatever `sizes` reports.
  platform::FileWrite copyFile(const std::string &from, const std::string &to,
                               std::uint64_t maxBytes) override;
  platform::FileWrite createFile(const std::string &path,
                                 const std::string &bytes) override;
  bool writeFile(const std::string &path, const std::string &bytes) override;
  std::unique_ptr<platform::FileReader>
  openForReading(const std::string &path) override;
  bool moveItem(const std::string &from, const std::string &to) override;
  platform::Exchange exchangeItems(const std::string &a,
                                   const std::string &b) override;
  bool removeItem(const std::string &path) override;
  std::optional<std::vector<std::string>>
  folderEntries(const std::string &path) override;
  std::optional<std::string> linkTarget(const std::string &path) override;
  // Fails when `from` is missing or `to` exists or cannot be made.
  bool copyTree(const std::string &from, const std::string &to) override;
  // A file holding a JSON object: its string members.
  std::optional<std::map<std::string, std::string>>
  propertyList(const std::string &path) override;

  // Adds a file, folder or link with any missing parent folders.
  void addFile(const std::string &path, const std::string &contents,
               unsigned mode = 0644);
  void addExecutable(const std::string &path) { addFile(path, "", 0755); }
  void addFolder(const std::string &path, unsigned mode = 0755);
  void addLink(const std::string &path, const std::string &target);
  // The bytes of the file at `path` (links followed), or nothing.
  std::optional<std::string> contentsOf(const std::string &path) const;
  // Every path at or below `path`, sorted.
  std::vector<std::string> pathsUnder(const std::string &path) const;
  std::map<std::string, FakeFileNode> treeAt(const std::string &path) const;

  std::string temporary = "/tmp/user";
  std::map<std::string, FakeFileNode> nodes;
  // Folders whose entries cannot be added, renamed or removed.
  std::set<std::string> lockedFolders;
  // Folders on a full file system, and folders that cannot be made.
  std::set<std::string> fullFolders;
  std::set<std::string> unmakeableFolders;
  // Sizes reported that differ from the contents' (large files kept cheap).
  std::map<std::string, std::uint64_t> sizes;
  // Bytes a copy reads that differ from the contents' (a file in /proc
  // reports none and holds gigabytes).
  std::map<std::string, std::uint64_t> heldSizes;
  // Files whose attributes cannot be read, and files that cannot be read.
  std::set<std::string> noAttributes;
  std::set<std::string> unreadable;
  // Moves that fail, as (from, to); an exchange of (a, b) counts as a move
  // from a to b.
  std::set<std::pair<std::string, std::string>> failingMoves;
  bool exchangeSupported = true;
  // Called after every change a caller made, e.g. to record the states an
  // operation passes through.
  std::function<void()> afterChange;
  // The path of every read, every copy asked for (from, to), and the folder
  // of every createFolders, in order.
  std::vector<std::string> reads;
  std::vector<std::pair<std::string, std::string>> copies;
  std::vector<std::string> createdFolders;

private:
  // The node `path` names, symbolic links followed; nothing when missing.
  const FakeFileNode *resolve(std::string path) const;
  bool isFolder(const std::string &path) const;
  bool canChangeIn(const std::string &folder) const;
  bool makeFolders(const std::string &path);
  void moveTree(const std::string &from, const std::string &to);
  void changed();
};

// Release images kept as entry lists, found by the image file's bytes in
// the fake file system. Extraction asks the guard about every entry in
// order, as the real reader does, and writes what it admits.
struct FakeImageEntry {
  platform::ImageEntry entry;
  std::string contents; // a file's bytes
};

class FakeReleaseImages : public platform::ReleaseImages {
public:
  explicit FakeReleaseImages(FakeFiles &files) : files(files) {}
  std::optional<std::string> extract(const std::string &image,
                                     const std::string &folder,
                                     platform::ExtractionGuard &guard) override;

  // The entries of an image holding the tree at `folder` as `topName`,
  // the way the release tools pack it.
  std::vector<FakeImageEntry> imageOf(const std::string &folder,
                                      const std::string &topName) const;

  FakeFiles &files;
  std::map<std::string, std::vector<FakeImageEntry>> images; // by bytes
  int extractions = 0;
};

// A keyring in memory. Work happens at the call; each completion is a
// main-queue task, so completions keep the order of the calls.
class FakeKeychain : public platform::Keychain {
public:
  explicit FakeKeychain(VirtualClock &clock) : clock(clock) {}
  void
  copySecret(const platform::KeychainItem &item,
             std::function<void(platform::KeychainRead)> completion) override;
  void storeSecret(const platform::KeychainItem &item,
                   const std::string &secret, const std::string &label,
                   std::function<void(bool)> completion) override;
  void deleteItems(const platform::KeychainItem &item,
                   std::function<void(bool)> completion) override;

  struct Stored {
    std::string secret;
    std::string label;
  };
  // Keyed by (service, account).
  std::map<std::pair<std::string, std::string>, Stored> items;
  // A locked keyring the user does not unlock: reads fail, nothing is
  // stored or deleted.
  bool locked = false;
  // An unlock prompt the user leaves up: the calls wait, unanswered, until
  // endPrompt() unlocks the keyring or leaves it locked and runs them.
  bool prompting = false;
  void endPrompt(bool unlock);
  // Every call, in order: "copy", "store" or "delete".
  std::vector<std::string> calls;

private:
  // Runs `call` now, or once the prompt has ended.
  void run(std::function<void()> call);

  VirtualClock &clock;
  std::vector<std::function<void()>> waiting_;
};

class FakePasteboard : public platform::Pasteboard {
public:
  std::vector<std::string> filePaths() override { return files; }
  std::set<platform::PasteboardType> availableTypes() override { return types; }
  std::optional<std::string> string() override { return text; }
  std::optional<std::string> data(platform::PasteboardType type) override;
  void writePicture(const std::string &png) override { written.push_back(png); }
  bool ownerUnresponsive() override { return unresponsive; }

  std::vector<std::string> files;
  std::set<platform::PasteboardType> types;
  std::optional<std::string> text;
  std::map<platform::PasteboardType, std::string> bytes;
  std::vector<std::string> written; // every picture written, in order
  bool unresponsive = false;        // an owner that did not answer in time
};

// Pictures by their bytes: the sizes their headers announce and what their
// conversions to PNG give.
class FakePictures : public platform::Pictures {
public:
  std::optional<platform::PixelSize> size(const std::string &bytes) override {
    auto it = sizes.find(bytes);
    return it == sizes.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<std::string> toPNG(const std::string &bytes) override {
    ++conversions;
    auto it = converted.find(bytes);
    return it == converted.end() ? std::nullopt : std::optional(it->second);
  }

  std::map<std::string, platform::PixelSize> sizes;
  std::map<std::string, std::string> converted;
  int conversions = 0;
};

class FakeWallClock : public platform::WallClock {
public:
  double secondsSince1970() override { return now ? now() : seconds; }
  platform::CalendarDate today() override { return date; }

  double seconds = 1700000000.123;
  // When set, the time it gives instead of `seconds`, e.g. virtual time.
  std::function<double()> now;
  platform::CalendarDate date{2024, 3, 5};
};

class FakeLoginItem : public platform::LoginItem {
public:
  platform::LoginItemStatus status() override { return current; }
  std::optional<std::string> registerItem() override;
  std::optional<std::string> unregisterItem() override;
  std::optional<std::string> folder() override { return folderPath; }

  platform::LoginItemStatus current = platform::LoginItemStatus::notRegistered;
  // When set, register and unregister fail with this reason and change
  // nothing.
  std::optional<std::string> failure;
  std::optional<std::string> folderPath = "/home/tester/.config/autostart";
  std::vector<std::string> calls; // "register" / "unregister"
};

class FakeListeningSocket : public platform::ListeningSocket {
public:
  explicit FakeListeningSocket(std::uint16_t port) : port(port) {}
  const std::uint16_t port;
};

// Hands out sockets on free ports; a port in `taken` is held by someone else.
class FakeSockets : public platform::Sockets {
public:
  platform::ListenResult listenOnLoopback(std::uint16_t port) override;

  std::set<std::uint16_t> taken;
  // Every socket handed out, in order.
  std::vector<std::shared_ptr<FakeListeningSocket>> sockets;
};

// The services a test against real components puts in place of fakes;
// the ones left empty stay fakes.
struct PlatformSwaps {
  platform::MainQueue *mainQueue = nullptr;
  platform::BackgroundQueue *background = nullptr;
  platform::Processes *processes = nullptr;
  platform::Http *http = nullptr;
  platform::Files *files = nullptr;
  platform::ProcessInfo *processInfo = nullptr;
  platform::Log *log = nullptr;
  platform::Workspace *workspace = nullptr;
  platform::ReleaseImages *releaseImages = nullptr;
  platform::Pasteboard *pasteboard = nullptr;
  platform::Pictures *pictures = nullptr;
  platform::WallClock *wallClock = nullptr;
  platform::Keychain *keychain = nullptr;
};

// All fakes together, wired into one platform::Platform for the logic.
struct FakePlatform {
  FakePlatform() { http.files = &files; }
  FakePlatform(const FakePlatform &) = delete;
  FakePlatform &operator=(const FakePlatform &) = delete;

  VirtualClock clock;
  FakeMainQueue mainQueue{clock};
  FakeBackgroundQueue background{clock};
  FakeApplication application;
  FakeProcesses processes{clock};
  FakeHttp http{clock};
  FakeFiles files;
  FakeProcessInfo processInfo;
  FakeBundle bundle;
  FakeRandom random;
  FakeAlert alert;
  FakeLog log;
  FakeScreens screens;
  FakeUserDefaults userDefaults;
  FakePanelFactory panels;
  FakeEventMonitors eventMonitors;
  FakeCursors cursors;
  FakeWorkspace workspace;
  FakeAudioEngine audio;
  FakeHotKeys hotKeys;
  FakeStatusBar statusBar;
  FakeReleaseImages releaseImages{files};
  FakePasteboard pasteboard;
  FakePictures pictures;
  FakeWallClock wallClock;
  FakeKeychain keychain{clock};
  FakeLoginItem loginItem;
  FakeSockets sockets;

  platform::Platform platform = withSwaps({});

  // A platform of these fakes but for `swaps`.
  platform::Platform withSwaps(const PlatformSwaps &swaps);
};
