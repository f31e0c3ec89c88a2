/*
 * Turns a menu of the model into a tree of GTK widgets, either a bar or a popup. Both builders
 * start the same recursion at depth 1: fill makes a widget for each item, and an item with a
 * submenu fills that in turn. Activating an item leads back through a small record, owned by the
 * signal connection, to the callback in the build options. Widgets do not follow later changes to
 * the model, so the caller has to build again.
 */
#include "plugins/menu/gtk_menu.hpp"

namespace shell::plugins::menu {
namespace {

// Holds the item weakly, so a menu on screen does not keep alive an item the model has dropped.
struct Activation {
  std::weak_ptr<Node> item;
  std::function<void(const NodePtr&, GtkWidget*)> onActivate;
};

// Locking keeps the item alive for the whole callback; if it is gone already, the activation does
// nothing.
void onActivated(GtkMenuItem* widget, gpointer data) {
  auto* activation = static_cast<Activation*>(data);
  if (auto item = activation->item.lock(); item && activation->onActivate) activation->onActivate(item, GTK_WIDGET(widget));
}

// Declared ahead because fill and itemWidget call each other.
void fill(GtkMenuShell* shell, const Node& menu, const BuildOptions& options, int depth);

// The item's label (with its "_" mnemonic), showing the accelerator at the
// right; with an icon before it for icon items.
void addLabel(GtkWidget* widget, const Node& node) {
  GtkWidget* label = gtk_accel_label_new("");
  gtk_label_set_text_with_mnemonic(GTK_LABEL(label), node.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), widget);
  // Set on the label itself, so the keys are drawn even in a menu without an accelerator group.
  if (node.accelerator) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), node.accelerator->key, node.accelerator->modifiers);
  if (!node.hasIcon() || node.icon == nullptr) {
    gtk_container_add(GTK_CONTAINER(widget), label);
    return;
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GdkPixbuf* pixbuf = node.icon->toPixbuf();
  // Menu icons are drawn at the size of a menu icon, whatever the image's size.
  int width = 0, height = 0;
  gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &width, &height);
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, width, height, GDK_INTERP_BILINEAR);
  // The image widget takes its own reference to the pixbuf, so both can be released below. If
  // scaling fails, the unscaled one is shown.
  gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(scaled != nullptr ? scaled : pixbuf), FALSE, FALSE, 0);
  if (scaled != nullptr) g_object_unref(scaled);
  g_object_unref(pixbuf);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(widget), box);
}

GtkWidget* itemWidget(const NodePtr& node, const BuildOptions& options, int depth) {
  if (node->isSeparator()) return gtk_separator_menu_item_new();
  GtkWidget* widget = node->hasChecked() ? gtk_check_menu_item_new() : gtk_menu_item_new();
  addLabel(widget, *node);
  // Set before the handler is connected: GTK activates a check item whose
  // state it changes.
  if (node->hasChecked()) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), node->checked);
  gtk_widget_set_sensitive(widget, node->enabled);
  if (node->hasItems()) {
    GtkWidget* submenu = gtk_menu_new();
    // A bar or popup is filled at depth 1, its submenus at 2, and so on to 32; a submenu inside
    // level 32 stays empty. This also bounds the recursion.
    if (depth < kMaxShownDepth) fill(GTK_MENU_SHELL(submenu), *node, options, depth + 1);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
    if (options.accelerators != nullptr) gtk_menu_set_accel_group(GTK_MENU(submenu), options.accelerators);
    // Returning here leaves submenus without an activation handler.
    return widget;
  }
  if (node->accelerator && options.accelerators != nullptr)
    gtk_widget_add_accelerator(widget, "activate", options.accelerators, node->accelerator->key,
                               node->accelerator->modifiers, GTK_ACCEL_VISIBLE);
  // The connection owns the record and deletes it when the handler goes, normally along with the
  // widget.
  g_signal_connect_data(widget, "activate", G_CALLBACK(onActivated), new Activation{node, options.onActivate},
                        [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags{});
  return widget;
}

void fill(GtkMenuShell* shell, const Node& menu, const BuildOptions& options, int depth) {
  for (const auto& item : menu.items()) {
    GtkWidget* widget = itemWidget(item, options, depth);
    // Submenus are not children of their item: showing the bar or the
    // popup does not reach them.
    gtk_widget_show_all(widget);
    gtk_menu_shell_append(shell, widget);
  }
}

}  // namespace

GtkWidget* buildMenuBar(const Node& menu, const BuildOptions& options) {
  GtkWidget* bar = gtk_menu_bar_new();
  fill(GTK_MENU_SHELL(bar), menu, options, 1);
  return bar;
}

GtkWidget* buildPopupMenu(const Node& menu, const BuildOptions& options) {
  GtkWidget* popup = gtk_menu_new();
  if (options.accelerators != nullptr) gtk_menu_set_accel_group(GTK_MENU(popup), options.accelerators);
  fill(GTK_MENU_SHELL(popup), menu, options, 1);
  return popup;
}

}  // namespace shell::plugins::menu
