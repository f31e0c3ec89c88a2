// The shell's bridge plumbing in the page's own script world, injected into
// the top frame before the page's own scripts.
//
// It holds nothing worth stealing: the right to call native code is not
// this script's to give. The shell's web process extension defines the call
// function (window.__SHELL_CHANNEL__, which no script can replace) on the
// main frame's document, and knows natively which document every call comes
// from; a page that hooks what this file uses (prototypes, toJSON, globals)
// sees only its own requests and answers, and can break only its own calls.
// So this file guards nothing beyond taking JSON and Promise before the
// page's scripts run.
//
// A call is channel(name, arguments as JSON, [binaryName, ArrayBuffer]...),
// and its promise is the page's: the extension fulfils it with the answer's
// value (a Uint8Array when the answer is bytes) or rejects it with the
// refusal.
//
// Bytes travel as bytes. An argument that is binary (an ArrayBuffer, a
// typed array, a DataView) is left out of the JSON text and sent beside it.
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

  const global = window;
  const apply = Reflect.apply;

  const rejected = Promise.reject;
  const refuse = (reason) => apply(rejected, PromiseCtor, [reason]);
  // More binary arguments than any call may carry: the call function refuses
  // the call by its own limit, so the rest need not be passed at all.
  const mostBinaryPassed = 64;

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
      if (binary.length < 2 * mostBinaryPassed) binary.push(key, bufferOf(value));
    }
    return rest && { rest, binary };
  };

  // The document's call function, once found: neither writable nor
  // configurable, it stays what it is for the document's life.
  let channel;

  // The call's own promise, made and settled natively, is the page's: one
  // promise a call. Nothing here throws: every failure is a rejection.
  const invoke = (name, args) => {
    if (typeof name !== "string") return refuse("invalid invoke request: the command name must be a string");
    if (channel === undefined) {
      const found = global.__SHELL_CHANNEL__;
      // A document that may not call native code has no call function: to
      // it, every command is one access control refuses.
      if (typeof found !== "function") return refuse(`Command ${name} not allowed by ACL`);
      channel = found;
    }
    try {
      // Most calls have no arguments: nothing to write or look through.
      if (args === undefined) return channel(name, "{}");
      const split = splitBinary(args);
      let argsText = stringify(split ? split.rest : args);
      // Arguments that JSON cannot carry at all (a function, a symbol) read as none.
      if (typeof argsText !== "string") argsText = "{}";
      const call = [name, argsText];
      if (split) for (let at = 0; at < split.binary.length; at++) call[at + 2] = split.binary[at];
      return apply(channel, undefined, call);
    } catch (error) {
      return refuse(`invalid invoke request: ${error && error.message}`);
    }
  };

  const handlers = new Map();
  const report = (error) => setTimeout(() => { throw error; });

  // Registers a listener through `command` (which answers with its id) and
  // keeps `handler` for that id; fulfilled with the id.
  const listen = (command, args, handler) => {
    if (typeof handler !== "function") return refuse("the event handler must be a function");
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
