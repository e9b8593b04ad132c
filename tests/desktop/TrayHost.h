#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

// One entry of an exported menu, as com.canonical.dbusmenu describes it.
struct MenuNode {
  int id = 0;
  // Each property as text: strings as they are, anything else in GVariant
  // text form ("false", "1", "[['Control', 'o']]").
  std::map<std::string, std::string> properties;
  std::vector<MenuNode> children;

  // A property, or `fallback` when the item does not set it.
  std::string property(const std::string &name,
                       const std::string &fallback = "") const;
  // The first item in this subtree whose label is `label`.
  const MenuNode *find(const std::string &label) const;
};

// A desktop's status area as tests see it: a StatusNotifierWatcher of its
// own on the session bus, and a host that reads the registered item's
// properties and menu over D-Bus and clicks its items. Calls run the
// default GLib main context while they wait, so the item may live in the
// same process.
class TrayHost {
public:
  ~TrayHost();
  // Connects to the session bus and takes the watcher's name.
  bool start(std::string &error);
  // Waits until an item has registered.
  bool waitForItem(double seconds = 10);
  // A text property of the item's org.kde.StatusNotifierItem interface.
  std::optional<std::string> itemProperty(const std::string &name);
  // The item's whole menu.
  std::optional<MenuNode> layout();
  // Sends the "clicked" event for the item `id`.
  bool click(int id);

private:
  GVariant *call(const std::string &destination, const std::string &path,
                 const char *interface, const char *method,
                 GVariant *parameters);
  friend struct WatcherCalls;

  GDBusConnection *connection_ = nullptr;
  unsigned registration_ = 0;
  unsigned owner_ = 0;
  bool ownsName_ = false;
  // Unique bus name and object path of the registered item.
  std::string itemService_;
  std::string itemPath_;
};
