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
    // App-level events ("theme-changed", "menu-activated", "exit-requested", "drag-enter",
    // "drag-over", "drag-drop", "drag-leave"); fulfilled with a function that stops this listener.
    listen: (event, handler) =>
      bridge
        .listen("plugin:app|register_listener", { event }, handler)
        .then((id) => () => bridge.unlisten("plugin:app|remove_listener", { event, id }, id)),
    // The four drag events of drops from other programs as one handler:
    //   handler({ type: "enter" | "over" | "drop" | "leave", paths, urls, position })
    // (a leave carries the type alone). Fulfilled with a function that stops all four.
    onDragDrop: (handler) => {
      const types = { "drag-enter": "enter", "drag-over": "over", "drag-drop": "drop", "drag-leave": "leave" };
      const started = Object.entries(types).map(([event, type]) =>
        api.app.listen(event, (e) => handler({ type, ...(e.payload || {}) })),
      );
      const stopAll = (stops) => () => Promise.all(stops.map((stop) => stop())).then(() => undefined);
      return Promise.allSettled(started).then((results) => {
        const stops = results.filter((r) => r.status === "fulfilled").map((r) => r.value);
        const failed = results.find((r) => r.status === "rejected");
        return failed ? stopAll(stops)().then(() => Promise.reject(failed.reason)) : stopAll(stops);
      });
    },
  };
