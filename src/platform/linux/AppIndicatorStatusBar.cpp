#include "platform/linux/AppIndicatorStatusBar.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace platform::linux_impl {

namespace {

constexpr const char *kIconName = "quorin-status";
constexpr const char *kItemKey = "quorin-menu-item";

// What an item is, as its widget was built, and what it runs. A new menu
// whose item has the same shape updates the widget in place; the exported
// menu then changes only the properties that differ, where a new widget
// would be a new entry for the desktop to build and for the export to keep.
struct ItemState {
  MenuItem::Kind kind;
  bool hasCheckMark;
  bool hasToolTip;
  std::string keyEquivalent;
  std::function<void()> action = {};
  // The mark to keep: GTK flips a check item's mark on every activation,
  // but the mark shows the application's state, which only a new menu
  // changes.
  std::optional<bool> checked = {};
  gulong handler = 0;
};

ItemState *stateOf(GtkWidget *widget) {
  return static_cast<ItemState *>(
      g_object_get_data(G_OBJECT(widget), kItemKey));
}

bool sameShape(const ItemState &state, const MenuItem &item) {
  return state.kind == item.kind &&
         state.hasCheckMark == item.checked.has_value() &&
         state.hasToolTip == item.toolTip.has_value() &&
         state.keyEquivalent == item.keyEquivalent;
}

void onActivate(GtkMenuItem *item, ItemState *state) {
  if (state->checked) {
    g_signal_handler_block(item, state->handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), *state->checked);
    g_signal_handler_unblock(item, state->handler);
  }
  // The action may change the menu, this item's action with it.
  if (state->action) {
    auto action = state->action;
    action();
  }
}

void updateMenu(GtkWidget *menu, const std::vector<MenuItem> &items,
                GtkAccelGroup *accelerators);

// Sets what may change without a new widget.
void update(GtkWidget *widget, ItemState &state, const MenuItem &item,
            GtkAccelGroup *accelerators) {
  if (item.title != gtk_menu_item_get_label(GTK_MENU_ITEM(widget)))
    gtk_menu_item_set_label(GTK_MENU_ITEM(widget), item.title.c_str());
  if (gtk_widget_get_sensitive(widget) != item.enabled)
    gtk_widget_set_sensitive(widget, item.enabled);
  state.checked = item.checked;
  if (item.checked && gtk_check_menu_item_get_active(
                          GTK_CHECK_MENU_ITEM(widget)) != *item.checked) {
    g_signal_handler_block(widget, state.handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *item.checked);
    g_signal_handler_unblock(widget, state.handler);
  }
  if (item.toolTip) {
    gchar *shown = gtk_widget_get_tooltip_text(widget);
    if (!shown || *item.toolTip != shown) {
      gtk_widget_set_tooltip_text(widget, item.toolTip->c_str());
      // The exported menu has no tool tips; it carries the accessible
      // name, where a shortened title keeps its full text.
      atk_object_set_name(gtk_widget_get_accessible(widget),
                          item.toolTip->c_str());
    }
    g_free(shown);
  }
  state.action = item.action;
  if (item.kind == MenuItem::Kind::submenu)
    updateMenu(gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)), item.items,
               accelerators);
}

GtkWidget *makeItem(const MenuItem &item, GtkAccelGroup *accelerators) {
  if (item.kind == MenuItem::Kind::separator)
    return gtk_separator_menu_item_new();
  GtkWidget *widget =
      item.checked ? gtk_check_menu_item_new_with_label(item.title.c_str())
                   : gtk_menu_item_new_with_label(item.title.c_str());
  auto *state = new ItemState{.kind = item.kind,
                              .hasCheckMark = item.checked.has_value(),
                              .hasToolTip = item.toolTip.has_value(),
                              .keyEquivalent = item.keyEquivalent};
  g_object_set_data_full(G_OBJECT(widget), kItemKey, state, [](gpointer data) {
    delete static_cast<ItemState *>(data);
  });
  if (item.keyEquivalent.size() == 1)
    gtk_widget_add_accelerator(widget, "activate", accelerators,
                               gdk_unicode_to_keyval(item.keyEquivalent[0]),
                               GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
  if (item.kind == MenuItem::Kind::submenu) {
    GtkWidget *submenu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(submenu), accelerators);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
  }
  state->handler =
      g_signal_connect(widget, "activate", G_CALLBACK(onActivate), state);
  update(widget, *state, item, accelerators);
  return widget;
}

// Takes a widget out of its menu; it is destroyed once idle, since the
// item being activated may be the one going.
void removeLater(GtkWidget *menu, GtkWidget *widget) {
  g_object_ref(widget);
  gtk_container_remove(GTK_CONTAINER(menu), widget);
  g_idle_add(
      [](gpointer widget) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(widget));
        g_object_unref(widget);
        return G_SOURCE_REMOVE;
      },
      widget);
}

// Makes `menu` show `items`, keeping each widget whose item has the same
// shape at the same place.
void updateMenu(GtkWidget *menu, const std::vector<MenuItem> &items,
                GtkAccelGroup *accelerators) {
  GList *children = gtk_container_get_children(GTK_CONTAINER(menu));
  GList *child = children;
  int position = 0;
  for (const auto &item : items) {
    GtkWidget *widget = child ? GTK_WIDGET(child->data) : nullptr;
    if (child)
      child = child->next;
    if (widget) {
      ItemState *state = stateOf(widget);
      bool kept = state ? sameShape(*state, item)
                        : item.kind == MenuItem::Kind::separator;
      if (kept) {
        if (state)
          update(widget, *state, item, accelerators);
        ++position;
        continue;
      }
      removeLater(menu, widget);
    }
    GtkWidget *fresh = makeItem(item, accelerators);
    gtk_menu_shell_insert(GTK_MENU_SHELL(menu), fresh, position++);
    gtk_widget_show_all(fresh);
  }
  for (; child; child = child->next)
    removeLater(menu, GTK_WIDGET(child->data));
  g_list_free(children);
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
    // An indicator without a menu is not shown. The one menu it is given
    // stays; new menus change its items.
    menu_ = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
    gtk_menu_set_accel_group(GTK_MENU(menu_), accelerators_);
    gtk_widget_show(menu_);
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }

  ~AppIndicatorItem() override {
    g_object_unref(indicator_);
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
    g_object_unref(accelerators_);
  }

  void setTitle(const std::string &title) override {
    app_indicator_set_label(indicator_, title.c_str(), title.c_str());
    app_indicator_set_title(indicator_, title.c_str());
  }

  void setMenu(std::vector<MenuItem> items) override {
    updateMenu(menu_, items, accelerators_);
  }

private:
  AppIndicator *indicator_;
  GtkAccelGroup *accelerators_;
  GtkWidget *menu_;
};

} // namespace

std::shared_ptr<StatusItem> AppIndicatorStatusBar::makeStatusItem() {
  if (!gtk_.ensure())
    return nullptr;
  return std::make_shared<AppIndicatorItem>(id_, iconFolder_);
}

} // namespace platform::linux_impl
