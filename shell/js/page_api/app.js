  // The app group: the application's identity and application-wide state.
  api.app = {
    name: () => invoke("plugin:app|name"),
    version: () => invoke("plugin:app|version"),
    identifier: () => invoke("plugin:app|identifier"),
    shellVersion: () => invoke("plugin:app|shell_version"),
    supportsMultipleWindows: () => invoke("plugin:app|supports_multiple_windows"),
    bundleType: () => invoke("plugin:app|bundle_type"),
    show: () => invoke("plugin:app|app_show"),
    hide: () => invoke("plugin:app|app_hide"),
    setTheme: (theme) => invoke("plugin:app|set_app_theme", { theme: theme === undefined ? null : theme }),
    defaultWindowIcon: () => invoke("plugin:app|default_window_icon"),
    setDockVisibility: (visible) => invoke("plugin:app|set_dock_visibility", { visible }),
    // App-level events ("theme-changed", "menu-activated", "exit-requested"); fulfilled with
    // a function that stops this listener.
    listen: (event, handler) =>
      bridge
        .listen("plugin:app|register_listener", { event }, handler)
        .then((id) => () => bridge.unlisten("plugin:app|remove_listener", { event, id }, id)),
  };
