// The menu group: pages build menus of items, show them as a window's menu
// bar, the application's menu or a popup, and hear which item was chosen
// (see plugins/menu/ for the model and its GTK side).
#include <memory>

#include "plugins/arguments.hpp"
#include "plugins/menu/model.hpp"
#include "plugins/menu/presenter.hpp"
#include "plugins/plugins.hpp"

namespace shell::plugins {
namespace {

using menu::Kind;
using menu::Node;
using menu::NodePtr;

// The largest id as the signed type used for argument bounds; an integer that passes this range
// check casts to ResourceTable::Id without loss.
constexpr auto kMaxRid = static_cast<std::int64_t>(ResourceTable::kMaxId);
// Items written inside items, as `new` and the commands that add items
// accept them.
constexpr int kMaxNesting = 16;
// Counted in bytes, not characters, and applied only to ids the page chooses; automatic ids skip
// the check.
constexpr std::size_t kMaxIdBytes = 256;
// The items one call may make: they are made on the main thread, and a
// menu has no use for more (one menu holds at most Node::kMaxItems).
constexpr std::size_t kMaxMadePerCall = 2048;
// Bounds a popup's x and y in both directions, so negative positions are accepted.
constexpr double kMaxCoordinate = 1e6;

// "resource 5 is a Separator, which has no text"
std::string lacks(const Node& node, std::string_view what) {
  // Reads the node's resource id, so it suits items the caller looked up by id; errors about an
  // item still being made go through `refuse` in setup instead.
  return "resource " + std::to_string(node.rid) + " is " + menu::kindWithArticle(node) + ", which has no " +
         std::string(what);
}

// Item texts mark their mnemonic with "_": a name put into one keeps its own.
std::string literalText(const std::string& text) {
  // "my_app" becomes "my__app", which shows as a plain underscore instead of marking "a" as the
  // mnemonic.
  std::string escaped;
  for (char c : text) escaped += c == '_' ? std::string("__") : std::string(1, c);
  return escaped;
}

// The menu that create_default makes.
Json defaultMenuFields() {
  // These have the same shape as the fields a page sends to `new`, so create needs no separate
  // path for the default menu. A separator is a Predefined item here, not a kind of its own.
  auto predefined = [](const char* item) { return Json{{"kind", "Predefined"}, {"item", item}}; };
  auto submenu = [](const char* text, Json items) { return Json{{"kind", "Submenu"}, {"text", text}, {"items", items}}; };
  // The outer braces become an object because each element is a pair led by a string; the list of
  // submenus stays an array because its elements are objects.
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

// Carries out the menu commands for all web views and keeps the state that outlives one command.
// Items belong to the web view that asked for them, named by its label. A command collects its
// errors in an Arguments, changes menus only once that is ok, and then answers the request once.
class MenuCommands {
 public:
  // Watching starts with construction, so this object may be made only when the host's windows can
  // already be watched.
  explicit MenuCommands(const PluginHost& host) : host_(host), presenter_(host) { presenter_.watchWindows(); }
  MenuCommands(const MenuCommands&) = delete;
  MenuCommands& operator=(const MenuCommands&) = delete;

  // True means that the command was one of this group's and has been answered, with a result or an
  // error; false leaves the request untouched.
  bool run(std::string_view command, InvokeRequest& request);

 private:
  // `made` collects the new items over the whole recursion, so that the caller can register them
  // together once nothing has failed. `depth` is 0 for the item that `new` makes.
  NodePtr create(Arguments& fields, const std::string& owner, int depth, std::vector<NodePtr>& made);
  // Results go to `items`, which can hold a null after a failure: use it only while args.ok().
  void readItems(Arguments& args, std::string_view key, const std::string& owner, int depth, std::vector<NodePtr>& items,
                 std::vector<NodePtr>& made);
  void setup(Node& node, Arguments& fields, const std::string& owner);
  NodePtr makeFromFields(const Json& fields, InvokeRequest& request);
  // Looks the id up among the owner's resources only, so a page cannot name another web view's
  // item. The result is null exactly when `args` has failed.
  NodePtr node(Arguments& args, const std::string& owner, std::string_view key = "rid");
  // Null can mean either no icon or a failed lookup; args.ok() tells them apart.
  std::shared_ptr<const Image> icon(Arguments& args, const std::string& owner);
  Json describe(const NodePtr& node, const std::string& owner);
  // Without a `window` argument this is the window the request came from. The pointer is borrowed
  // from the host, and null means that `args` has failed.
  window::Window* window(Arguments& args, const InvokeRequest& request);

  bool build(std::string_view command, InvokeRequest& request, Arguments& args);
  bool show(std::string_view command, InvokeRequest& request, Arguments& args);
  bool state(std::string_view command, InvokeRequest& request, Arguments& args);

  PluginHost host_;
  menu::Presenter presenter_;
  // Shared by all web views, so two automatic ids never match while the shell runs.
  std::uint64_t lastAutomaticId_ = 0;
};

// The three groups share one Arguments and are tried in order; the first that knows the command
// answers it, and the others are not called.
bool MenuCommands::run(std::string_view command, InvokeRequest& request) {
  Arguments args(request.args);
  return build(command, request, args) || show(command, request, args) || state(command, request, args);
}

// An item as the page gets it back.
Json MenuCommands::describe(const NodePtr& node, const std::string& owner) {
  // An item the page released, or never held (the items of the default
  // menu), gets an id again when the page comes across it.
  if (node->rid == 0 || host_.resources->get<Node>(owner, node->rid) != node)
    node->rid = host_.resources->add(owner, node).value_or(0);
  // An item that could not be registered still gets described, with 0 as its rid.
  return Json{{"rid", node->rid}, {"id", node->id()}, {"kind", menu::kindName(node->kind())}};
}

NodePtr MenuCommands::node(Arguments& args, const std::string& owner, std::string_view key) {
  // The cast comes before the check, but the value is used only after ok() has confirmed it.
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

window::Window* MenuCommands::window(Arguments& args, const InvokeRequest& request) {
  auto label = args.optionalString("window");
  if (!args.ok()) return nullptr;
  const std::string& wanted = label ? *label : request.windowLabel;
  // The label is looked up on each call because windows come and go between commands.
  window::Window* found = host_.findWindow(wanted);
  if (found == nullptr) args.fail("window `" + wanted + "` not found");
  return found;
}

// The items under `key`: one item or an array of them, each the id of an
// item the caller holds or the fields of a new one.
void MenuCommands::readItems(Arguments& args, std::string_view key, const std::string& owner, int depth,
                             std::vector<NodePtr>& items, std::vector<NodePtr>& made) {
  // A reference into the request's own JSON, which has to stay alive while the items are read.
  const Json& value = args.value(key);
  // Read in place: a request's items can be many, and copying them at every
  // level would cost more than making them.
  const Json single = value.is_array() || value.is_null() ? Json::array() : Json::array({value});
  // An absent key or null reads as an empty list: a submenu made without `items` starts empty, and
  // an append without them inserts nothing.
  const Json& list = value.is_array() ? value : single;
  // Checked before any entry is read, so an oversized list costs no item construction.
  if (list.size() > Node::kMaxItems) {
    args.fail("invalid argument `" + std::string(key) + "`: more than " + std::to_string(Node::kMaxItems) + " items");
    return;
  }
  // Stops after the first entry that fails. `where` names the entry in errors: the third one under
  // `items` is "items[2]".
  for (std::size_t i = 0; i < list.size() && args.ok(); ++i) {
    const Json& entry = list[i];
    const std::string where = std::string(key) + "[" + std::to_string(i) + "]";
    if (entry.is_object()) {
      // Only items written out in place count as nesting; ids of existing items do not. With
      // `new`, the top item is made at depth 0 and its items at depth 1, so the deepest allowed
      // are at depth 16, and an object inside one of those is refused.
      if (depth >= kMaxNesting) {
        args.fail("invalid argument `" + where + "`: items nest deeper than " + std::to_string(kMaxNesting) + " levels");
        return;
      }
      Arguments fields(entry);
      // The nested item has its own Arguments, so its error must be passed up by hand. Each level
      // adds its place: "invalid item `items[0]`: invalid item `items[2]`: ..." leads to the third
      // item of the first.
      NodePtr item = create(fields, owner, depth + 1, made);
      if (!fields.ok()) args.fail("invalid item `" + where + "`: " + fields.error());
      items.push_back(std::move(item));
      continue;
    }
    // Filing the entry under its place, such as "items[2]", lets node() read it like any other
    // argument and name that place if the number is out of range.
    const Json wrapped{{where, entry}};  // Arguments keeps a reference to it
    Arguments reference(wrapped);
    NodePtr item = node(reference, owner, where);
    if (!reference.ok()) {
      // For a number, the lookup's own error says what was wrong with it. Anything else gets a
      // message naming both accepted forms, since an object would have been valid too.
      const bool number = entry.is_number();
      args.fail(number ? reference.error() : "invalid argument `" + where + "`: expected an item's resource id or an item");
    }
    items.push_back(std::move(item));
  }
}

// The fields that the kind of `node` has, as the page gave them; a field
// that the kind does not have is an error.
void MenuCommands::setup(Node& node, Arguments& fields, const std::string& owner) {
  // Null counts as absent, so a page may send every field and leave null those that the kind
  // lacks.
  auto refuse = [&](std::string_view key, std::string_view what) {
    if (!fields.value(key).is_null()) fields.fail(menu::kindWithArticle(node) + " has no " + std::string(what));
  };
  // The built-in text and accelerator go in first as defaults; the page's own fields, read below,
  // replace them where the item has such a field.
  if (auto predefined = node.predefined()) {
    const auto& info = menu::predefinedInfo(*predefined);
    node.text = std::string(info.text);
    if (*predefined == menu::Predefined::About) {
      const ApplicationContext& context = *host_.context;
      // The application's name is escaped because it lands in a text where "_" marks the mnemonic.
      node.text += " " + literalText(context.configuration.productName.value_or(context.packageDetails.name));
    }
    // value() throws if parsing failed, so every accelerator in the predefined table must be one
    // that parseAccelerator accepts.
    if (!info.accelerator.empty()) node.accelerator = menu::parseAccelerator(info.accelerator).value();
  }
  if (node.hasText()) {
    if (auto text = fields.optionalString("text")) node.text = *text;
  } else {
    refuse("text", "text");
  }
  if (node.hasEnabledState()) {
    // Left out, the node keeps the state it was constructed with.
    if (auto enabled = fields.optionalBoolean("enabled")) node.enabled = *enabled;
  } else {
    refuse("enabled", "enabled state");
  }
  if (node.hasAccelerator()) {
    if (auto text = fields.optionalString("accelerator")) {
      auto accelerator = menu::parseAccelerator(*text);
      if (accelerator) node.accelerator = *accelerator;
      else fields.fail(accelerator.error());
    }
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
  // Only refused here: create reads the items itself, after this item has been counted in `made`.
  if (!node.hasItems()) refuse("items", "items");
}

// Checks the fields, builds the item and then its children. Null means that `fields` has failed,
// but a failed append still returns the node, so callers must test fields.ok() and not the
// pointer.
NodePtr MenuCommands::create(Arguments& fields, const std::string& owner, int depth, std::vector<NodePtr>& made) {
  const std::string kindText = fields.string("kind");
  auto kind = menu::kindFromName(kindText);
  // Testing ok() first keeps the error of a missing or non-string `kind` from giving way to this
  // one.
  if (fields.ok() && !kind) fields.fail("invalid argument `kind`: expected Menu, Submenu, MenuItem, Check, Icon or Predefined");
  auto id = fields.optionalString("id");
  // An empty id is an error, not a request for an automatic one.
  if (id && (id->empty() || id->size() > kMaxIdBytes))
    fields.fail("invalid argument `id`: expected 1 to " + std::to_string(kMaxIdBytes) + " bytes");
  std::optional<menu::Predefined> predefined;
  // While ok() holds here, `kind` has a value, because an unknown name has already failed above;
  // the dereference depends on that.
  if (fields.ok() && *kind == Kind::Predefined) {
    const std::string item = fields.string("item");
    predefined = menu::predefinedFromName(item);
    if (fields.ok() && !predefined)
      fields.fail("invalid argument `item`: expected one of " + std::string(menu::predefinedNames()));
  } else if (fields.ok() && !fields.value("item").is_null()) {
    fields.fail(menu::withArticle(kindText) + " has no predefined item");
  }
  // Counts over all levels of the call: with 2048 items already made, the next one fails.
  if (fields.ok() && made.size() >= kMaxMadePerCall)
    fields.fail("too many items: one call makes at most " + std::to_string(kMaxMadePerCall));
  if (!fields.ok()) return nullptr;

  // The counter moves only for items without an id of their own, and the first automatic id is
  // "auto-1".
  auto node = std::make_shared<Node>(*kind, id ? *id : "auto-" + std::to_string(++lastAutomaticId_), owner);
  // Must come before setup, which takes the default text and accelerator from the predefined item.
  if (predefined) node->setPredefined(*predefined);
  setup(*node, fields, owner);
  if (!fields.ok()) return nullptr;
  // A parent enters before its children, so it counts against the limit while they are made.
  made.push_back(node);
  if (node->hasItems()) {
    std::vector<NodePtr> items;
    readItems(fields, "items", owner, depth, items, made);
    if (!fields.ok()) return nullptr;
    // The children are complete by now. append can still refuse them as a group, and its message
    // then becomes this item's error.
    if (auto error = node->append(items)) fields.fail(*error);
  }
  return node;
}

// `new` and create_default: the item the fields describe, with every item made
// for it registered to the caller; null (and answered) on an error.
NodePtr MenuCommands::makeFromFields(const Json& fieldsJson, InvokeRequest& request) {
  // `fieldsJson` must outlive this function's use of `fields`, which reads it in place.
  Arguments fields(fieldsJson);
  std::vector<NodePtr> made;
  NodePtr node = fields.ok() ? create(fields, request.webviewLabel, 0, made) : nullptr;
  // The budget is checked for all new items together before the first is registered, so a call
  // never leaves half a menu behind. On an error `made` simply drops its nodes.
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
bool MenuCommands::build(std::string_view command, InvokeRequest& request, Arguments& args) {
  const std::string& owner = request.webviewLabel;
  Responder& responder = request.responder;
  if (command == "new" || command == "create_default") {
    // reject returns nothing; the comma lets one statement answer the request and report the
    // command as handled. The same form recurs below.
    if (!args.ok()) return responder.reject(args.error()), true;
    // For `new` the request's arguments are themselves the item's fields; create_default ignores
    // its arguments.
    NodePtr node = makeFromFields(command == "new" ? request.args : defaultMenuFields(), request);
    if (node != nullptr) responder.resolve(describe(node, owner));
    return true;
  }
  if (command == "append" || command == "prepend" || command == "insert") {
    NodePtr menu = node(args, owner);
    if (args.ok() && !menu->hasItems()) args.fail(lacks(*menu, "items"));
    std::size_t position = 0;
    if (args.ok()) {
      // append goes after the last item. insert accepts 0 up to and including the current count:
      // with three items, position 3 is valid and also appends.
      position = command == "prepend" ? 0 : menu->items().size();
      if (command == "insert")
        position = static_cast<std::size_t>(args.integer("position", 0, static_cast<std::int64_t>(menu->items().size())));
    }
    std::vector<NodePtr> items, made;
    if (args.ok()) readItems(args, "items", owner, 0, items, made);
    if (args.ok())
      if (auto error = menu->insertionError(position, items)) args.fail(*error);
    if (args.ok())
      if (auto error = presenter_.growthError(*menu, items)) args.fail(*error);
    if (args.ok())
      if (auto full = host_.resources->budgetError(owner, made.size(), 0)) args.fail(*full);
    // The last way out before anything changes: the menu and the resource table are as they were,
    // so a rejected call inserts and registers nothing.
    if (!args.ok()) return responder.reject(args.error()), true;
    menu->insert(position, items);
    for (const auto& each : made) each->rid = host_.resources->add(owner, each).value_or(0);
    presenter_.itemsChanged(menu);
    responder.resolve(nullptr);
    return true;
  }
  if (command == "remove" || command == "remove_at" || command == "items" || command == "get") {
    NodePtr menu = node(args, owner);
    if (args.ok() && !menu->hasItems()) args.fail(lacks(*menu, "items"));
    if (!args.ok()) return responder.reject(args.error()), true;
    if (command == "items") {
      Json list = Json::array();
      // describe can register an item again, so listing a menu may add to the resources the page
      // holds.
      for (const auto& item : menu->items()) list.push_back(describe(item, owner));
      return responder.resolve(list), true;
    }
    if (command == "get") {
      const std::string id = args.string("id");
      if (!args.ok()) return responder.reject(args.error()), true;
      // An unknown id answers null and is no error.
      NodePtr item = menu->find(id);
      return responder.resolve(item ? describe(item, owner) : Json(nullptr)), true;
    }
    if (command == "remove") {
      NodePtr item = node(args, owner, "item");
      // The removal happens inside this condition, once both ids have been resolved. The item
      // keeps its resource id, so the page can put it into another menu.
      if (args.ok() && !menu->remove(*item))
        args.fail("resource " + std::to_string(item->rid) + " is not an item of menu " + std::to_string(menu->rid));
      if (!args.ok()) return responder.reject(args.error()), true;
      presenter_.itemsChanged(menu);
      return responder.resolve(nullptr), true;
    }
    // Unlike insert, this does not check against the item count: where removeAt finds nothing, the
    // answer is null and the shown menus stay as they are.
    const auto position = static_cast<std::size_t>(args.integer("position", 0, kMaxRid));
    if (!args.ok()) return responder.reject(args.error()), true;
    NodePtr removed = menu->removeAt(position);
    if (removed != nullptr) presenter_.itemsChanged(menu);
    responder.resolve(removed ? describe(removed, owner) : Json(nullptr));
    return true;
  }
  return false;
}

// Where menus are shown.
bool MenuCommands::show(std::string_view command, InvokeRequest& request, Arguments& args) {
  Responder& responder = request.responder;
  // Menus that only another desktop system has: there is nothing to set here.
  if (command == "set_as_help_menu_for_nsapp" || command == "set_as_windows_menu_for_nsapp") {
    if (!args.ok()) return responder.reject(args.error()), true;
    return responder.resolve(nullptr), true;
  }
  if (command != "set_as_app_menu" && command != "set_as_window_menu" && command != "popup") return false;
  NodePtr menu = node(args, request.webviewLabel);
  // A popup can show anything that holds items, a Submenu included, while the two menu bar
  // commands insist on a Menu.
  if (args.ok() && command == "popup" && !menu->hasItems()) args.fail(lacks(*menu, "items"));
  if (args.ok() && command != "popup" && menu->kind() != Kind::Menu)
    args.fail("resource " + std::to_string(menu->rid) + " is " + menu::kindWithArticle(*menu) + ", not a Menu");
  // Checked before anything is shown; a menu of exactly the limit still passes.
  if (args.ok() && menu::unfoldedSize(*menu, menu::kMaxUnfoldedItems) > menu::kMaxUnfoldedItems)
    args.fail("menu too large: resource " + std::to_string(menu->rid) + " has more than " +
              std::to_string(menu::kMaxUnfoldedItems) + " items when unfolded");
  // Answered before the window lookup, since the application's menu takes no `window` argument.
  if (command == "set_as_app_menu") {
    if (!args.ok()) return responder.reject(args.error()), true;
    presenter_.setAppMenu(menu);
    return responder.resolve(nullptr), true;
  }
  window::Window* target = args.ok() ? window(args, request) : nullptr;
  if (command == "set_as_window_menu") {
    if (!args.ok()) return responder.reject(args.error()), true;
    presenter_.setWindowMenu(*target, menu);
    return responder.resolve(nullptr), true;
  }
  // Stays empty without `at`, which makes the popup open at the pointer.
  std::optional<std::pair<double, double>> at;
  if (args.ok() && !args.value("at").is_null()) {
    Arguments position(args.value("at"));
    const double x = position.number("x", -kMaxCoordinate, kMaxCoordinate);
    const double y = position.number("y", -kMaxCoordinate, kMaxCoordinate);
    if (!position.ok()) args.fail("invalid argument `at`: " + position.error());
    // Set even when a coordinate was bad, but the check below then rejects the request before it
    // is used.
    at = {x, y};
  }
  if (!args.ok()) return responder.reject(args.error()), true;
  presenter_.popup(menu, *target, at);
  responder.resolve(nullptr);
  return true;
}

// What each item shows and does.
bool MenuCommands::state(std::string_view command, InvokeRequest& request, Arguments& args) {
  // One row per item property: the commands that read and write it, its name in errors, and the
  // Node test for whether an item has it.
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
  // No row matched, so the command is unknown to the whole group, this being the last part that
  // run tries.
  if (field == nullptr) return false;
  Responder& responder = request.responder;
  NodePtr item = node(args, request.webviewLabel);
  if (args.ok() && !((*item).*(field->has))()) args.fail(lacks(*item, field->what));
  if (!args.ok()) return responder.reject(args.error()), true;

  // The three readers answer here; what follows only writes.
  if (command == "text") return responder.resolve(item->text), true;
  if (command == "is_enabled") return responder.resolve(item->enabled), true;
  if (command == "is_checked") return responder.resolve(item->checked), true;
  if (command == "set_text") {
    std::string text = args.string("text");
    // Each setter writes only after its argument has passed, so a rejected request leaves the item
    // unchanged.
    if (args.ok()) item->text = std::move(text);
  } else if (command == "set_enabled") {
    const bool enabled = args.boolean("enabled");
    if (args.ok()) item->enabled = enabled;
  } else if (command == "set_checked") {
    const bool checked = args.boolean("checked");
    if (args.ok()) item->checked = checked;
  } else if (command == "set_accelerator") {
    // null takes the accelerator away.
    auto text = args.optionalString("accelerator");
    std::optional<menu::Accelerator> accelerator;
    if (text) {
      auto parsed = menu::parseAccelerator(*text);
      // A parse error is reported only if reading the argument raised none, so the earlier error
      // stands.
      if (parsed) accelerator = *parsed;
      else if (args.ok()) args.fail(parsed.error());
    }
    if (args.ok()) item->accelerator = accelerator;
  } else if (command == "set_icon") {
    // null takes the icon away.
    auto image = icon(args, request.webviewLabel);
    // Without the check, a bad image id would come back as null and take the existing icon away.
    if (args.ok()) item->icon = std::move(image);
  }
  if (!args.ok()) return responder.reject(args.error()), true;
  // The accelerators follow what is enabled and what keys the items have.
  presenter_.itemChanged(item, command == "set_enabled" || command == "set_accelerator");
  responder.resolve(nullptr);
  return true;
}

}  // namespace

void addMenuPlugin(bridge::PluginTable& table, const PluginHost& host) {
  // MenuCommands cannot be copied, so the handler holds it by shared pointer: copies of the
  // handler use the same presenter and id counter, which live as long as the last copy.
  auto commands = std::make_shared<MenuCommands>(host);
  table.add("menu", [commands](std::string_view command, InvokeRequest& request) {
    return commands->run(command, request);
  });
}

}  // namespace shell::plugins
