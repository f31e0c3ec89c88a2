// The global page API object, window.__SHELL__: what a page of the
// application uses to reach native code.
(() => {
  "use strict";
  const bridge = window.__SHELL_BRIDGE__;
  if (!bridge || window.__SHELL__) return;

  const api = {
    core: {
      // invoke(name, args = {}, options) -> Promise, fulfilled with the
      // command's value or rejected with its error value (for the shell's
      // own errors, a plain string).
      invoke: (name, args, options) => bridge.invoke(name, args, options),
    },
  };
  Object.freeze(api.core);
  Object.defineProperty(window, "__SHELL__", { value: Object.freeze(api), enumerable: false });
})();
