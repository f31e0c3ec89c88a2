#include "plugins/menu/gtk_menu.hpp"

#include <algorithm>

#include "core/callback_guard.hpp"
#include "core/glib_ownership.hpp"

namespace shell::plugins::menu {
namespace {

// What an item's widget carries to its "activate" handler. It goes with
// the widget, so it needs nothing else to be alive.
struct Activation {
  std::weak_ptr<Node> item;
  MenuView::OnActivate onActivate;
};

// An activation only tells the page (or runs a predefined item later): a
// throw there is logged, and the menu goes on working.
void onActivated(GtkMenuItem* widget, gpointer data) {
  auto* activation = static_cast<Activation*>(data);
  guarded("a menu item's activate handler", OnThrow::Log, [&] {
    if (auto item = activation->item.lock(); item && activation->onActivate)
      activation->onActivate(item, GTK_WIDGET(widget));
  });
}

// What a GTK accelerator of a bar carries: which key it is.
struct Binding {
  MenuView* view;
  Accelerator accelerator;
};

// The image at the size of a menu icon, whatever its own size. Read in
// place, and first thinned out to a few times the icon's size: smoothing
// every pixel of a large image down to an icon takes longer than a whole
// menu may, for each widget that shows it.
GObjectPtr<GdkPixbuf> menuIcon(const Image& image) {
  int width = 0, height = 0;
  gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &width, &height);
  const auto sourceWidth = static_cast<int>(image.width()), sourceHeight = static_cast<int>(image.height());
  GObjectPtr<GdkPixbuf> source(gdk_pixbuf_new_from_data(image.rgba().data(), GDK_COLORSPACE_RGB, TRUE, 8, sourceWidth,
                                                        sourceHeight, sourceWidth * 4, nullptr, nullptr));
  constexpr int kThinnedFactor = 4;
  if (sourceWidth > kThinnedFactor * width || sourceHeight > kThinnedFactor * height)
    source.reset(gdk_pixbuf_scale_simple(source.get(), std::min(sourceWidth, kThinnedFactor * width),
                                         std::min(sourceHeight, kThinnedFactor * height), GDK_INTERP_NEAREST));
  return GObjectPtr<GdkPixbuf>(gdk_pixbuf_scale_simple(source.get(), width, height, GDK_INTERP_BILINEAR));
}

// The item's label (with its "_" mnemonic), showing the accelerator at the
// right; with an icon before it for icon items.
void addLabel(GtkWidget* widget, const Node& node) {
  GtkWidget* label = gtk_accel_label_new("");
  gtk_label_set_text_with_mnemonic(GTK_LABEL(label), node.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), widget);
  if (node.accelerator) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), node.accelerator->key, node.accelerator->modifiers);
  if (!node.hasIcon() || node.icon == nullptr) {
    gtk_container_add(GTK_CONTAINER(widget), label);
    return;
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(menuIcon(*node.icon).get()), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(widget), box);
}

// Text, icon, accelerator, enabled and checked state, as the item has them
// now.
void showLooksOn(GtkWidget* widget, const Node& item) {
  if (item.isSeparator()) return;
  if (GtkWidget* content = gtk_bin_get_child(GTK_BIN(widget))) gtk_widget_destroy(content);
  addLabel(widget, item);
  gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(widget)));
  gtk_widget_set_sensitive(widget, item.enabled);
  if (item.hasChecked()) {
    // GTK activates a check item whose state it changes: that is no choice
    // of the user's.
    g_signal_handlers_block_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(onActivated),
                                    nullptr);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
    g_signal_handlers_unblock_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                      reinterpret_cast<gpointer>(onActivated), nullptr);
  }
}

}  // namespace

MenuView::MenuView(NodePtr menu, Shape shape, OnActivate onActivate)
    : menu_(std::move(menu)), onActivate_(std::move(onActivate)) {
  GtkWidget* widget = shape == Shape::Bar ? gtk_menu_bar_new() : gtk_menu_new();
  root_ = std::make_unique<Shell>(Shell{this, widget, menu_, menu_.get(), 1, false, false, {}});
  g_signal_connect(widget, "destroy", G_CALLBACK(onRootDestroyed), this);
  fill(*root_);
  if (shape == Shape::Bar) {
    accelerators_.reset(gtk_accel_group_new());
    bindAccelerators();
  }
}

MenuView::~MenuView() {
  if (root_ != nullptr) {
    g_signal_handlers_disconnect_by_data(root_->widget, this);
    disconnectSubmenus(*root_);
  }
  for (const auto& [accelerator, closure] : bound_) gtk_accel_group_disconnect(accelerators_.get(), closure);
}

// GTK destroys the widgets below the root after this: what the view knew
// of them goes now.
void MenuView::onRootDestroyed(GtkWidget*, gpointer view) {
  auto* self = static_cast<MenuView*>(view);
  self->entriesOf_.clear();
  self->shellsOf_.clear();
  self->root_.reset();
}

// GTK shows a submenu's GtkMenu as it pops it up, before it measures and
// places it: the mouse, the keyboard and activate-item all come this way.
void MenuView::onSubmenuShown(GtkWidget*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  guarded("a submenu's show handler", OnThrow::Log, [&] {
    if (!shell->filled) shell->view->fill(*shell);
    if (shell->stale) shell->view->refill(*shell);
  });
}

// The bar, or the popup while it lives, and submenus while they are open:
// the widgets on the screen, which follow every change at once. Closed
// ones only note that they changed.
bool MenuView::isOpen(const Shell& shell) const {
  return &shell == root_.get() || gtk_widget_get_visible(shell.widget);
}

void MenuView::fill(Shell& shell) {
  NodePtr menu = shell.menu.lock();
  if (menu == nullptr) return;
  shell.filled = true;
  shellsOf_[shell.key].insert(&shell);
  for (const auto& item : menu->items()) {
    shell.entries.push_back(makeEntry(item, shell));
    gtk_menu_shell_append(GTK_MENU_SHELL(shell.widget), shell.entries.back()->widget);
  }
}

void MenuView::refill(Shell& shell) {
  forget(shell);
  for (auto& entry : shell.entries) gtk_widget_destroy(entry->widget);
  shell.entries.clear();
  shell.stale = false;
  fill(shell);
}

std::unique_ptr<MenuView::Entry> MenuView::makeEntry(const NodePtr& item, Shell& parent) {
  GtkWidget* widget = item->isSeparator() ? gtk_separator_menu_item_new()
                      : item->hasChecked() ? gtk_check_menu_item_new()
                                           : gtk_menu_item_new();
  const int depth = parent.depth;
  auto entry = std::make_unique<Entry>(Entry{item, item.get(), widget, &parent, nullptr});
  entriesOf_[item.get()].insert(entry.get());
  showLooksOn(widget, *item);
  gtk_widget_show(widget);
  if (item->hasItems()) {
    GtkWidget* submenu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
    entry->submenu = std::make_unique<Shell>(Shell{this, submenu, item, item.get(), depth + 1, false, false, {}});
    if (depth < kMaxShownDepth) g_signal_connect(submenu, "show", G_CALLBACK(onSubmenuShown), entry->submenu.get());
  } else if (!item->isSeparator()) {
    g_signal_connect_data(widget, "activate", G_CALLBACK(onActivated), new Activation{item, onActivate_},
                          [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags{});
  }
  return entry;
}

void MenuView::showLooks(const Node& item) {
  auto found = entriesOf_.find(&item);
  if (found == entriesOf_.end()) return;
  for (Entry* entry : found->second) {
    if (entry->item.lock().get() != &item) continue;
    if (isOpen(*entry->parent)) {
      showLooksOn(entry->widget, item);
    } else {
      entry->parent->stale = true;
    }
  }
}

void MenuView::showItems(const Node& menu) {
  auto found = shellsOf_.find(&menu);
  if (found == shellsOf_.end()) return;
  // Reconciling one shell never forgets another of the same menu (a menu
  // is never inside itself), but it does change the map.
  const std::vector<Shell*> shells(found->second.begin(), found->second.end());
  for (Shell* shell : shells) {
    if (shell->menu.lock().get() != &menu) continue;
    if (isOpen(*shell)) {
      reconcile(*shell, menu);
    } else {
      shell->stale = true;
    }
  }
}

// Keeps the widgets of the items that stayed at the start and at the end,
// and builds only those of the items in between: adding or taking out a
// few items costs those items, however long the menu.
void MenuView::reconcile(Shell& shell, const Node& menu) {
  const auto& items = menu.items();
  auto& entries = shell.entries;
  auto shows = [](const std::unique_ptr<Entry>& entry, const NodePtr& item) { return entry->item.lock() == item; };
  const std::size_t shorter = std::min(items.size(), entries.size());
  std::size_t head = 0;
  while (head < shorter && shows(entries[head], items[head])) ++head;
  std::size_t tail = 0;
  while (tail < shorter - head && shows(entries[entries.size() - 1 - tail], items[items.size() - 1 - tail])) ++tail;

  const auto firstGone = entries.begin() + static_cast<std::ptrdiff_t>(head);
  const auto endGone = entries.end() - static_cast<std::ptrdiff_t>(tail);
  for (auto it = firstGone; it != endGone; ++it) {
    forget(**it);
    gtk_widget_destroy((*it)->widget);
  }
  entries.erase(firstGone, endGone);

  for (std::size_t i = head; i < items.size() - tail; ++i) {
    auto entry = makeEntry(items[i], shell);
    gtk_menu_shell_insert(GTK_MENU_SHELL(shell.widget), entry->widget, static_cast<gint>(i));
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(i), std::move(entry));
  }
}

// Drops what the view knows of the widgets of `entry` and below it, which
// are about to be destroyed. Shells are filled no deeper than
// kMaxShownDepth, which bounds the recursion.
void MenuView::forget(Entry& entry) {
  if (auto found = entriesOf_.find(entry.key); found != entriesOf_.end()) {
    found->second.erase(&entry);
    if (found->second.empty()) entriesOf_.erase(found);
  }
  if (entry.submenu != nullptr) forget(*entry.submenu);
}

void MenuView::forget(Shell& shell) {
  if (!shell.filled) return;
  if (auto found = shellsOf_.find(shell.key); found != shellsOf_.end()) {
    found->second.erase(&shell);
    if (found->second.empty()) shellsOf_.erase(found);
  }
  for (auto& entry : shell.entries) forget(*entry);
}

void MenuView::disconnectSubmenus(Shell& shell) {
  for (auto& entry : shell.entries) {
    if (entry->submenu == nullptr) continue;
    g_signal_handlers_disconnect_by_data(entry->submenu->widget, entry->submenu.get());
    disconnectSubmenus(*entry->submenu);
  }
}

// Each key that chooses an item has one GTK accelerator, which looks the
// item up when pressed: items need no widget for their keys to work, and
// rebinding touches only the keys that came or went.
void MenuView::bindAccelerators() {
  targets_ = acceleratorTargets(*menu_);
  for (auto it = bound_.begin(); it != bound_.end();) {
    if (targets_.chosen.contains(it->first)) {
      ++it;
      continue;
    }
    gtk_accel_group_disconnect(accelerators_.get(), it->second);
    it = bound_.erase(it);
  }
  for (const auto& [accelerator, item] : targets_.chosen) {
    if (bound_.contains(accelerator)) continue;
    GClosure* closure = g_cclosure_new(G_CALLBACK(onAccelerator), new Binding{this, accelerator},
                                       [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); });
    gtk_accel_group_connect(accelerators_.get(), accelerator.key, accelerator.modifiers, GTK_ACCEL_VISIBLE, closure);
    bound_.emplace(accelerator, closure);
  }
}

gboolean MenuView::onAccelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  return guarded("a menu accelerator", OnThrow::Log, FALSE,
                 [&]() -> gboolean { return binding->view->activateByAccelerator(binding->accelerator); });
}

bool MenuView::activateByAccelerator(const Accelerator& accelerator) {
  auto found = targets_.chosen.find(accelerator);
  if (found == targets_.chosen.end()) return false;
  // Disabled since the keys were bound, and not rebound yet.
  const NodePtr item = found->second;
  if (!item->enabled || !onActivate_) return false;
  onActivate_(item, nullptr);
  return true;
}

}  // namespace shell::plugins::menu
