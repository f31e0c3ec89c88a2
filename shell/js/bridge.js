// The shell's bridge plumbing, injected into the top frame of every page
// before the page's own scripts. It carries each invoke to native code as
// one JSON text and settles the invoke's promise with the one answer.
//
// The native side accepts a request as coming from the local page only when
// it carries this process's bridge token, which lives in this closure alone:
// frames of other origins (and pages loaded from elsewhere) never see it.
//
// Events come the other way: native code calls receive() with one JSON text
// {event, ids, payload}, and each listener whose id is listed gets
// {event, id, payload}. The handlers live here, keyed by the id the native
// side gave when the listener was registered.
(() => {
  "use strict";
  const token = "@SHELL_BRIDGE_TOKEN@";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.shellInvoke;
  if (!handler || Object.prototype.hasOwnProperty.call(window, "__SHELL_BRIDGE__")) return;

  // Taken now, before any page script could replace them.
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseCtor = Promise;
  const local = window.location.protocol === "shell:" && window.location.host === "localhost";

  const invoke = (name, args = {}, options) =>
    new PromiseCtor((resolve, reject) => {
      let request;
      try {
        request = stringify({ token: local ? token : "", name, args, options });
      } catch (error) {
        reject(`invalid invoke request: ${error && error.message}`);
        return;
      }
      post(request).then(
        (answer) => {
          let decoded;
          try {
            decoded = parse(answer);
          } catch (error) {
            reject("invalid answer from the native side");
            return;
          }
          if (decoded.ok) resolve(decoded.value);
          else reject(decoded.value);
        },
        (error) => reject(`the bridge failed: ${error && error.message ? error.message : error}`));
    });

  const handlers = new Map();
  const report = (error) => setTimeout(() => { throw error; });

  // Registers a listener through `command` (which answers with its id) and
  // keeps `handler` for that id; fulfilled with the id.
  const listen = (command, args, handler) => {
    if (typeof handler !== "function") return PromiseCtor.reject("the event handler must be a function");
    return invoke(command, args).then((id) => {
      handlers.set(id, handler);
      return id;
    });
  };

  // Stops delivery at once, then tells the native side.
  const unlisten = (command, args, id) => {
    handlers.delete(id);
    return invoke(command, args);
  };

  const receive = (text) => {
    let message;
    try {
      message = parse(text);
    } catch (error) {
      return;
    }
    if (!message || !Array.isArray(message.ids)) return;
    for (const id of message.ids) {
      const handler = handlers.get(id);
      if (!handler) continue;
      // One failing handler must not keep the others from their event.
      try {
        handler({ event: message.event, id, payload: message.payload });
      } catch (error) {
        report(error);
      }
    }
  };

  Object.defineProperty(window, "__SHELL_BRIDGE__", {
    value: Object.freeze({ invoke, listen, unlisten, receive }),
    enumerable: false,
  });
})();
