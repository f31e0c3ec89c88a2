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
// "<[origin, address, name] as JSON>\n<arguments as JSON>". Refusing here
// costs the application nothing, whatever the request's size.
(() => {
  "use strict";
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.shellInvoke;
  if (!handler) return;

  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const maxRequestLength = @SHELL_MAX_REQUEST_BYTES@;
  const remoteContentHasGrants = @SHELL_REMOTE_GRANTS@;
  const pageOrigin = "@SHELL_PAGE_ORIGIN@";
  const tooLarge = "@SHELL_TOO_LARGE@";
  const notAllowed = "@SHELL_NOT_ALLOWED@";  // "{}" stands for the command's name
  const digits = /^[0-9]{1,15}$/;

  const answer = (id, text) =>
    document.dispatchEvent(new CustomEvent("shell-bridge-answer", { detail: `${id}:${text}` }));
  const refuse = (id, value) => answer(id, stringify({ ok: false, value }));

  // The frame's own origin, fixed for the life of its document (for a
  // srcdoc or about:blank frame, the origin of the document that made it).
  const origin = typeof self.origin === "string" ? self.origin : location.origin;
  const local = origin === pageOrigin;
  const localHead = `${stringify([origin, ""]).slice(0, -1)},`;

  const onRequest = (event) => {
    const text = event.detail;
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
    const head = local ? `${localHead}${stringify(name)}]` : stringify([origin, location.href, name]);
    post(`${head}\n${text.slice(nameEnd)}`).then(
      (reply) => answer(id, reply),
      (error) => refuse(id, `the bridge failed: ${error && error.message ? error.message : error}`));
  };

  document.addEventListener("shell-bridge-request", onRequest, true);
})();
