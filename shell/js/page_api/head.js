// The global page API object, window.__SHELL__: what a page of the
// application uses to reach native code.
//
// The bundle is this file, then one file per operation group (each adds its
// helpers to `api`), then tail.js, concatenated into one function at build
// time; so the group files share `api` and `invoke` and are not scripts of
// their own.
(() => {
  "use strict";
  const bridge = window.__SHELL_BRIDGE__;
  if (!bridge || Object.prototype.hasOwnProperty.call(window, "__SHELL__")) return;

  // invoke(name, args = {}) -> Promise, fulfilled with the command's value
  // or rejected with its error value (for the shell's own errors, a plain
  // string).
  const invoke = (name, args) => bridge.invoke(name, args);
  const api = { core: { invoke } };
