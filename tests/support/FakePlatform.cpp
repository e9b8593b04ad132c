#include "FakePlatform.h"

#include <cstdio>

void FakeApplication::run(platform::ApplicationLifecycle newLifecycle) {
  lifecycle = std::move(newLifecycle);
  if (lifecycle.didFinishLaunching)
    lifecycle.didFinishLaunching();
  if (whileRunning)
    whileRunning();
}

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

std::optional<std::string> SentRequest::header(const std::string &name) const {
  for (const auto &[key, value] : request.headers)
    if (key == name)
      return value;
  return std::nullopt;
}

void FakeHttp::send(platform::HttpRequest request,
                    std::function<void(platform::HttpResponse)> completion) {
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

bool FakeFiles::isFile(const std::string &path) {
  return contents.contains(path) || executables.contains(path);
}

bool FakeFiles::isExecutableFile(const std::string &path) {
  return executables.contains(path);
}

std::optional<std::string> FakeFiles::read(const std::string &path) {
  reads.push_back(path);
  if (auto it = contents.find(path); it != contents.end())
    return it->second;
  return std::nullopt;
}

std::optional<std::string> FakeBundle::infoString(const std::string &key) {
  if (auto it = info.find(key); it != info.end())
    return it->second;
  return std::nullopt;
}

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
  for (const auto &[key, value] : defaults)
    registered[key] = value;
}

std::optional<platform::DefaultsValue>
FakeUserDefaults::value(const std::string &key) {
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

std::shared_ptr<platform::WebView>
FakePanelFactory::makeWebView(platform::Panel &,
                              const platform::WebViewConfiguration &configuration,
                              platform::WebViewDelegate delegate) {
  auto webView = std::make_shared<FakeWebView>();
  webView->configuration = configuration;
  webView->delegate = std::move(delegate);
  webViews.push_back(webView);
  return webView;
}

std::shared_ptr<platform::HotKeyRegistration>
FakeHotKeys::registerHotKey(const platform::HotKey &key,
                            std::uint32_t identifier) {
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
  auto &ours = static_cast<Registration &>(registration);
  if (!ours.active)
    return;
  ours.active = false;
  unregistered.push_back(ours.identifier);
}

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
