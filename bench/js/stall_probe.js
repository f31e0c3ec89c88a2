// Installed in the agent's page through WebDriver's execute_script; defines
// window.__STALL_PROBE__, whose run(name, reps, options) measures how long
// one heavy command holds the agent's main thread, without any change to
// the agent.
//
// The method: the page starts the heavy command and, until it has settled
// and `tail` ms more (a change may show after its answer, on a later turn of
// the main loop), pings the agent with plugin:app|version, each awaited
// before the next. The main thread answers a ping only between other work,
// so a ping's round trip, less the median round trip of idle pings just
// before, is how long it waited for the main thread.
//
// The page's own thread can hold a ping too (when it parses a large answer,
// say). A timer ticks in the page meanwhile; a gap between two ticks is
// time the page was busy, and the part of a ping that overlaps such a gap is
// not counted against the agent. Both figures come back: `stall`, the
// longest wait for the agent, and `pageBusy`, the longest gap.
(() => {
  "use strict";
  if (window.__STALL_PROBE__) return;
  const shell = window.__SHELL__;
  const invoke = shell.core.invoke;
  const now = () => performance.now();
  const ping = () => invoke("plugin:app|version");
  const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  };
  const kib = (bytes) => `${(bytes / 1024).toLocaleString("en", { maximumFractionDigits: 0 })} KiB`;
  const mib = (bytes) => `${(bytes / 1048576).toLocaleString("en", { maximumFractionDigits: 1 })} MiB`;
  const count = (n) => n.toLocaleString("en");

  // The limits of the bridge and of the groups (docs/api/*.md).
  const MAX_REQUEST = 16 * 1024 * 1024;
  const MAX_BYTES = 64 * 1024 * 1024;
  // What arguments may take once parsed, and what a number in an array
  // counts for in it.
  const MAX_PARSED = 160 * 1024 * 1024;
  const PARSED_NUMBER = 32;
  const MAX_PATH_PARTS = 1024;
  const MAX_PATH_STRING = 65536;
  const MAX_LISTENERS = 10000;
  const TITLE_BYTES = 65536;
  // Room for the head of a request ("<id>:<length>:<name>" and the
  // argument names) under MAX_REQUEST.
  const HEAD_ROOM = 4096;

  // ---- inputs --------------------------------------------------------------

  // Bytes that do not compress (xorshift32, going on from call to call).
  let seed = 0x9e3779b9;
  const noise = (length) => {
    const bytes = new Uint8Array(length);
    const words = new Uint32Array(bytes.buffer, 0, length >> 2);
    let x = seed;
    for (let i = 0; i < words.length; i++) {
      x ^= x << 13;
      x ^= x >>> 17;
      x ^= x << 5;
      words[i] = x;
    }
    for (let i = words.length * 4; i < length; i++) bytes[i] = (x >>> (8 * (i & 3))) & 255;
    seed = x;
    return bytes;
  };

  const crcTable = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();
  const crc32 = (bytes) => {
    let c = 0xffffffff;
    for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 255] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const deflate = async (bytes) =>
    new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate"))).arrayBuffer());

  // A PNG file of RGBA pixels (8 bits a channel), each row given by `row(y, out)`.
  const png = async (width, height, row) => {
    const stride = width * 4 + 1;
    const raw = new Uint8Array(stride * height);
    for (let y = 0; y < height; y++) row(y, raw.subarray(y * stride + 1, (y + 1) * stride));
    const data = await deflate(raw);
    const chunk = (type, body) => {
      const out = new Uint8Array(12 + body.length);
      const view = new DataView(out.buffer);
      view.setUint32(0, body.length);
      for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
      out.set(body, 8);
      view.setUint32(8 + body.length, crc32(out.subarray(4, 8 + body.length)));
      return out;
    };
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, width);
    view.setUint32(4, height);
    header.set([8, 6, 0, 0, 0], 8);
    const parts = [new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header), chunk("IDAT", data),
      chunk("IEND", new Uint8Array(0))];
    const file = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
    let at = 0;
    for (const part of parts) {
      file.set(part, at);
      at += part.length;
    }
    return file;
  };
  // 4096 x 4096, smooth: a small file that decodes to 64 MiB.
  const smoothPng = () =>
    png(4096, 4096, (y, out) => {
      for (let x = 0; x < out.length; x += 4) out.set([x >> 4, y >> 4, (x ^ y) & 255, 255], x);
    });
  // The largest square of noise whose file stays within MAX_BYTES: the
  // most bytes there are to decode.
  const noisePng = async () => {
    for (let side = 4094; ; side -= 2) {
      const file = await png(side, side, (y, out) => out.set(noise(out.length)));
      if (file.length <= MAX_BYTES) return { file, side };
    }
  };

  // Arrays whose JSON text is about `bytes` long: "[[],[],...]" (a value
  // each three bytes, each one an array to make) and "[0,0,...]".
  const emptyArrays = (bytes) => new Array(Math.floor(bytes / 3)).fill([]);
  const zeros = (bytes) => new Array(Math.floor(bytes / 2)).fill(0);

  // MAX_PATH_PARTS parts of `unit` repeated, as long as a request takes them.
  const pathParts = (unit) => {
    const length = Math.floor((MAX_REQUEST - HEAD_ROOM) / MAX_PATH_PARTS) - 3;  // quotes and a comma
    return new Array(MAX_PATH_PARTS).fill(unit.repeat(Math.floor(length / unit.length)));
  };

  // ---- menus ---------------------------------------------------------------

  const menu = shell.menu;
  const leafText = (i) => `Item ${String(i).padStart(2, "0")} of the shared submenu, with a label of some length`;
  const leafAccelerator = (i) => `${["Ctrl", "Alt", "Ctrl+Shift"][Math.floor(i / 24)]}+F${(i % 24) + 1}`;
  const limitOf = (error, pattern) => {
    const found = String(error).match(pattern);
    return found ? Number(found[1]) : null;
  };

  // A menu bar of `wide` copies of one submenu, which holds `wide` copies of
  // one submenu of `leaves` distinct items (each with an accelerator): three
  // levels, wide * wide * leaves places for the same `leaves` items.
  const sharedMenu = async (wide, leaves) => {
    const inner = await menu.new({
      kind: "Submenu", text: "Level _3",
      items: Array.from({ length: leaves }, (_, i) => ({
        kind: "MenuItem", id: `leaf-${i}`, text: leafText(i), accelerator: leafAccelerator(i),
      })),
    });
    const middle = await menu.new({ kind: "Submenu", text: "Level _2" });
    await menu.append(middle.rid, new Array(wide).fill(inner.rid));
    const bar = await menu.new({ kind: "Menu" });
    await menu.append(bar.rid, new Array(wide).fill(middle.rid));
    const leaf = await menu.get(inner.rid, "leaf-0");
    return { bar, inner, middle, leaf, wide, leaves, input: `${wide} wide x ${wide} wide x ${leaves} items (3 levels)` };
  };
  // Every rid under `rid` (itself included), found through `items`.
  const ridsUnder = async (rid, seen = new Set()) => {
    if (seen.has(rid)) return seen;
    seen.add(rid);
    let items = [];
    try {
      items = await menu.items(rid);
    } catch (error) {
      return seen;
    }
    for (const item of items) if (item) await ridsUnder(item.rid, seen);
    return seen;
  };
  const closeAll = (rids) => Promise.allSettled([...rids].map((rid) => shell.resources.close(rid)));

  // The shape of the shared three-level menu: `wide` x `wide` x `leaves`,
  // or, when the menu group refuses to show that as too large, the widest
  // that it shows with as many items. Found once, then not shown.
  const sharedShape = async (wide, leaves) => {
    if (state.sharedShape) return state.sharedShape;
    const shape = await sharedMenu(wide, leaves);
    let note = null;
    try {
      await menu.setAsWindowMenu(shape.bar.rid);
    } catch (error) {
      const unfolded = limitOf(error, /more than (\d+) items when unfolded/);
      if (!unfolded) throw error;
      while (wide > 1 && wide * (1 + wide * (1 + leaves)) > unfolded) wide--;
      note = `menu.setAsWindowMenu of ${shape.input} is refused (${error}): the menu group's ` +
        `commands are measured with ${wide} x ${wide} x ${leaves}`;
    }
    await hideWindowMenu(shape.bar.rid);
    state.sharedShape = { wide, leaves, note };
    return state.sharedShape;
  };
  // Shows an empty menu bar instead, and closes every rid of the menu `rid`.
  const hideWindowMenu = async (rid) => {
    const empty = await menu.new({ kind: "Menu" });
    await menu.setAsWindowMenu(empty.rid);
    await closeAll([empty.rid, ...(await ridsUnder(rid))]);
  };

  // The most items one menu may hold: from the group's refusal of more.
  // Capped at 128, so that the time each candidate takes stays bounded.
  const maxItems = async () => {
    if (state.maxItems) return state.maxItems;
    const probe = await menu.new({ kind: "Menu" });
    const item = await menu.new({ kind: "MenuItem", text: "probe" });
    let limit = 128;
    try {
      await menu.append(probe.rid, new Array(limit + 1).fill(item.rid));
    } catch (error) {
      limit = limitOf(error, /(?:more than|at most) (\d+) items/) ?? limit;
    }
    await closeAll([probe.rid, item.rid]);
    state.maxItems = limit;
    return limit;
  };

  // ---- the candidates --------------------------------------------------------

  const state = {};
  const image = shell.image;
  const candidates = {};
  const add = (name, group, command, input, steps) => {
    candidates[name] = { name, group, command, input, ...steps };
  };
  const closeValue = async (_, rid) => {
    if (typeof rid === "number") await shell.resources.close(rid).catch(() => {});
  };

  // image
  // The most pixels `new` takes as bytes: 4096 x 4096 (64 MiB), or, when
  // the bridge refuses that many bytes, the tallest 4096-wide image it takes.
  const largestPixels = async () => {
    if (state.largestPixels) return state.largestPixels;
    let height = 4096;
    let note = null;
    for (;;) {
      const pixels = noise(4096 * height * 4);
      try {
        await shell.resources.close(await image.new(pixels, 4096, height));
        state.largestPixels = { pixels, height, note };
        return state.largestPixels;
      } catch (error) {
        if (height === 4096) note = `image.new of 4096 x 4096 RGBA (64 MiB) is refused: ${error}`;
        if (height < 4000) throw error;
        height -= 1;
      }
    }
  };
  add("image-new-64mib", "image", "new", "", {
    setup: largestPixels,
    describe: (s) => `4096 x ${s.height} RGBA as a Uint8Array (${mib(s.pixels.length)})`,
    run: (s) => image.new(s.pixels, 4096, s.height),
    after: closeValue,
  });
  add("image-new-json", "image", "new", "", {
    setup: async () => {
      // As many pixels as a request carries as a JSON array of numbers
      // ("0,"): as many as its text holds, or as parsing it may take.
      const numbers = Math.min((MAX_REQUEST - HEAD_ROOM) / 2, MAX_PARSED / PARSED_NUMBER - 1024);
      const side = Math.floor(Math.sqrt(numbers / 4));
      return { side, rgba: zeros(side * side * 4 * 2) };
    },
    describe: (s) => `${s.side} x ${s.side} RGBA as a JSON array of numbers (${mib(s.side * s.side * 8)} of text)`,
    run: (s) => shell.core.invoke("plugin:image|new", { rgba: s.rgba, width: s.side, height: s.side }),
    after: closeValue,
  });
  add("image-from-bytes-64mib", "image", "from_bytes", "", {
    setup: async () => {
      if (!state.noisePng) state.noisePng = await noisePng();
      return state.noisePng;
    },
    describe: (s) => `a PNG file of ${s.side} x ${s.side} RGBA noise (${mib(s.file.length)})`,
    run: (s) => image.fromBytes(s.file),
    after: closeValue,
  });
  add("image-from-bytes-4096", "image", "from_bytes", "", {
    setup: async () => {
      if (!state.smoothPng) state.smoothPng = await smoothPng();
      return { file: state.smoothPng };
    },
    describe: (s) => `a 4096 x 4096 PNG file (${kib(s.file.length)}, 64 MiB of pixels)`,
    run: (s) => image.fromBytes(s.file),
    after: closeValue,
  });
  add("image-from-path-64mib", "image", "from_path", "", {
    setup: async (options) => options.files.noisePng,
    describe: (s) => `a PNG file of ${s.side} x ${s.side} RGBA noise (${mib(s.size)}), by path`,
    run: (s) => image.fromPath(s.path),
    after: closeValue,
  });
  // A 4096 x 4096 image (64 MiB of pixels), made from a small file.
  const largestImage = async () => {
    if (!state.smoothPng) state.smoothPng = await smoothPng();
    return image.fromBytes(state.smoothPng);
  };
  add("image-rgba-4096", "image", "rgba", "a 4096 x 4096 image (64 MiB back)", {
    setup: async () => ({ rid: await largestImage() }),
    run: (s) => image.rgba(s.rid).then((bytes) => bytes.length),
    teardown: (s) => shell.resources.close(s.rid),
  });

  // menu
  add("menu-set-window-menu-shared", "menu", "set_as_window_menu", "", {
    setup: async (options) => ({ ...(await sharedShape(options.menuWide, options.menuLeaves)) }),
    // Built untimed, not shown yet; the measured call puts it up.
    before: async (s) => {
      s.shape = await sharedMenu(s.wide, s.leaves);
    },
    run: (s) => menu.setAsWindowMenu(s.shape.bar.rid),
    after: (s) => hideWindowMenu(s.shape.bar.rid),
    describe: (s) => `${s.shape.input}, ${s.leaves} distinct items`,
  });
  add("menu-set-text-shared", "menu", "set_text", "", {
    setup: async (options) => {
      const { wide, leaves, note } = await sharedShape(options.menuWide, options.menuLeaves);
      const shape = await sharedMenu(wide, leaves);
      await menu.setAsWindowMenu(shape.bar.rid);
      return { shape, count: 0, note };
    },
    describe: (s) => `an item shown in ${count(s.shape.wide * s.shape.wide)} places of the window's menu ` +
      `(${s.shape.input})`,
    run: (s) => menu.setText(s.shape.leaf.rid, `${leafText(0)} (${++s.count})`),
    teardown: (s) => hideWindowMenu(s.shape.bar.rid),
  });
  add("menu-set-text-wide-bar", "menu", "set_text", "", {
    setup: async () => {
      const most = await maxItems();
      const wide = most;
      const inner = await menu.new({
        kind: "Submenu", text: "_Shared", items: Array.from({ length: most - 1 }, (_, i) => ({
          kind: "MenuItem", id: `wide-${i}`, text: leafText(i),
        })),
      });
      const bar = await menu.new({ kind: "Menu" });
      await menu.append(bar.rid, new Array(wide).fill(inner.rid));
      let note;
      try {
        await menu.setAsWindowMenu(bar.rid);
      } catch (error) {
        note = String(error);
      }
      return { inner, bar, wide, most, count: 0, note };
    },
    describe: (s) => `a submenu shown ${s.wide} times across the window's menu bar (${s.most - 1} items in it)`,
    run: (s) => menu.setText(s.inner.rid, `_Shared ${++s.count}`),
    teardown: (s) => hideWindowMenu(s.bar.rid),
  });
  add("menu-new-largest", "menu", "new", "", {
    setup: async () => {
      const most = await maxItems();
      // As many items in one call as a web view may hold (16384
      // resources), in menus of at most `most` items.
      const per = Math.min(most, 127);
      const subs = Math.min(per, Math.floor((16384 - 64) / (per + 1)));
      const fields = {
        kind: "Menu",
        items: Array.from({ length: subs }, (_, i) => ({
          kind: "Submenu", text: `Menu ${i}`, items: Array.from({ length: per }, (_, j) => ({
            kind: "MenuItem", id: `n-${i}-${j}`, text: leafText(j), accelerator: leafAccelerator(j % 72),
          })),
        })),
      };
      return { fields, subs, per };
    },
    describe: (s) => `one Menu of ${s.subs} submenus of ${s.per} items with accelerators ` +
      `(${count(1 + s.subs * (s.per + 1))} items made)`,
    run: (s) => menu.new(s.fields),
    after: async (_, made) => {
      if (made && made.rid) await closeAll(await ridsUnder(made.rid));
    },
  });

  // window
  add("window-available-monitors", "window", "available_monitors", "(no arguments)", {
    run: () => shell.window.availableMonitors(),
  });
  add("window-cursor-position", "window", "cursor_position", "(no arguments)", {
    run: () => shell.window.cursorPosition(),
  });
  add("window-current-monitor", "window", "current_monitor", "(no arguments)", {
    run: () => shell.window.currentMonitor(),
  });
  add("window-title-args", "window", "title", "", {
    setup: async () => ({ pad: emptyArrays(MAX_REQUEST - HEAD_ROOM) }),
    describe: () => `with ${mib(MAX_REQUEST - HEAD_ROOM)} of arguments it ignores ([[],[],...])`,
    run: (s) => shell.core.invoke("plugin:window|title", { pad: s.pad }),
  });
  add("window-set-title", "window", "set_title", `a title of ${kib(TITLE_BYTES)}`, {
    run: () => shell.window.setTitle("T".repeat(TITLE_BYTES)),
  });
  add("window-set-size", "window", "set_size", "1600 x 1200 and back", {
    run: async () => {
      await shell.window.setSize({ width: 1600, height: 1200 });
      await shell.window.setSize({ width: 420, height: 600 });
    },
  });
  add("window-set-position", "window", "set_position", "(500, 300)", {
    run: () => shell.window.setPosition({ x: 500, y: 300 }),
  });

  // webview
  add("webview-size", "webview", "webview_size", "(no arguments)", { run: () => shell.webview.webviewSize() });
  add("webview-all", "webview", "get_all_webviews", "(no arguments)", { run: () => shell.webview.getAllWebviews() });
  add("webview-devtools", "webview", "internal_toggle_devtools", "(no arguments)", {
    run: () => shell.webview.internalToggleDevtools(),
  });
  add("webview-zoom", "webview", "set_webview_zoom", "10", { run: () => shell.webview.setWebviewZoom(10) });
  add("webview-clear-data", "webview", "clear_all_browsing_data", "(no arguments)", {
    run: () => shell.webview.clearAllBrowsingData(),
  });

  // path
  add("path-join", "path", "join", "", {
    setup: async () => ({ parts: pathParts("a/") }),
    describe: (s) => `${count(s.parts.length)} parts of ${kib(s.parts[0].length)} ("a/a/...")`,
    run: (s) => shell.path.join(...s.parts).then((text) => text.length),
  });
  add("path-resolve", "path", "resolve", "", {
    setup: async () => ({ parts: pathParts("a/b/../") }),
    describe: (s) => `${count(s.parts.length)} parts of ${kib(s.parts[0].length)} ("a/b/../a/b/../...")`,
    run: (s) => shell.path.resolve(...s.parts).then((text) => text.length),
  });
  add("path-normalize", "path", "normalize", `a path of ${kib(MAX_PATH_STRING)} ("a/./../" repeated)`, {
    run: () => shell.path.normalize("a/./../".repeat(Math.floor(MAX_PATH_STRING / 7))),
  });

  // event
  const listeners = async (event) => {
    if (state.listening === event) return;
    const batch = 500;
    for (let at = 0; at < MAX_LISTENERS; at += batch)
      await Promise.all(Array.from({ length: Math.min(batch, MAX_LISTENERS - at) }, () =>
        shell.event.listen(event, () => {})));
    state.listening = event;
  };
  add("event-emit-numbers", "event", "emit", "", {
    setup: async () => {
      await listeners("bench-stall");
      return { payload: zeros(MAX_REQUEST - HEAD_ROOM) };
    },
    describe: () => `a payload of ${mib(MAX_REQUEST - HEAD_ROOM)} ([0,0,...]) to ${count(MAX_LISTENERS)} listeners`,
    run: (s) => shell.event.emit("bench-stall", s.payload),
  });
  add("event-emit-string", "event", "emit", "", {
    setup: async () => {
      await listeners("bench-stall");
      return { payload: "x".repeat(MAX_REQUEST - HEAD_ROOM) };
    },
    describe: () => `a string payload of ${mib(MAX_REQUEST - HEAD_ROOM)} to ${count(MAX_LISTENERS)} listeners`,
    run: (s) => shell.event.emit("bench-stall", s.payload),
  });

  // resources
  add("resources-close-image", "resources", "close", "a 4096 x 4096 image (64 MiB)", {
    before: async (s) => {
      s.rid = await largestImage();
    },
    run: (s) => shell.resources.close(s.rid),
  });
  add("resources-close-many", "resources", "close", "", {
    before: async (s) => {
      const most = await maxItems();
      const per = Math.min(most, 127);
      // Made in several calls: one call makes a bounded number of items.
      s.rids = [];
      for (let part = 0; part < 4; part++) {
        const made = await menu.new({
          kind: "Menu", items: Array.from({ length: 16 }, (_, i) => ({
            kind: "Submenu", text: `M${part}-${i}`,
            items: Array.from({ length: per }, (_, j) => ({ kind: "MenuItem", text: `I${j}` })),
          })),
        });
        s.rids.push(...(await ridsUnder(made.rid)));
      }
    },
    describe: (s) => `${count(s.rids.length)} closes sent at once (the items of a large menu)`,
    run: (s) => Promise.all(s.rids.map((rid) => shell.resources.close(rid))),
  });

  // app
  add("app-version-args", "app", "version", "", {
    setup: async () => ({ pad: emptyArrays(MAX_REQUEST - HEAD_ROOM) }),
    describe: () => `with ${mib(MAX_REQUEST - HEAD_ROOM)} of arguments it ignores ([[],[],...])`,
    run: (s) => shell.core.invoke("plugin:app|version", { pad: s.pad }),
  });
  add("app-bundle-type", "app", "bundle_type", "(no arguments)", { run: () => shell.app.bundleType() });
  add("app-default-icon", "app", "default_window_icon", "(no arguments)", {
    run: () => shell.app.defaultWindowIcon(),
  });

  // ---- measuring ---------------------------------------------------------------

  const idleRoundTrip = async (pings) => {
    const times = [];
    for (let i = 0; i < pings; i++) {
      const start = now();
      await ping();
      times.push(now() - start);
    }
    return median(times);
  };

  // How much of [start, end] the busy spans cover.
  const overlap = (start, end, spans) => {
    let covered = 0;
    for (const [from, to] of spans) covered += Math.max(0, Math.min(end, to) - Math.max(start, from));
    return covered;
  };

  const measure = async (begin, tail, limit) => {
    const idle = await idleRoundTrip(30);
    const ticks = [];
    let ticking = true;
    const tick = () => {
      ticks.push(now());
      if (ticking) setTimeout(tick, 0);
    };
    tick();
    const pings = [];
    let outcome = null;
    let settledAt = Infinity;
    let after = 0;  // pings sent since the command settled
    const start = now();
    let promise;
    try {
      promise = Promise.resolve(begin());
    } catch (error) {
      promise = Promise.reject(error);
    }
    // What the page itself spends before the request is on its way.
    const sync = now() - start;
    promise.then(
      (value) => { outcome = { ok: true, value }; settledAt = now(); },
      (error) => { outcome = { ok: false, error: String(error) }; settledAt = now(); });
    // Until `tail` ms and at least 10 pings after the command settled.
    while ((now() < settledAt + tail || after < 10) && now() - start < limit) {
      const sent = now();
      if (sent > settledAt) after++;
      await ping();
      pings.push([sent, now()]);
    }
    ticking = false;
    ticks.push(now());
    // A gap between ticks of more than a timer's usual 4 ms is time the
    // page's own thread was busy.
    const busy = [];
    let pageBusy = 0;
    for (let i = 1; i < ticks.length; i++) {
      const gap = ticks[i] - ticks[i - 1];
      if (gap > 8) busy.push([ticks[i - 1], ticks[i]]);
      pageBusy = Math.max(pageBusy, gap);
    }
    let stall = 0;
    let longest = 0;
    for (const [sent, back] of pings) {
      longest = Math.max(longest, back - sent);
      stall = Math.max(stall, back - sent - idle - overlap(sent, back, busy));
    }
    return {
      stall: Math.max(0, stall), wait: Math.max(0, longest - idle), longestPing: longest, idle, pageBusy, sync,
      pings: pings.length,
      elapsed: (settledAt === Infinity ? now() : settledAt) - start,
      ok: outcome ? outcome.ok : false, error: outcome ? outcome.error : "did not settle in time",
      value: outcome && outcome.ok ? outcome.value : undefined,
    };
  };

  const run = async (name, reps, options) => {
    const candidate = candidates[name];
    if (!candidate) throw new Error(`no candidate ${name}`);
    const s = (candidate.setup ? await candidate.setup(options) : {}) || {};
    const results = [];
    try {
      for (let i = 0; i < reps; i++) {
        if (candidate.before) await candidate.before(s);
        const figure = await measure(() => candidate.run(s), options.tail, options.limit);
        if (candidate.after) await candidate.after(s, figure.value);
        delete figure.value;
        results.push(figure);
        // Let what the command left behind (freed memory, redraws) go by.
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    } finally {
      if (candidate.teardown) await candidate.teardown(s);
    }
    return {
      name, group: candidate.group, command: candidate.command,
      input: candidate.describe ? candidate.describe(s) : candidate.input,
      note: s.note || null, reps: results,
    };
  };

  Object.defineProperty(window, "__STALL_PROBE__", {
    value: Object.freeze({ run, names: () => Object.keys(candidates) }),
    enumerable: false,
  });
})();
