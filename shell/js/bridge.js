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
// Bytes travel as bytes. An argument that is binary (an ArrayBuffer, a
// typed array, a DataView) is left out of the JSON text and sent beside
// it: the detail is then [text, name, ArrayBuffer, ...]. An answer that is
// bytes comes as [id, ArrayBuffer] and fulfils the promise with a
// Uint8Array. The browser copies what crosses between the two worlds.
//
// Events come the other way: native code calls receive() with one JSON text
// {event, ids, payload}, or an array of them (events emitted together), and
// each listener whose id is listed gets {event, id, payload}. The handlers
// live here, keyed by the id the native side gave when the listener was
// registered.
(() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__SHELL_BRIDGE__")) return;

  // Taken now, before any page script could replace them.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseCtor = Promise;
  const isView = ArrayBuffer.isView;
  const tagOf = Function.prototype.call.bind(Object.prototype.toString);
  const ownKeys = Object.keys;
  const isArray = Array.isArray;
  const Bytes = Uint8Array;

  const pending = new Map();
  let nextId = 1;
  // One request event serves call after call (re-initialised each time),
  // so that neither world makes a new event object and wrapper for each;
  // a call made while it is being dispatched gets one of its own.
  let spareRequest = null;
  const requestEvent = (detail) => {
    const event = spareRequest || new CustomEvent("shell-bridge-request", { cancelable: true });
    spareRequest = null;
    event.initCustomEvent("shell-bridge-request", false, true, detail);
    return event;
  };

  const take = (id) => {
    const settle = pending.get(id);
    pending.delete(id);
    return settle;
  };

  document.addEventListener("shell-bridge-answer", (event) => {
    const detail = event.detail;
    if (isArray(detail)) {
      const settle = take(detail[0]);
      if (settle) settle.resolve(new Bytes(detail[1]));
      return;
    }
    if (typeof detail !== "string") return;
    const colon = detail.indexOf(":");
    const settle = colon < 1 ? undefined : take(Number(detail.slice(0, colon)));
    if (!settle) return;
    let decoded;
    try {
      decoded = parse(detail.slice(colon + 1));
    } catch (error) {
      settle.reject("invalid answer from the native side");
      return;
    }
    if (decoded.ok) settle.resolve(decoded.value);
    else settle.reject(decoded.value);
  });

  const isBinary = (value) => isView(value) || tagOf(value) === "[object ArrayBuffer]";
  // The bytes a binary value shows, as an ArrayBuffer of their own when it
  // shows only part of its buffer (what crosses is whole buffers).
  const bufferOf = (value) => {
    if (!isView(value)) return value;
    const { buffer, byteOffset, byteLength } = value;
    if (byteOffset === 0 && byteLength === buffer.byteLength && tagOf(buffer) === "[object ArrayBuffer]") return buffer;
    return new Bytes(buffer, byteOffset, byteLength).slice().buffer;
  };
  // The arguments' binary values, as [name, buffer, ...], and the arguments
  // without them; nothing when there are none.
  const splitBinary = (args) => {
    if (args === null || typeof args !== "object" || isArray(args) || isBinary(args)) return undefined;
    let rest;
    const binary = [];
    for (const key of ownKeys(args)) {
      const value = args[key];
      if (!isBinary(value)) continue;
      if (!rest) rest = { ...args };
      delete rest[key];
      binary.push(key, bufferOf(value));
    }
    return rest && { rest, binary };
  };

  const invoke = (name, args = {}) =>
    new PromiseCtor((resolve, reject) => {
      if (typeof name !== "string") {
        reject("invalid invoke request: the command name must be a string");
        return;
      }
      let argsText;
      const split = splitBinary(args);
      try {
        argsText = stringify(split ? split.rest : args);
      } catch (error) {
        reject(`invalid invoke request: ${error && error.message}`);
        return;
      }
      // Arguments that JSON cannot carry at all (a function, a symbol) read as none.
      if (typeof argsText !== "string") argsText = "{}";
      const id = nextId++;
      pending.set(id, { resolve, reject });
      const text = `${id}:${name.length}:${name}${argsText}`;
      const request = requestEvent(split ? [text, ...split.binary] : text);
      // The private world takes the request by cancelling the event.
      const untaken = document.dispatchEvent(request);
      spareRequest = request;
      if (untaken) {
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

  const deliverEvent = (message) => {
    if (!message || !isArray(message.ids)) return;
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

  // One message, or a burst of them as an array, in the order emitted.
  const receive = (text) => {
    let message;
    try {
      message = parse(text);
    } catch (error) {
      return;
    }
    if (!isArray(message)) return deliverEvent(message);
    for (const each of message) deliverEvent(each);
  };

  Object.defineProperty(window, "__SHELL_BRIDGE__", {
    value: Object.freeze({ invoke, listen, unlisten, receive }),
    enumerable: false,
  });
})();
