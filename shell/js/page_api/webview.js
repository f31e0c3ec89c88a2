  // The webview group. Every helper takes an optional web view label last
  // and defaults to the calling web view; sizes and positions are in
  // physical pixels.
  api.webview = (() => {
    const call = (command, args, label) =>
      invoke(`plugin:webview|${command}`, label === undefined ? args : { ...args, label });
    return {
      getAllWebviews: () => call("get_all_webviews", {}),
      webviewPosition: (label) => call("webview_position", {}, label),
      webviewSize: (label) => call("webview_size", {}, label),
      internalToggleDevtools: (label) => call("internal_toggle_devtools", {}, label),
      clearAllBrowsingData: (label) => call("clear_all_browsing_data", {}, label),
      setWebviewZoom: (zoom, label) => call("set_webview_zoom", { zoom }, label),
      setWebviewBackgroundColor: (color, label) => call("set_webview_background_color", { color }, label),
      setWebviewFocus: (label) => call("set_webview_focus", {}, label),
      webviewHide: (label) => call("webview_hide", {}, label),
      webviewShow: (label) => call("webview_show", {}, label),
      setWebviewSize: (size, label) => call("set_webview_size", { size }, label),
      setWebviewPosition: (position, label) => call("set_webview_position", { position }, label),
      webviewClose: (label) => call("webview_close", {}, label),
      createWebview: (options = {}) => call("create_webview", options),
      createWebviewWindow: (options = {}) => call("create_webview_window", options),
      reparent: (options = {}) => call("reparent", options),
    };
  })();
