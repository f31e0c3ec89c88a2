// The shell's private side of the bridge, injected into the top frame in a
// script world of the shell's own. Page scripts cannot reach this world:
// its globals, prototypes and JSON are not theirs, and the native message
// handler exists only here. So what this script tells native code about the
// frame (its origin and address) is read from the frame itself, not from
// anything a page could hook.
//
// It takes the requests that the page world's plumbing dispatches on the
// document (see bridge.js for their form), refuses at once, without
// posting, those that cannot pass (too large; from a frame off the page
// origin when no remote content has any grant), and posts the rest as
// "<[origin, address, name] as JSON>\n<arguments as JSON>", or, with binary
// arguments, as ["request", that text, name, bytes, ...] (see posted.hpp
// for the forms and how large bytes go in chunks). Refusing here costs the
// application nothing, whatever the request's size. An answer of bytes goes
// to the page as [id, ArrayBuffer].
(() => {
  "use strict";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.shellInvoke;
  if (!handler) return;

  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const maxRequestLength = @SHELL_MAX_REQUEST_BYTES@;
  const maxBinaryBytes = @SHELL_MAX_BINARY_BYTES@;
  const maxBinaryParts = @SHELL_MAX_BINARY_PARTS@;
  const chunkBytes = @SHELL_CHUNK_BYTES@;
  const isArray = Array.isArray;
  const Bytes = Uint8Array;
  const encoder = new TextEncoder();
  const remoteContentHasGrants = @SHELL_REMOTE_GRANTS@;
  const pageOrigin = "@SHELL_PAGE_ORIGIN@";
  const tooLarge = "@SHELL_TOO_LARGE@";
  const notAllowed = "@SHELL_NOT_ALLOWED@";  // "{}" stands for the command's name
  const digits = /^[0-9]{1,15}$/;

  // One answer event serves answer after answer, as in the page's world;
  // an answer given while it is being dispatched gets one of its own.
  let spareAnswer = null;
  const dispatchAnswer = (detail) => {
    const event = spareAnswer || new CustomEvent("shell-bridge-answer");
    spareAnswer = null;
    event.initCustomEvent("shell-bridge-answer", false, false, detail);
    document.dispatchEvent(event);
    spareAnswer = event;
  };
  const answer = (id, text) => dispatchAnswer(`${id}:${text}`);
  const answerBytes = (id, buffer) => dispatchAnswer([Number(id), buffer]);
  const refuse = (id, value) => answer(id, stringify({ ok: false, value }));

  // The frame's own origin, fixed for the life of its document (for a
  // srcdoc or about:blank frame, the origin of the document that made it).
  const origin = typeof self.origin === "string" ? self.origin : location.origin;
  const local = origin === pageOrigin;
  const localHead = `${stringify([origin, ""]).slice(0, -1)},`;

  // The binary parts of a request's detail ([text, name, buffer, ...]),
  // checked; a refusal's text when they cannot be sent.
  const binaryParts = (detail) => {
    const parts = detail.slice(1);
    if (parts.length % 2 !== 0 || parts.length / 2 > maxBinaryParts) return "malformed binary arguments";
    let total = 0;
    for (let at = 0; at < parts.length; at += 2) {
      if (typeof parts[at] !== "string" || !(parts[at + 1] instanceof ArrayBuffer)) return "malformed binary arguments";
      total += parts[at + 1].byteLength;
    }
    return total > maxBinaryBytes ? "more binary data than a request may carry" : parts;
  };

  // Script messages carry no binary type: bytes cross as base64 text. Small
  // ones go in the request itself; larger ones are uploaded a chunk at a
  // time first (each post waits for the one before, so that native code
  // takes them in turns with its other work), and the request names the
  // upload.
  const sendable = async (buffer) => {
    const bytes = new Bytes(buffer);
    if (bytes.length <= chunkBytes) return bytes.toBase64();
    let upload = 0;
    for (let at = 0; at < bytes.length; at += chunkBytes) {
      upload = await post(["upload", upload, bytes.subarray(at, at + chunkBytes).toBase64(), bytes.length]);
    }
    return upload;
  };
  // A long request text goes the same way, as its UTF-8 bytes. Most
  // requests are short text, posted as they are.
  const send = (request, parts) => {
    if (parts || request.length > chunkBytes) return sendInParts(request, parts);
    try {
      return post(request);
    } catch (error) {
      return Promise.reject(error);
    }
  };
  const sendInParts = async (request, parts) => {
    const long = request.length > chunkBytes;
    const message = ["request", long ? await sendable(encoder.encode(request).buffer) : request];
    parts = parts || [];
    for (let at = 0; at < parts.length; at += 2) message.push(parts[at], await sendable(parts[at + 1]));
    return post(message);
  };
  // An answer of bytes: [base64], or [id, size] of one to pull a chunk at a time.
  const received = async (reply) => {
    if (reply.length === 1) return Bytes.fromBase64(reply[0]).buffer;
    const [answer, size] = reply;
    const bytes = new Bytes(size);
    for (let at = 0; at < size; at += chunkBytes) bytes.subarray(at).setFromBase64(await post(["pull", answer, at]));
    return bytes.buffer;
  };

  const onRequest = (event) => {
    // The page's detail reaches this world as a copy: its objects are this
    // world's own, with this world's prototypes.
    const detail = event.detail;
    const binary = isArray(detail) && detail.length > 1;
    const text = binary ? detail[0] : detail;
    if (typeof text !== "string") return;
    // Only the short head is searched, so that malformed text costs nothing.
    const idEnd = text.slice(0, 17).indexOf(":");
    const lengthEnd = text.slice(0, idEnd + 18).indexOf(":", idEnd + 1);
    const id = text.slice(0, idEnd);
    const nameLength = text.slice(idEnd + 1, lengthEnd);
    // Without an id there is no one to answer: the request is left untaken,
    // which the sender sees as the event not being cancelled.
    if (idEnd < 1 || lengthEnd < 0 || !digits.test(id) || !digits.test(nameLength)) return;
    event.preventDefault();
    const nameEnd = lengthEnd + 1 + Number(nameLength);
    if (nameEnd > text.length) return refuse(id, "invalid invoke request: the command name is cut short");
    const name = text.slice(lengthEnd + 1, nameEnd);
    if (text.length > maxRequestLength) return refuse(id, tooLarge);
    if (!local && !remoteContentHasGrants) return refuse(id, notAllowed.replace("{}", () => name));
    // The address matters only to remote grants; local content needs none.
    const parts = binary ? binaryParts(detail) : undefined;
    if (typeof parts === "string") return refuse(id, `invalid invoke request: ${parts}`);
    const head = local ? `${localHead}${stringify(name)}]` : stringify([origin, location.href, name]);
    const request = `${head}\n${text.slice(nameEnd)}`;
    send(request, parts)
      .then((reply) => (isArray(reply) ? received(reply).then((buffer) => answerBytes(id, buffer)) : answer(id, reply)))
      .catch((error) => refuse(id, `the bridge failed: ${error && error.message ? error.message : error}`));
  };

  document.addEventListener("shell-bridge-request", onRequest, true);
})();
