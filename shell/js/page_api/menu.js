  // The menu group: menus and their items, which the page holds by
  // resource id.
  //   const bar = await api.menu.new({ kind: "Menu", items: [
  //     { kind: "Submenu", text: "_Agent", items: [
  //       { kind: "MenuItem", id: "scan", text: "_Scan now", accelerator: "Ctrl+S" }] }] });
  //   await api.menu.setAsWindowMenu(bar.rid);
  //   const stop = await api.menu.onActivated((id) => { if (id === "scan") scan(); });
  const menuCommand = (command, args) => invoke(`plugin:menu|${command}`, args);
  api.menu = {
    // Each is fulfilled with the item as { rid, id, kind }.
    new: (fields) => menuCommand("new", fields),
    createDefault: () => menuCommand("create_default"),
    // `items`: one item or an array, each a resource id or the fields of a new item.
    append: (rid, items) => menuCommand("append", { rid, items }),
    prepend: (rid, items) => menuCommand("prepend", { rid, items }),
    insert: (rid, items, position) => menuCommand("insert", { rid, items, position }),
    remove: (rid, item) => menuCommand("remove", { rid, item }),
    removeAt: (rid, position) => menuCommand("remove_at", { rid, position }),
    items: (rid) => menuCommand("items", { rid }),
    get: (rid, id) => menuCommand("get", { rid, id }),
    // options: { window: label, at: { x, y } } (logical pixels in the window);
    // without `at`, the menu opens at the pointer.
    popup: (rid, options = {}) => menuCommand("popup", { ...options, rid }),
    setAsWindowMenu: (rid, window) => menuCommand("set_as_window_menu", window === undefined ? { rid } : { rid, window }),
    setAsAppMenu: (rid) => menuCommand("set_as_app_menu", { rid }),
    setAsHelpMenuForNSApp: (rid) => menuCommand("set_as_help_menu_for_nsapp", { rid }),
    setAsWindowsMenuForNSApp: (rid) => menuCommand("set_as_windows_menu_for_nsapp", { rid }),
    text: (rid) => menuCommand("text", { rid }),
    setText: (rid, text) => menuCommand("set_text", { rid, text }),
    isEnabled: (rid) => menuCommand("is_enabled", { rid }),
    setEnabled: (rid, enabled) => menuCommand("set_enabled", { rid, enabled }),
    isChecked: (rid) => menuCommand("is_checked", { rid }),
    setChecked: (rid, checked) => menuCommand("set_checked", { rid, checked }),
    // null takes the accelerator or icon away.
    setAccelerator: (rid, accelerator) => menuCommand("set_accelerator", { rid, accelerator }),
    setIcon: (rid, icon) => menuCommand("set_icon", { rid, icon }),
    // Calls handler(id) when an item this page made is chosen; fulfilled
    // with a function that stops it.
    onActivated: (handler) => api.app.listen("menu-activated", (event) => handler(event.payload.id)),
  };
