/*
 * Implements the in-memory fakes behind FakePlatform. Each one records the calls it gets in public
 * members and answers from fields a test sets beforehand. Asynchronous answers such as HTTP
 * responses, downloads, keychain results and opened applications are scheduled on the shared
 * virtual clock, so they arrive only when a test advances it. FakeFiles keeps a flat map from
 * absolute path to node and treats a subtree as every key at or below a path. It resolves links in
 * some queries and not in others, and it calls afterChange after changes made through its own
 * mutating methods, though not after the add* helpers or release-image extraction. withSwaps
 * builds a Platform from these fakes, letting a test substitute some of them.
 */
#include "FakePlatform.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <type_traits>

// The lifecycle is stored before didFinishLaunching runs, so terminate() called from inside
// launching already finds willTerminate.
void FakeApplication::run(platform::ApplicationLifecycle newLifecycle) {
  lifecycle = std::move(newLifecycle);
  if (lifecycle.didFinishLaunching)
    lifecycle.didFinishLaunching();
  if (whileRunning)
    whileRunning();
}

// Every request is counted, but willTerminate runs only the first time.
void FakeApplication::terminate() {
  ++terminateRequests;
  if (terminated)
    return;
  if (lifecycle.willTerminate)
    lifecycle.willTerminate();
  terminated = true;
}

platform::SpawnResult
FakeProcesses::spawn(const platform::ProcessLaunch &launch) {
  // The launch is recorded even when it fails. failNextSpawn applies to one spawn only and is then
  // cleared.
  launches.push_back(launch);
  if (failNextSpawn) {
    std::string error = std::move(*failNextSpawn);
    failNextSpawn.reset();
    return {nullptr, error};
  }
  auto child = std::make_shared<FakeChildProcess>();
  children.push_back(child);
  return {child, ""};
}

platform::ListenResult FakeSockets::listenOnLoopback(std::uint16_t port) {
  if (taken.contains(port))
    return {nullptr, "Address already in use"};
  auto socket = std::make_shared<FakeListeningSocket>(port);
  sockets.push_back(socket);
  return {socket, ""};
}

std::optional<std::string> SentRequest::header(const std::string &name) const {
  for (const auto &[key, value] : request.headers)
    if (key == name)
      return value;
  return std::nullopt;
}

void FakeHttp::send(platform::HttpRequest request,
                    std::function<void(platform::HttpResponse)> completion) {
  // The request is stamped with the virtual time it was sent. The responder is consulted only when
  // the delay has passed, so a test can change it in between.
  requests.push_back({request, clock.now()});
  clock.schedule(delay, [this, request = std::move(request),
                         completion = std::move(completion)] {
    completion(responder(request));
  });
}

platform::HttpResponse FakeHttp::refused(const platform::HttpRequest &) {
  return {std::nullopt, "", "Could not connect to the server."};
}

FakeHttp::Responder FakeHttp::status(long status) {
  return [status](const platform::HttpRequest &) {
    return platform::HttpResponse{status, "", ""};
  };
}

std::optional<std::string> FakePasteboard::data(platform::PasteboardType type) {
  if (auto it = bytes.find(type); it != bytes.end())
    return it->second;
  return std::nullopt;
}

std::optional<std::string> FakeBundle::infoString(const std::string &key) {
  if (auto it = info.find(key); it != info.end())
    return it->second;
  return std::nullopt;
}

// Fills with a counting byte sequence that continues across calls and wraps at 256, so successive
// fills never repeat at once.
bool FakeRandom::fill(std::uint8_t *bytes, std::size_t count) {
  if (failing)
    return false;
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = nextByte++;
  return true;
}

std::string FakeRandom::uuidString() {
  std::uint32_t n = ++uuidsMade;
  // Spread the counter over the first group so the UUIDs do not look alike;
  // the version nibble is 4 and the variant nibble is A.
  char text[37];
  // 36 characters plus the terminator fit text exactly. For example, the first call (n = 1) gives
  // a string ending in -0001-4001-A000-000000000001.
  std::snprintf(text, sizeof text, "%08X-%04X-4%03X-A%03X-%012X",
                unsigned(n * 2654435761u), unsigned(n & 0xFFFF),
                unsigned(n & 0xFFF), unsigned((n >> 12) & 0xFFF), unsigned(n));
  return text;
}

void FakeAlert::runModal(const platform::AlertContent &content) {
  shown.push_back(content);
  if (onRunModal)
    onRunModal(content);
}

void FakeScreens::fireChange() {
  // A handler may add observers; only the current ones hear this change.
  auto current = handlers;
  for (auto &handler : current)
    handler();
}

void FakeUserDefaults::registerDefaults(
    const std::map<std::string, platform::DefaultsValue> &defaults) {
  // A later registration of a key replaces an earlier one.
  for (const auto &[key, value] : defaults)
    registered[key] = value;
}

std::optional<platform::DefaultsValue>
FakeUserDefaults::value(const std::string &key) {
  // A stored value wins over a registered default. A key found in neither gives nullopt.
  if (auto it = stored.find(key); it != stored.end())
    return it->second;
  if (auto it = registered.find(key); it != registered.end())
    return it->second;
  return std::nullopt;
}

std::shared_ptr<platform::Panel>
FakePanelFactory::makePanel(const platform::Rect &frame) {
  auto panel = std::make_shared<FakePanel>();
  panel->currentFrame = frame;
  panels.push_back(panel);
  return panel;
}

std::shared_ptr<platform::WebView> FakePanelFactory::makeWebView(
    platform::Panel &, const platform::WebViewConfiguration &configuration,
    platform::WebViewDelegate delegate) {
  // makeView lets a test supply its own FakeWebView. The panel argument is not used.
  auto webView = makeView ? makeView() : std::make_shared<FakeWebView>();
  webView->configuration = configuration;
  webView->delegate = std::move(delegate);
  webViews.push_back(webView);
  return webView;
}

std::shared_ptr<platform::HotKeyRegistration>
FakeHotKeys::registerHotKey(const platform::HotKey &key,
                            std::uint32_t identifier) {
  // A key listed in heldElsewhere refuses registration with nullptr, and nothing is recorded.
  for (const auto &held : heldElsewhere)
    if (held == key)
      return nullptr;
  auto registration = std::make_shared<Registration>();
  registration->key = key;
  registration->identifier = identifier;
  registrations.push_back(registration);
  return registration;
}

void FakeHotKeys::unregisterHotKey(platform::HotKeyRegistration &registration) {
  // Only Registration objects made by registerHotKey reach here. A second unregister of the same
  // registration changes nothing and records nothing.
  auto &ours = static_cast<Registration &>(registration);
  if (!ours.active)
    return;
  ours.active = false;
  unregistered.push_back(ours.identifier);
}

void FakeHotKeys::bindDesktopShortcuts(
    std::vector<platform::DesktopShortcut> shortcuts,
    std::function<void(const std::optional<platform::DesktopTriggers> &)>
        bound) {
  // Without a desktop service the answer comes at once as nullopt. Otherwise the shortcuts are
  // kept and the answer waits until the test calls desktopBound.
  if (!desktopService) {
    bound(std::nullopt);
    return;
  }
  desktopShortcuts = std::move(shortcuts);
  desktopBound = [this, bound](const auto &triggers) {
    // A nullopt answer leaves no triggers, so activateDesktopShortcut then finds none.
    desktopTriggers = triggers.value_or(platform::DesktopTriggers{});
    bound(triggers);
  };
}

// A shortcut fires only if its identifier is among the triggers the desktop granted when binding.
bool FakeHotKeys::activateDesktopShortcut(const std::string &id) {
  for (const auto &shortcut : desktopShortcuts)
    if (shortcut.id == id && desktopTriggers.contains(shortcut.identifier)) {
      if (handler)
        handler(shortcut.identifier);
      return true;
    }
  return false;
}

// The first active registration for the key gets the press. An unregistered key reports false, as
// if nothing had heard it.
bool FakeHotKeys::press(const platform::HotKey &key) {
  for (const auto &registration : registrations)
    if (registration->active && registration->key == key) {
      if (handler)
        handler(registration->identifier);
      return true;
    }
  return false;
}

std::vector<std::uint32_t> FakeHotKeys::activeIdentifiers() const {
  std::vector<std::uint32_t> ids;
  for (const auto &registration : registrations)
    if (registration->active)
      ids.push_back(registration->identifier);
  return ids;
}

// Walks the menu one title per level, skipping separators. For example, {"Settings", "Start at
// Login"} finds the item titled Settings and then searches its submenu. An item that is not a
// submenu ends the descent, so any further title fails. An empty path finds nothing.
const platform::MenuItem *
FakeStatusItem::find(const std::vector<std::string> &path) const {
  const std::vector<platform::MenuItem> *level = &menu;
  const platform::MenuItem *found = nullptr;
  for (const auto &title : path) {
    if (!level)
      return nullptr;
    found = nullptr;
    for (const auto &item : *level)
      if (item.kind != platform::MenuItem::Kind::separator &&
          item.title == title) {
        found = &item;
        break;
      }
    if (!found)
      return nullptr;
    level = found->kind == platform::MenuItem::Kind::submenu ? &found->items
                                                             : nullptr;
  }
  return found;
}

bool FakeStatusItem::choose(const std::vector<std::string> &path) {
  const platform::MenuItem *item = find(path);
  if (!item || !item->enabled || !item->action)
    return false;
  // The action may replace the menu; run a copy.
  auto action = item->action;
  action();
  return true;
}

std::shared_ptr<platform::DownloadTask>
FakeHttp::download(platform::HttpRequest request,
                   std::function<void(platform::DownloadResult)> completion) {
  downloadRequests.push_back({request, clock.now()});
  auto task = std::make_shared<FakeDownloadTask>();
  downloads.push_back(task);
  clock.schedule(
      downloadDelay,
      [this, task, request = std::move(request),
       completion = std::move(completion)] {
        FakeDownload answer = downloadResponder(request);
        platform::DownloadResult result{answer.status, std::nullopt,
                                        answer.error};
        // The cap is maxBodyBytes, or no limit when unset. A negative expected size means the size
        // was not announced.
        std::size_t cap = request.maxBodyBytes.value_or(SIZE_MAX);
        bool announcedTooLarge =
            answer.expected >= 0 && std::uint64_t(answer.expected) > cap;
        // noSpace wins over every other outcome and keeps no file.
        if (answer.noSpace) {
          result.noSpace = true;
          result.error = "Failed writing received data to disk/application";
        } else if (answer.error.empty() &&
                   (announcedTooLarge || answer.body.size() > cap)) {
          // As the real transfer: it stops at the cap and keeps nothing.
          task->expected = answer.expected;
          // For example, with a cap of 10, an announced size of 20 stops before any byte (received
          // 0), while an unannounced body of 15 bytes stops at 10.
          task->received = announcedTooLarge ? 0 : std::int64_t(cap);
          result.bodyTooLarge = true;
          result.error = "the body is larger than expected";
        } else if (answer.error.empty()) {
          task->expected = answer.expected;
          task->received = std::int64_t(answer.body.size());
          // The file name uses the number of download requests at the moment of delivery.
          std::string path = files->temporary + "/download-" +
                             std::to_string(downloadRequests.size()) + ".tmp";
          files->addFile(path, answer.body, 0600);
          result.file = path;
        }
        completion(result);
        // The file is deleted right after completion returns, so the completion has to read or
        // move it before then; if it was moved, removeItem finds nothing and still succeeds.
        if (result.file)
          files->removeItem(*result.file);
      },
      /*background=*/true);
  return task;
}

namespace {

// The parent of "/a" is "/", and so is the parent of a path with no slash at all.
std::string parentOf(const std::string &path) {
  auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Compares whole components, so "/ab" is not below "/a".
bool isAtOrBelow(const std::string &path, const std::string &top) {
  return path == top || path.starts_with(top + "/");
}

class FakeFileReader : public platform::FileReader {
public:
  explicit FakeFileReader(std::string contents)
      : contents(std::move(contents)) {}
  std::optional<std::size_t> read(std::uint8_t *buffer,
                                  std::size_t count) override {
    // offset never passes the size, so at the end n is 0 and the read reports zero bytes.
    std::size_t n = std::min(count, contents.size() - offset);
    std::copy_n(contents.data() + offset, n, buffer);
    offset += n;
    return n;
  }

private:
  std::string contents;
  std::size_t offset = 0;
};

} // namespace

// Follows at most 8 links and gives nullptr after that, as for a loop. A relative target is taken
// from the link's own folder. Trailing slashes are trimmed before each lookup, and "/" always
// resolves to a fixed folder node.
const FakeFileNode *FakeFiles::resolve(std::string path) const {
  static const FakeFileNode root{FakeFileNode::Kind::folder, "", 0755};
  for (int links = 0; links < 8; ++links) {
    while (path.size() > 1 && path.back() == '/')
      path.pop_back();
    if (path == "/")
      return &root;
    auto it = nodes.find(path);
    if (it == nodes.end())
      return nullptr;
    if (it->second.kind != FakeFileNode::Kind::link)
      return &it->second;
    const std::string &target = it->second.contents;
    path = target.starts_with('/') ? target : parentOf(path) + "/" + target;
  }
  return nullptr;
}

// Looks up the path itself without following links, so a link to a folder is not a folder here.
bool FakeFiles::isFolder(const std::string &path) const {
  if (path == "/")
    return true;
  auto it = nodes.find(path);
  return it != nodes.end() && it->second.kind == FakeFileNode::Kind::folder;
}

bool FakeFiles::canChangeIn(const std::string &folder) const {
  return isFolder(folder) && !lockedFolders.contains(folder);
}

void FakeFiles::changed() {
  if (afterChange)
    afterChange();
}

bool FakeFiles::isFile(const std::string &path) {
  const FakeFileNode *node = resolve(path);
  return node && node->kind == FakeFileNode::Kind::file;
}

// Any of the three execute bits counts.
bool FakeFiles::isExecutableFile(const std::string &path) {
  const FakeFileNode *node = resolve(path);
  return node && node->kind == FakeFileNode::Kind::file &&
         (node->mode & 0111) != 0;
}

std::optional<std::string> FakeFiles::read(const std::string &path) {
  reads.push_back(path);
  return contentsOf(path);
}

std::optional<std::string>
FakeFiles::contentsOf(const std::string &path) const {
  const FakeFileNode *node = resolve(path);
  if (!node || node->kind != FakeFileNode::Kind::file)
    return std::nullopt;
  return node->contents;
}

// resolve never returns a link, so everything that is not a folder reports as a file.
platform::ItemKind FakeFiles::itemKind(const std::string &path) {
  const FakeFileNode *node = resolve(path);
  if (!node)
    return platform::ItemKind::Missing;
  return node->kind == FakeFileNode::Kind::folder ? platform::ItemKind::Folder
                                                  : platform::ItemKind::File;
}

// Checks the path itself, so a dangling link still exists.
bool FakeFiles::exists(const std::string &path) {
  return path == "/" || nodes.contains(path);
}

// noAttributes hides the size of an existing file. An entry in sizes overrides the length of its
// contents.
std::optional<std::uint64_t> FakeFiles::fileSize(const std::string &path) {
  const FakeFileNode *node = resolve(path);
  if (!node || node->kind != FakeFileNode::Kind::file ||
      noAttributes.contains(path))
    return std::nullopt;
  if (auto it = sizes.find(path); it != sizes.end())
    return it->second;
  return node->contents.size();
}

// Creates missing parents first by recursion up to "/". A file or link in the way, a path in
// unmakeableFolders, or a locked parent fails. New folders get mode 0700.
bool FakeFiles::makeFolders(const std::string &path) {
  if (isFolder(path))
    return true;
  if (exists(path) || unmakeableFolders.contains(path))
    return false;
  std::string parent = parentOf(path);
  if (!makeFolders(parent) || !canChangeIn(parent))
    return false;
  nodes[path] = {FakeFileNode::Kind::folder, "", 0700};
  changed();
  return true;
}

bool FakeFiles::createFolders(const std::string &path) {
  createdFolders.push_back(path);
  return makeFolders(path);
}

platform::FileWrite FakeFiles::copyFile(const std::string &from,
                                        const std::string &to,
                                        std::uint64_t maxBytes) {
  copies.emplace_back(from, to);
  auto bytes = contentsOf(from);
  if (!bytes || unreadable.contains(from))
    return platform::FileWrite::failed;
  auto held = heldSizes.find(from);
  // heldSizes lets a small stored file stand in for a larger one when compared against the cap.
  if ((held == heldSizes.end() ? bytes->size() : held->second) > maxBytes)
    return platform::FileWrite::tooLarge;
  return createFile(to, *bytes);
}

platform::FileWrite FakeFiles::createFile(const std::string &path,
                                          const std::string &bytes) {
  std::string folder = parentOf(path);
  // An existing item or a missing or locked folder is checked before fullFolders, so failed wins
  // over noSpace. New files get mode 0600.
  if (exists(path) || !canChangeIn(folder))
    return platform::FileWrite::failed;
  if (fullFolders.contains(folder))
    return platform::FileWrite::noSpace;
  nodes[path] = {FakeFileNode::Kind::file, bytes, 0600};
  changed();
  return platform::FileWrite::done;
}

// Rekeys every node at or below from by swapping the prefix. For example, moving "/a" to "/b"
// turns "/a/x" into "/b/x" and leaves "/ab" alone.
void FakeFiles::moveTree(const std::string &from, const std::string &to) {
  std::map<std::string, FakeFileNode> moved;
  for (auto it = nodes.begin(); it != nodes.end();) {
    if (isAtOrBelow(it->first, from)) {
      moved[to + it->first.substr(from.size())] = std::move(it->second);
      it = nodes.erase(it);
    } else {
      ++it;
    }
  }
  nodes.merge(moved);
}

bool FakeFiles::moveItem(const std::string &from, const std::string &to) {
  // Moving an item into its own subtree is refused, as are moves out of or into locked folders and
  // pairs listed in failingMoves.
  if (!nodes.contains(from) || exists(to) || isAtOrBelow(to, from) ||
      !canChangeIn(parentOf(from)) || !canChangeIn(parentOf(to)) ||
      failingMoves.contains({from, to}))
    return false;
  moveTree(from, to);
  changed();
  return true;
}

platform::Exchange FakeFiles::exchangeItems(const std::string &a,
                                            const std::string &b) {
  if (!exchangeSupported)
    return platform::Exchange::unsupported;
  if (!nodes.contains(a) || !nodes.contains(b) || isAtOrBelow(a, b) ||
      isAtOrBelow(b, a) || !canChangeIn(parentOf(a)) ||
      !canChangeIn(parentOf(b)) || failingMoves.contains({a, b}))
    return platform::Exchange::failed;
  // a's tree is parked under a separate key while b moves into a's place, and then it moves on to
  // b.
  const std::string aside = "\x01exchange";
  moveTree(a, aside);
  moveTree(b, a);
  moveTree(aside, b);
  changed();
  return platform::Exchange::done;
}

bool FakeFiles::removeItem(const std::string &path) {
  // A missing item counts as removed. Otherwise the whole subtree goes, and only if the parent
  // folder may change.
  if (!nodes.contains(path))
    return true;
  if (!canChangeIn(parentOf(path)))
    return false;
  std::erase_if(
      nodes, [&](const auto &entry) { return isAtOrBelow(entry.first, path); });
  changed();
  return true;
}

std::unique_ptr<platform::FileReader>
FakeFiles::openForReading(const std::string &path) {
  auto bytes = contentsOf(path);
  if (!bytes)
    return nullptr;
  return std::make_unique<FakeFileReader>(*bytes);
}

std::optional<std::map<std::string, std::string>>
FakeFiles::propertyList(const std::string &path) {
  auto bytes = contentsOf(path);
  if (!bytes)
    return std::nullopt;
  // Parsing without exceptions turns bad text into a discarded value, which fails the object
  // check. Only string values are kept.
  auto json = nlohmann::json::parse(*bytes, nullptr, false);
  if (!json.is_object())
    return std::nullopt;
  std::map<std::string, std::string> values;
  for (const auto &[key, value] : json.items())
    if (value.is_string())
      values[key] = value.get<std::string>();
  return values;
}

// Parents are added first, with addFolder's default mode. An existing folder keeps its mode.
void FakeFiles::addFolder(const std::string &path, unsigned mode) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  if (folder == "/" || isFolder(folder))
    return;
  addFolder(parentOf(folder));
  nodes[folder] = {FakeFileNode::Kind::folder, "", mode};
}

void FakeFiles::addLink(const std::string &path, const std::string &target) {
  addFolder(parentOf(path));
  nodes[path] = {FakeFileNode::Kind::link, target, 0777};
}

std::optional<platform::ItemInfo> FakeFiles::itemInfo(const std::string &path) {
  using Type = platform::ItemInfo::Type;
  if (path == "/")
    return platform::ItemInfo{Type::folder, 0755};
  auto it = nodes.find(path);
  if (it == nodes.end())
    return std::nullopt;
  switch (it->second.kind) {
  case FakeFileNode::Kind::file:
    return platform::ItemInfo{Type::file, it->second.mode};
  case FakeFileNode::Kind::folder:
    return platform::ItemInfo{Type::folder, it->second.mode};
  case FakeFileNode::Kind::link:
    return platform::ItemInfo{Type::link, it->second.mode};
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>>
FakeFiles::folderEntries(const std::string &path) {
  if (!isFolder(path))
    return std::nullopt;
  // Only direct children qualify. For example, under "/a" the key "/a/b" gives "b", while "/a/b/c"
  // is skipped. Names come out in the map's sorted order.
  std::string prefix = path == "/" ? "/" : path + "/";
  std::vector<std::string> names;
  for (const auto &[each, node] : nodes)
    if (each.starts_with(prefix) &&
        each.find('/', prefix.size()) == std::string::npos)
      names.push_back(each.substr(prefix.size()));
  return names;
}

std::optional<std::string> FakeFiles::linkTarget(const std::string &path) {
  auto it = nodes.find(path);
  if (it == nodes.end() || it->second.kind != FakeFileNode::Kind::link)
    return std::nullopt;
  return it->second.contents;
}

bool FakeFiles::writeFile(const std::string &path, const std::string &bytes) {
  auto it = nodes.find(path);
  // An existing non-file fails. A new path needs a folder that may change, while an existing file
  // is overwritten even in a locked folder. New files get mode 0644.
  if (it != nodes.end() ? it->second.kind != FakeFileNode::Kind::file
                        : !canChangeIn(parentOf(path)))
    return false;
  if (it == nodes.end())
    nodes[path] = {FakeFileNode::Kind::file, bytes, 0644};
  else
    it->second.contents = bytes;
  changed();
  return true;
}

void FakeFiles::addFile(const std::string &path, const std::string &contents,
                        unsigned mode) {
  addFolder(parentOf(path));
  nodes[path] = {FakeFileNode::Kind::file, contents, mode};
}

bool FakeFiles::copyTree(const std::string &from, const std::string &to) {
  if (!nodes.contains(from) || exists(to) || !canChangeIn(parentOf(to)))
    return false;
  // treeAt names the top "." and the rest relative to it, so each node lands at to or below it.
  for (const auto &[path, node] : treeAt(from))
    nodes[path == "." ? to : to + "/" + path] = node;
  changed();
  return true;
}

std::vector<std::string> FakeFiles::pathsUnder(const std::string &path) const {
  std::vector<std::string> found;
  for (const auto &[each, node] : nodes)
    if (isAtOrBelow(each, path))
      found.push_back(each);
  return found;
}

std::map<std::string, FakeFileNode>
FakeFiles::treeAt(const std::string &path) const {
  std::map<std::string, FakeFileNode> tree;
  for (const auto &[each, node] : nodes)
    if (isAtOrBelow(each, path))
      tree[each == path ? "." : each.substr(path.size() + 1)] = node;
  return tree;
}

std::optional<std::string>
FakeReleaseImages::extract(const std::string &image, const std::string &folder,
                           platform::ExtractionGuard &guard) {
  ++extractions;
  // The image file's contents select the entry list in images.
  auto file = files.nodes.find(image);
  auto found = file == files.nodes.end() ? images.end()
                                         : images.find(file->second.contents);
  if (found == images.end() || !files.exists(folder))
    return "not a release image";
  for (const auto &[entry, contents] : found->second) {
    auto verdict = guard.admit(entry);
    if (auto *refusal = std::get_if<platform::EntryRefusal>(&verdict)) {
      // A refused entry empties the target folder but keeps the folder itself, and the reason is
      // returned.
      for (const auto &path : files.pathsUnder(folder))
        if (path != folder)
          files.nodes.erase(path);
      return refusal->reason;
    }
    const std::string &path = std::get<platform::EntryPlace>(verdict).path;
    // An empty place tells the extraction to skip this entry.
    if (path.empty())
      continue;
    using Type = platform::ImageEntry::Type;
    auto kind = entry.type == Type::folder ? FakeFileNode::Kind::folder
                : entry.type == Type::link ? FakeFileNode::Kind::link
                                           : FakeFileNode::Kind::file;
    files.nodes[folder + "/" + path] = {
        kind, entry.type == Type::link ? entry.linkTarget : contents,
        entry.mode};
  }
  return std::nullopt;
}

std::vector<FakeImageEntry>
FakeReleaseImages::imageOf(const std::string &folder,
                           const std::string &topName) const {
  using Type = platform::ImageEntry::Type;
  std::vector<FakeImageEntry> entries;
  for (const auto &[path, node] : files.treeAt(folder)) {
    // Names are given under topName, so the result can feed extract for the same tree.
    std::string name = path == "." ? topName : topName + "/" + path;
    Type type = node.kind == FakeFileNode::Kind::folder ? Type::folder
                : node.kind == FakeFileNode::Kind::link ? Type::link
                                                        : Type::file;
    bool file = type == Type::file;
    entries.push_back(
        {{name, type, node.mode, file ? std::int64_t(node.contents.size()) : 0,
          type == Type::link ? node.contents : ""},
         file ? node.contents : ""});
  }
  return entries;
}

std::optional<std::string>
FakeProcesses::startDetached(const platform::ProcessLaunch &launch) {
  detached.push_back(launch);
  return detachedFailure;
}

void FakeProcesses::openApplication(
    const std::string &bundlePath, const std::vector<std::string> &arguments,
    std::function<void(std::optional<std::string>)> completion) {
  opened.emplace_back(bundlePath, arguments);
  clock.schedule(
      openDelay,
      [completion = std::move(completion), failure = openFailure] {
        completion(failure);
      },
      /*background=*/true);
}

// While a prompt is up, calls queue up and run in order when endPrompt is called.
void FakeKeychain::run(std::function<void()> call) {
  if (prompting)
    waiting_.push_back(std::move(call));
  else
    call();
}

void FakeKeychain::endPrompt(bool unlock) {
  prompting = false;
  locked = !unlock;
  // The queue is swapped out before replay. Since prompting is already false, calls made during
  // the replay run at once.
  for (auto &call : std::exchange(waiting_, {}))
    call();
}

void FakeKeychain::copySecret(
    const platform::KeychainItem &item,
    std::function<void(platform::KeychainRead)> completion) {
  calls.push_back("copy");
  run([this, item, completion = std::move(completion)] {
    platform::KeychainRead read{.failed = locked, .secret = std::nullopt};
    if (auto it = items.find({item.service, item.account});
        !locked && it != items.end())
      read.secret = it->second.secret;
    // A zero delay still defers the answer until the clock runs, so completion never runs inside
    // copySecret.
    clock.schedule(0, [completion, read] { completion(read); });
  });
}

void FakeKeychain::storeSecret(const platform::KeychainItem &item,
                               const std::string &secret,
                               const std::string &label,
                               std::function<void(bool)> completion) {
  calls.push_back("store");
  run([this, item, secret, label, completion = std::move(completion)] {
    if (!locked) {
      // Updating an existing item replaces its secret and keeps its first label.
      auto [it, created] = items.try_emplace({item.service, item.account},
                                             Stored{secret, label});
      if (!created)
        it->second.secret = secret;
    }
    clock.schedule(0, [completion, stored = !locked] { completion(stored); });
  });
}

void FakeKeychain::deleteItems(const platform::KeychainItem &item,
                               std::function<void(bool)> completion) {
  calls.push_back("delete");
  run([this, item, completion = std::move(completion)] {
    if (!locked)
      items.erase({item.service, item.account});
    // Without a lock, deletion reports success even when there was nothing to delete.
    clock.schedule(0, [completion, removed = !locked] { completion(removed); });
  });
}

std::optional<std::string> FakeLoginItem::registerItem() {
  calls.push_back("register");
  // With failure set, both registering and unregistering return it and leave current unchanged.
  if (failure)
    return failure;
  current = platform::LoginItemStatus::enabled;
  return std::nullopt;
}

std::optional<std::string> FakeLoginItem::unregisterItem() {
  calls.push_back("unregister");
  if (failure)
    return failure;
  current = platform::LoginItemStatus::notRegistered;
  return std::nullopt;
}

platform::Platform FakePlatform::withSwaps(const PlatformSwaps &swaps) {
  // Each swappable member uses the test's replacement when given and the fake otherwise. Fields
  // assigned without either cannot be swapped.
  auto either = [](auto *swapped,
                   auto &fake) -> std::remove_pointer_t<decltype(swapped)> & {
    if (swapped)
      return *swapped;
    return fake;
  };
  return {.application = application,
          .mainQueue = either(swaps.mainQueue, mainQueue),
          .background = either(swaps.background, background),
          .processes = either(swaps.processes, processes),
          .http = either(swaps.http, http),
          .files = either(swaps.files, files),
          .processInfo = either(swaps.processInfo, processInfo),
          .bundle = bundle,
          .random = random,
          .alert = alert,
          .log = either(swaps.log, log),
          .screens = screens,
          .userDefaults = userDefaults,
          .panels = panels,
          .eventMonitors = eventMonitors,
          .cursors = cursors,
          .workspace = either(swaps.workspace, workspace),
          .audio = audio,
          .hotKeys = hotKeys,
          .statusBar = statusBar,
          .releaseImages = either(swaps.releaseImages, releaseImages),
          .pasteboard = either(swaps.pasteboard, pasteboard),
          .pictures = either(swaps.pictures, pictures),
          .wallClock = either(swaps.wallClock, wallClock),
          .keychain = either(swaps.keychain, keychain),
          .loginItem = loginItem,
          .sockets = sockets};
}
