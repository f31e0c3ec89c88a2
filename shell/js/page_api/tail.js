  for (const group of Object.values(api)) Object.freeze(group);
  Object.defineProperty(window, "__SHELL__", { value: Object.freeze(api), enumerable: false });
})();
