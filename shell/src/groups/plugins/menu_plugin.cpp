// The menu group: pages build menus of items, show them as a window's menu
// bar, the application's menu or a popup, and hear which item was chosen
// (see plugins/menu/ for the model and its GTK side).
#include <memory>

#include "plugins/menu/model.hpp"
#include "plugins/menu/presenter.hpp"
#include "plugins/command_table.hpp"

namespace shell::plugins {
namespace {

using menu::Kind;
using menu::Node;
using menu::NodePtr;

constexpr auto kMaxRid = static_cast<std::int64_t>(ResourceTable::kMaxId);
// Items written inside items, as `new` and the commands that add items
// accept them.
constexpr int kMaxNesting = 16;
constexpr std::string_view kTooDeep = "items nest deeper than 16 levels";  // kMaxNesting
constexpr std::size_t kMaxIdBytes = 256;
// The items one call may make: they are made on the main thread, and a
// menu has no use for more (one menu holds at most Node::kMaxItems).
constexpr std::size_t kMaxMadePerCall = 2048;
// How far from the window's corner a popup may be asked for, either way.
constexpr double kMaxPopupOffset = 1e6;

// "resource 5 is a Separator, which has no text"
std::string lacks(const Node& node, std::string_view what) {
  return "resource " + std::to_string(node.rid) + " is " + menu::kindWithArticle(node) + ", which has no " +
         std::string(what);
}

// Item texts mark their mnemonic with "_": a name put into one keeps its own.
std::string literalText(const std::string& text) {
  std::string escaped;
  for (char c : text) escaped += c == '_' ? std::string("__") : std::string(1, c);
  return escaped;
}

// The "accelerator" argument: its accelerator, or nothing when it is absent
// (null) or is not an accelerator (the reason then in `args`).
std::optional<menu::Accelerator> acceleratorArgument(Arguments& args) {
  auto text = args.optionalString("accelerator");
  if (!text) return std::nullopt;
  auto accelerator = menu::parseAccelerator(*text);
  if (accelerator) return *accelerator;
  args.fail(accelerator.error());
  return std::nullopt;
}

// The menu that create_default makes.
Json defaultMenuFields() {
  auto predefined = [](const char* item) { return Json{{"kind", "Predefined"}, {"item", item}}; };
  auto submenu = [](const char* text, Json items) { return Json{{"kind", "Submenu"}, {"text", text}, {"items", items}}; };
  return Json{{"kind", "Menu"},
              {"items",
               {submenu("_File", {predefined("Quit")}),
                submenu("_Edit", {predefined("Undo"), predefined("Redo"), predefined("Separator"), predefined("Cut"),
                                  predefined("Copy"), predefined("Paste"), predefined("Separator"),
                                  predefined("SelectAll")}),
                submenu("_View", {predefined("Fullscreen")}),
                submenu("_Window", {predefined("Minimize"), predefined("Maximize"), predefined("Separator"),
                                    predefined("CloseWindow")}),
                submenu("_Help", {predefined("About")})}}};
}

class MenuCommands {
 public:
  explicit MenuCommands(const PluginHost& host) : host_(host), presenter_(host) { presenter_.watchWindows(); }
  MenuCommands(const MenuCommands&) = delete;
  MenuCommands& operator=(const MenuCommands&) = delete;

  // The group's commands on these menus.
  Group group(const std::shared_ptr<MenuCommands>& self);

 private:
  NodePtr create(Arguments& fields, const std::string& owner, int depth, std::vector<NodePtr>& made);
  void readItems(Arguments& args, std::string_view key, const std::string& owner, int depth, std::vector<NodePtr>& items,
                 std::vector<NodePtr>& made);
  void setup(Node& node, Arguments& fields, const std::string& owner);
  NodePtr makeFromFields(const Json& fields, InvokeRequest& request);
  NodePtr node(Arguments& args, const std::string& owner, std::string_view key = "rid");
  std::shared_ptr<const Image> icon(Arguments& args, const std::string& owner);
  Json describe(const NodePtr& node, const std::string& owner);
  NodePtr withItems(Call& c);
  NodePtr shown(Call& c);

  void make(Call& c);
  void insert(Call& c);
  void items(Call& c);
  void get(Call& c);
  void remove(Call& c);
  void removeAt(Call& c);
  void setAppMenu(Call& c);
  void setWindowMenu(Call& c);
  void popup(Call& c);
  void state(Call& c);

  PluginHost host_;
  menu::Presenter presenter_;
  std::uint64_t lastAutomaticId_ = 0;
};

// An item as the page gets it back.
Json MenuCommands::describe(const NodePtr& node, const std::string& owner) {
  // An item the page released, or never held (the items of the default
  // menu), gets an id again when the page comes across it.
  if (node->rid == 0 || host_.resources->get<Node>(owner, node->rid) != node)
    node->rid = host_.resources->add(owner, node).value_or(0);
  return Json{{"rid", node->rid}, {"id", node->id()}, {"kind", menu::kindName(node->kind())}};
}

NodePtr MenuCommands::node(Arguments& args, const std::string& owner, std::string_view key) {
  const auto id = static_cast<ResourceTable::Id>(args.integer(key, 0, kMaxRid));
  if (!args.ok()) return nullptr;
  auto found = host_.resources->get<Node>(owner, id, "a menu or menu item");
  if (!found) args.fail(found.error());
  return std::move(found).value_or(nullptr);
}

std::shared_ptr<const Image> MenuCommands::icon(Arguments& args, const std::string& owner) {
  auto rid = args.optionalInteger("icon", 0, kMaxRid);
  if (!rid) return nullptr;
  auto image = host_.resources->get<Image>(owner, static_cast<ResourceTable::Id>(*rid), "an image");
  if (!image) args.fail(image.error());
  return std::move(image).value_or(nullptr);
}

// The items under `key`: one item or an array of them, each the id of an
// item the caller holds or the fields of a new one.
void MenuCommands::readItems(Arguments& args, std::string_view key, const std::string& owner, int depth,
                             std::vector<NodePtr>& items, std::vector<NodePtr>& made) {
  const Json& value = args.value(key);
  // Read in place: a request's items can be many, and copying them at every
  // level would cost more than making them.
  const Json single = value.is_array() || value.is_null() ? Json::array() : Json::array({value});
  const Json& list = value.is_array() ? value : single;
  if (list.size() > Node::kMaxItems) {
    args.fail("invalid argument `" + std::string(key) + "`: more than " + std::to_string(Node::kMaxItems) + " items");
    return;
  }
  for (std::size_t i = 0; i < list.size() && args.ok(); ++i) {
    const Json& entry = list[i];
    const std::string where = std::string(key) + "[" + std::to_string(i) + "]";
    if (entry.is_object()) {
      if (depth >= kMaxNesting) {
        args.fail("invalid argument `" + where + "`: " + std::string(kTooDeep));
        return;
      }
      Arguments fields(entry);
      NodePtr item = create(fields, owner, depth + 1, made);
      // The nesting limit is stated once, where it was passed, not once per level above it.
      if (!fields.ok())
        args.fail(fields.error().ends_with(kTooDeep) ? fields.error() : "invalid item `" + where + "`: " + fields.error());
      items.push_back(std::move(item));
      continue;
    }
    const Json wrapped{{where, entry}};  // Arguments keeps a reference to it
    Arguments reference(wrapped);
    NodePtr item = node(reference, owner, where);
    if (!reference.ok()) {
      const bool number = entry.is_number();
      args.fail(number ? reference.error() : "invalid argument `" + where + "`: expected an item's resource id or an item");
    }
    items.push_back(std::move(item));
  }
}

// The fields that the kind of `node` has, as the page gave them; a field
// that the kind does not have is an error.
void MenuCommands::setup(Node& node, Arguments& fields, const std::string& owner) {
  auto refuse = [&](std::string_view key, std::string_view what) {
    if (!fields.value(key).is_null()) fields.fail(menu::kindWithArticle(node) + " has no " + std::string(what));
  };
  if (auto predefined = node.predefined()) {
    const auto& info = menu::predefinedInfo(*predefined);
    node.text = std::string(info.text);
    if (*predefined == menu::Predefined::About) {
      const ApplicationContext& context = *host_.context;
      node.text += " " + literalText(context.configuration.productName.value_or(context.packageDetails.name));
    }
    if (!info.accelerator.empty()) node.accelerator = menu::parseAccelerator(info.accelerator).value();
  }
  if (node.hasText()) {
    if (auto text = fields.optionalString("text")) node.text = *text;
  } else {
    refuse("text", "text");
  }
  if (node.hasEnabledState()) {
    if (auto enabled = fields.optionalBoolean("enabled")) node.enabled = *enabled;
  } else {
    refuse("enabled", "enabled state");
  }
  if (node.hasAccelerator()) {
    if (auto accelerator = acceleratorArgument(fields)) node.accelerator = accelerator;
  } else {
    refuse("accelerator", "accelerator");
  }
  if (node.hasChecked()) {
    node.checked = fields.optionalBoolean("checked").value_or(false);
  } else {
    refuse("checked", "checked state");
  }
  if (node.hasIcon()) {
    node.icon = icon(fields, owner);
  } else {
    refuse("icon", "icon");
  }
  if (!node.hasItems()) refuse("items", "items");
}

NodePtr MenuCommands::create(Arguments& fields, const std::string& owner, int depth, std::vector<NodePtr>& made) {
  const std::string kindText = fields.string("kind");
  auto kind = menu::kindFromName(kindText);
  if (fields.ok() && !kind) fields.fail("invalid argument `kind`: expected Menu, Submenu, MenuItem, Check, Icon or Predefined");
  auto id = fields.optionalString("id");
  if (id && (id->empty() || id->size() > kMaxIdBytes))
    fields.fail("invalid argument `id`: expected 1 to " + std::to_string(kMaxIdBytes) + " bytes");
  std::optional<menu::Predefined> predefined;
  if (fields.ok() && *kind == Kind::Predefined) {
    const std::string item = fields.string("item");
    predefined = menu::predefinedFromName(item);
    if (fields.ok() && !predefined)
      fields.fail("invalid argument `item`: expected one of " + std::string(menu::predefinedNames()));
  } else if (fields.ok() && !fields.value("item").is_null()) {
    fields.fail(menu::withArticle(kindText) + " has no predefined item");
  }
  if (fields.ok() && made.size() >= kMaxMadePerCall)
    fields.fail("too many items: one call makes at most " + std::to_string(kMaxMadePerCall));
  if (!fields.ok()) return nullptr;

  auto node = std::make_shared<Node>(*kind, id ? *id : "auto-" + std::to_string(++lastAutomaticId_), owner);
  if (predefined) node->setPredefined(*predefined);
  setup(*node, fields, owner);
  if (!fields.ok()) return nullptr;
  made.push_back(node);
  if (node->hasItems()) {
    std::vector<NodePtr> items;
    readItems(fields, "items", owner, depth, items, made);
    if (!fields.ok()) return nullptr;
    if (auto error = node->append(items)) fields.fail(*error);
  }
  return node;
}

// `new` and create_default: the item the fields describe, with every item made
// for it registered to the caller; null (and answered) on an error.
NodePtr MenuCommands::makeFromFields(const Json& fieldsJson, InvokeRequest& request) {
  Arguments fields(fieldsJson);
  std::vector<NodePtr> made;
  NodePtr node = fields.ok() ? create(fields, request.webviewLabel, 0, made) : nullptr;
  if (fields.ok())
    if (auto full = host_.resources->budgetError(request.webviewLabel, made.size(), 0)) fields.fail(*full);
  if (!fields.ok()) {
    request.responder.reject(fields.error());
    return nullptr;
  }
  for (const auto& each : made) each->rid = host_.resources->add(request.webviewLabel, each).value_or(0);
  return node;
}

// Making menus and putting items into them.
void MenuCommands::make(Call& c) {
  NodePtr node = makeFromFields(c.command == "new" ? c.request.args : defaultMenuFields(), c.request);
  if (node != nullptr) c.resolve(describe(node, c.request.webviewLabel));
}

// append, prepend and insert.
void MenuCommands::insert(Call& c) {
  const std::string& owner = c.request.webviewLabel;
  Arguments& args = c.args;
  NodePtr menu = withItems(c);
  if (menu == nullptr) return;
  std::size_t position = c.command == "prepend" ? 0 : menu->items().size();
  if (c.command == "insert")
    position = static_cast<std::size_t>(args.integer("position", 0, static_cast<std::int64_t>(menu->items().size())));
  std::vector<NodePtr> items, made;
  if (args.ok()) readItems(args, "items", owner, 0, items, made);
  if (args.ok())
    if (auto error = menu->insertionError(position, items)) args.fail(*error);
  if (args.ok())
    if (auto error = presenter_.growthError(*menu, items)) args.fail(*error);
  if (args.ok())
    if (auto full = host_.resources->budgetError(owner, made.size(), 0)) args.fail(*full);
  if (c.refused()) return;
  menu->insert(position, items);
  for (const auto& each : made) each->rid = host_.resources->add(owner, each).value_or(0);
  presenter_.itemsChanged(menu);
  c.resolve(nullptr);
}

// The menu (or submenu) of the "rid" argument; null, and answered, when it
// is not one the caller holds.
NodePtr MenuCommands::withItems(Call& c) {
  NodePtr menu = node(c.args, c.request.webviewLabel);
  if (c.args.ok() && !menu->hasItems()) c.args.fail(lacks(*menu, "items"));
  return c.refused() ? nullptr : menu;
}

void MenuCommands::items(Call& c) {
  NodePtr menu = withItems(c);
  if (menu == nullptr) return;
  Json list = Json::array();
  for (const auto& item : menu->items()) list.push_back(describe(item, c.request.webviewLabel));
  c.resolve(list);
}

void MenuCommands::get(Call& c) {
  NodePtr menu = withItems(c);
  if (menu == nullptr) return;
  const std::string id = c.args.string("id");
  if (c.refused()) return;
  NodePtr item = menu->find(id);
  c.resolve(item ? describe(item, c.request.webviewLabel) : Json(nullptr));
}

void MenuCommands::remove(Call& c) {
  NodePtr menu = withItems(c);
  if (menu == nullptr) return;
  NodePtr item = node(c.args, c.request.webviewLabel, "item");
  if (c.args.ok() && !menu->remove(*item))
    c.args.fail("resource " + std::to_string(item->rid) + " is not an item of menu " + std::to_string(menu->rid));
  if (c.refused()) return;
  presenter_.itemsChanged(menu);
  c.resolve(nullptr);
}

void MenuCommands::removeAt(Call& c) {
  NodePtr menu = withItems(c);
  if (menu == nullptr) return;
  const auto position = static_cast<std::size_t>(c.args.integer("position", 0, kMaxRid));
  if (c.refused()) return;
  NodePtr removed = menu->removeAt(position);
  if (removed != nullptr) presenter_.itemsChanged(menu);
  c.resolve(removed ? describe(removed, c.request.webviewLabel) : Json(nullptr));
}

// Where menus are shown.

// The menu of the "rid" argument, fit to be shown: a Menu (any item with
// items for a popup) that is not too large once unfolded. The arguments
// record why not.
NodePtr MenuCommands::shown(Call& c) {
  Arguments& args = c.args;
  NodePtr menu = node(args, c.request.webviewLabel);
  const bool popup = c.command == "popup";
  if (args.ok() && popup && !menu->hasItems()) args.fail(lacks(*menu, "items"));
  if (args.ok() && !popup && menu->kind() != Kind::Menu)
    args.fail("resource " + std::to_string(menu->rid) + " is " + menu::kindWithArticle(*menu) + ", not a Menu");
  if (args.ok() && menu::unfoldedSize(*menu, menu::kMaxUnfoldedItems) > menu::kMaxUnfoldedItems)
    args.fail("menu too large: resource " + std::to_string(menu->rid) + " has more than " +
              std::to_string(menu::kMaxUnfoldedItems) + " items when unfolded");
  return menu;
}

void MenuCommands::setAppMenu(Call& c) {
  NodePtr menu = shown(c);
  if (c.refused()) return;
  presenter_.setAppMenu(menu);
  c.resolve(nullptr);
}

void MenuCommands::setWindowMenu(Call& c) {
  NodePtr menu = shown(c);
  window::Window* target = addressed(Addresses::Window, "window", c.args, c.request, host_);
  if (c.refused()) return;
  presenter_.setWindowMenu(*target, menu);
  c.resolve(nullptr);
}

void MenuCommands::popup(Call& c) {
  Arguments& args = c.args;
  NodePtr menu = shown(c);
  window::Window* target = addressed(Addresses::Window, "window", args, c.request, host_);
  std::optional<std::pair<double, double>> at;
  if (args.ok() && !args.value("at").is_null()) {
    Arguments position(args.value("at"));
    const double x = position.number("x", -kMaxPopupOffset, kMaxPopupOffset);
    const double y = position.number("y", -kMaxPopupOffset, kMaxPopupOffset);
    if (!position.ok()) args.fail("invalid argument `at`: " + position.error());
    at = {x, y};
  }
  if (c.refused()) return;
  presenter_.popup(menu, *target, at);
  c.resolve(nullptr);
}

// What each item shows and does.
void MenuCommands::state(Call& c) {
  const std::string_view command = c.command;
  Arguments& args = c.args;
  struct Field {
    std::string_view get, set, what;
    bool (Node::*has)() const;
  };
  static const Field kFields[] = {
      {"text", "set_text", "text", &Node::hasText},
      {"is_enabled", "set_enabled", "enabled state", &Node::hasEnabledState},
      {"is_checked", "set_checked", "checked state", &Node::hasChecked},
      {"", "set_accelerator", "accelerator", &Node::hasAccelerator},
      {"", "set_icon", "icon", &Node::hasIcon},
  };
  const Field* field = nullptr;
  for (const auto& each : kFields)
    if (command == each.get || command == each.set) field = &each;
  NodePtr item = node(args, c.request.webviewLabel);
  if (args.ok() && !((*item).*(field->has))()) args.fail(lacks(*item, field->what));
  if (c.refused()) return;

  if (command == "text") return c.resolve(item->text);
  if (command == "is_enabled") return c.resolve(item->enabled);
  if (command == "is_checked") return c.resolve(item->checked);
  if (command == "set_text") {
    std::string text = args.string("text");
    if (args.ok()) item->text = std::move(text);
  } else if (command == "set_enabled") {
    const bool enabled = args.boolean("enabled");
    if (args.ok()) item->enabled = enabled;
  } else if (command == "set_checked") {
    const bool checked = args.boolean("checked");
    if (args.ok()) item->checked = checked;
  } else if (command == "set_accelerator") {
    // null takes the accelerator away.
    auto accelerator = acceleratorArgument(args);
    if (args.ok()) item->accelerator = accelerator;
  } else if (command == "set_icon") {
    // null takes the icon away.
    auto image = icon(args, c.request.webviewLabel);
    if (args.ok()) item->icon = std::move(image);
  }
  if (c.refused()) return;
  // The accelerators follow what is enabled and what keys the items have.
  presenter_.itemChanged(item, command == "set_enabled" || command == "set_accelerator");
  c.resolve(nullptr);
}

Group MenuCommands::group(const std::shared_ptr<MenuCommands>& self) {
  auto to = [&self](void (MenuCommands::*member)(Call&)) { return handledBy(self, member); };
  // Menus that only another desktop system has: there is nothing to set here.
  const auto nothingToSet = [](Call& c) { c.resolve(nullptr); };
  return {"menu",
          {
              {"new", to(&MenuCommands::make)},
              {"create_default", to(&MenuCommands::make)},
              {"append", to(&MenuCommands::insert)},
              {"prepend", to(&MenuCommands::insert)},
              {"insert", to(&MenuCommands::insert)},
              {"items", to(&MenuCommands::items)},
              {"get", to(&MenuCommands::get)},
              {"remove", to(&MenuCommands::remove)},
              {"remove_at", to(&MenuCommands::removeAt)},
              {"set_as_app_menu", to(&MenuCommands::setAppMenu)},
              {"set_as_window_menu", to(&MenuCommands::setWindowMenu)},
              {"popup", to(&MenuCommands::popup)},
              {"set_as_help_menu_for_nsapp", nothingToSet},
              {"set_as_windows_menu_for_nsapp", nothingToSet},
              {"text", to(&MenuCommands::state)},
              {"set_text", to(&MenuCommands::state)},
              {"is_enabled", to(&MenuCommands::state)},
              {"set_enabled", to(&MenuCommands::state)},
              {"is_checked", to(&MenuCommands::state)},
              {"set_checked", to(&MenuCommands::state)},
              {"set_accelerator", to(&MenuCommands::state)},
              {"set_icon", to(&MenuCommands::state)},
          }};
}

}  // namespace

Group menuGroup(const PluginHost& host) {
  auto commands = std::make_shared<MenuCommands>(host);
  return commands->group(commands);
}

}  // namespace shell::plugins
