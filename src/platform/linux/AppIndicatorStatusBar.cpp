#include "platform/linux/AppIndicatorStatusBar.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace platform::linux_impl {

namespace {

constexpr const char *kIconName = "quorin-status";

// What an item runs, and the check mark it must keep: GTK flips a check
// item's mark on every activation, but the mark shows the application's
// state, which only a new menu changes.
struct ItemAction {
  std::function<void()> action;
  std::optional<bool> checked;
  gulong handler = 0;
};

void onActivate(GtkMenuItem *item, ItemAction *data) {
  if (data->checked) {
    g_signal_handler_block(item, data->handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), *data->checked);
    g_signal_handler_unblock(item, data->handler);
  }
  // The action may replace the menu; the old one goes only once idle.
  if (data->action) {
    auto action = data->action;
    action();
  }
}

GtkWidget *makeMenu(const std::vector<MenuItem> &items,
                    GtkAccelGroup *accelerators);

GtkWidget *makeItem(const MenuItem &item, GtkAccelGroup *accelerators) {
  if (item.kind == MenuItem::Kind::separator)
    return gtk_separator_menu_item_new();
  GtkWidget *widget =
      item.checked ? gtk_check_menu_item_new_with_label(item.title.c_str())
                   : gtk_menu_item_new_with_label(item.title.c_str());
  if (item.checked)
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *item.checked);
  gtk_widget_set_sensitive(widget, item.enabled);
  if (item.toolTip) {
    gtk_widget_set_tooltip_text(widget, item.toolTip->c_str());
    // The exported menu has no tool tips; it carries the accessible name,
    // where a shortened title keeps its full text.
    atk_object_set_name(gtk_widget_get_accessible(widget),
                        item.toolTip->c_str());
  }
  if (item.keyEquivalent.size() == 1)
    gtk_widget_add_accelerator(widget, "activate", accelerators,
                               gdk_unicode_to_keyval(item.keyEquivalent[0]),
                               GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
  if (item.kind == MenuItem::Kind::submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget),
                              makeMenu(item.items, accelerators));
  } else if (item.action) {
    auto *data = new ItemAction{item.action, item.checked};
    data->handler = g_signal_connect_data(
        widget, "activate", G_CALLBACK(onActivate), data,
        [](gpointer data, GClosure *) {
          delete static_cast<ItemAction *>(data);
        },
        GConnectFlags(0));
  }
  return widget;
}

GtkWidget *makeMenu(const std::vector<MenuItem> &items,
                    GtkAccelGroup *accelerators) {
  GtkWidget *menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
  for (const auto &item : items)
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), makeItem(item, accelerators));
  gtk_widget_show_all(menu);
  return menu;
}

class AppIndicatorItem : public StatusItem {
public:
  AppIndicatorItem(const std::string &id,
                   const std::optional<std::string> &iconFolder)
      : accelerators_(gtk_accel_group_new()) {
    indicator_ =
        iconFolder
            ? app_indicator_new_with_path(
                  id.c_str(), kIconName,
                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                  iconFolder->c_str())
            : app_indicator_new(id.c_str(), kIconName,
                                APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    // An indicator without a menu is not shown.
    setMenu({});
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }

  ~AppIndicatorItem() override {
    g_object_unref(indicator_);
    if (menu_)
      release(menu_);
    g_object_unref(accelerators_);
  }

  void setTitle(const std::string &title) override {
    app_indicator_set_label(indicator_, title.c_str(), title.c_str());
    app_indicator_set_title(indicator_, title.c_str());
  }

  void setMenu(std::vector<MenuItem> items) override {
    GtkWidget *old = menu_;
    menu_ = GTK_WIDGET(g_object_ref_sink(makeMenu(items, accelerators_)));
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    if (old)
      // The item being activated may be in it.
      g_idle_add(
          [](gpointer menu) -> gboolean {
            release(GTK_WIDGET(menu));
            return G_SOURCE_REMOVE;
          },
          old);
  }

private:
  // Drops this item's reference to a menu it made.
  static void release(GtkWidget *menu) {
    gtk_widget_destroy(menu);
    g_object_unref(menu);
  }

  AppIndicator *indicator_;
  GtkAccelGroup *accelerators_;
  GtkWidget *menu_ = nullptr;
};

} // namespace

std::shared_ptr<StatusItem> AppIndicatorStatusBar::makeStatusItem() {
  if (!gtk_.ensure())
    return nullptr;
  return std::make_shared<AppIndicatorItem>(id_, iconFolder_);
}

} // namespace platform::linux_impl
