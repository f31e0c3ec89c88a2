  // The event group: events between pages and native code.
  //   const unlisten = await api.event.listen("scan-finished", (e) => show(e.payload));
  //   await api.event.emit("scan-requested", { full: true });
  //   unlisten();
  api.event = {
    // Fulfilled with a function that stops this listener.
    listen: (event, handler, options = {}) => {
      const args = options.target === undefined ? { event } : { event, target: options.target };
      return bridge
        .listen("plugin:event|listen", args, handler)
        .then((id) => () => bridge.unlisten("plugin:event|unlisten", { event, id }, id));
    },
    once: (event, handler, options = {}) => {
      let stop = null;
      let done = false;
      return api.event
        .listen(event, (e) => {
          if (done) return;
          done = true;
          if (stop) stop();
          handler(e);
        }, options)
        .then((unlisten) => {
          stop = unlisten;
          if (done) unlisten();
          return unlisten;
        });
    },
    emit: (event, payload) => invoke("plugin:event|emit", { event, payload }),
    emitTo: (target, event, payload) => invoke("plugin:event|emit_to", { target, event, payload }),
  };
