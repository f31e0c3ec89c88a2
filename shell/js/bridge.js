// The shell's bridge plumbing in the page's own script world, injected into
// the top frame before the page's own scripts.
//
// It holds nothing worth stealing: it cannot reach native code itself. It
// hands each invoke, as text, to the shell's private script world of the
// same frame through a DOM event; that world, which no page script can
// reach, tells native code which frame is asking, and the one answer comes
// back the same way. A page that hooks what this file uses (prototypes,
// toJSON, globals) sees only its own requests and answers, and can break
// only its own calls; so this file guards nothing beyond taking JSON and
// Promise before the page's scripts run.
//
// Requests: a "shell-bridge-request" event on the document whose detail is
// "<id>:<length of name>:<name><arguments as JSON>". Answers: a
// "shell-bridge-answer" event whose detail is "<id>:<answer JSON>", the
// answer being {"ok": bool, "value": any}.
//
// Events come the other way: native code calls receive() with one JSON text
// {event, ids, payload}, and each listener whose id is listed gets
// {event, id, payload}. The handlers live here, keyed by the id the native
// side gave when the listener was registered.
(() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__SHELL_BRIDGE__")) return;

  // Taken now, before any page script could replace them.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseCtor = Promise;

  const pending = new Map();
  let nextId = 1;

  document.addEventListener("shell-bridge-answer", (event) => {
    const text = event.detail;
    if (typeof text !== "string") return;
    const colon = text.indexOf(":");
    const id = Number(text.slice(0, colon));
    const settle = pending.get(id);
    if (colon < 1 || !settle) return;
    pending.delete(id);
    settle(text.slice(colon + 1));
  });

  const settleWith = (resolve, reject) => (answer) => {
    let decoded;
    try {
      decoded = parse(answer);
    } catch (error) {
      reject("invalid answer from the native side");
      return;
    }
    if (decoded.ok) resolve(decoded.value);
    else reject(decoded.value);
  };

  const invoke = (name, args = {}) =>
    new PromiseCtor((resolve, reject) => {
      if (typeof name !== "string") {
        reject("invalid invoke request: the command name must be a string");
        return;
      }
      let argsText;
      try {
        argsText = stringify(args);
      } catch (error) {
        reject(`invalid invoke request: ${error && error.message}`);
        return;
      }
      // Arguments that JSON cannot carry at all (a function, a symbol) read as none.
      if (typeof argsText !== "string") argsText = "{}";
      const id = nextId++;
      pending.set(id, settleWith(resolve, reject));
      const request = new CustomEvent("shell-bridge-request", {
        detail: `${id}:${name.length}:${name}${argsText}`,
        cancelable: true,
      });
      // The private world takes the request by cancelling the event.
      if (document.dispatchEvent(request)) {
        pending.delete(id);
        reject("the bridge is not available in this document");
      }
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
