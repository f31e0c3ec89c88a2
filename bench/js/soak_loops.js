// Installed in the agent's page through WebDriver's execute_script; defines
// window.__SOAK__, whose run(name, from, count) does iterations from..from+count-1
// of one soak loop, each awaited before the next, and answers with how long
// they took. The harness reads the agent's memory between batches, so a
// batch leaves nothing of its own behind: every resource and listener it
// makes is released before it answers, except the menu that the window
// shows (the next batch replaces it).
//
//   invoke: get_organization_id, as the invoke benchmark calls it;
//   image:  image.new of 16 x 16 RGBA pixels, then resources.close of its id;
//   event:  event.listen of a name of its own, then the unlisten it gave;
//   menu:   menu.new of a menu bar with submenus, set_as_window_menu, then
//           every resource of the menu it replaced closed.
(() => {
  "use strict";
  if (window.__SOAK__) return;
  const shell = window.__SHELL__;

  const SIDE = 16;
  const pixels = new Uint8Array(SIDE * SIDE * 4);
  for (let i = 0; i < pixels.length; i++) pixels[i] = (i * 31 + 7) & 255;

  // A menu bar of three submenus, one with a submenu of its own: 17 items,
  // each a resource of the page. Texts change from one menu to the next.
  const menuFields = (i) => ({
    kind: "Menu",
    items: [
      { kind: "Submenu", text: "_Agent", items: [
        { kind: "MenuItem", id: "scan", text: `_Scan now (${i})`, accelerator: "CmdOrCtrl+Shift+S" },
        { kind: "Check", id: "watch", text: "_Watch folders", checked: i % 2 === 0 },
        { kind: "Predefined", item: "Separator" },
        { kind: "Submenu", text: "_Recent", items: [
          { kind: "MenuItem", id: "recent-1", text: `Report ${i}` },
          { kind: "MenuItem", id: "recent-2", text: `Report ${i + 1}` },
          { kind: "MenuItem", id: "recent-3", text: `Report ${i + 2}`, enabled: false },
        ] },
        { kind: "Predefined", item: "Quit" },
      ] },
      { kind: "Submenu", text: "_Edit", items: [
        { kind: "Predefined", item: "Copy" },
        { kind: "Predefined", item: "Paste" },
        { kind: "Predefined", item: "SelectAll" },
      ] },
      { kind: "Submenu", text: "_Help", items: [
        { kind: "MenuItem", id: "docs", text: "_Documentation", accelerator: "F1" },
        { kind: "Predefined", item: "About" },
      ] },
    ],
  });

  // Every resource of a menu the page made with one `new`: its own id and
  // those of the items below it, which `items` gives back as they are held.
  const menuResources = async (menu) => {
    const rids = [menu.rid];
    const open = [menu.rid];
    while (open.length) {
      for (const item of await shell.menu.items(open.pop())) {
        rids.push(item.rid);
        if (item.kind === "Submenu") open.push(item.rid);
      }
    }
    return rids;
  };

  let shownMenu = null;

  const loops = {
    invoke: async () => {
      const answer = await shell.core.invoke("get_organization_id");
      if (typeof answer !== "string") throw new Error(`get_organization_id answered ${answer}`);
    },
    image: async () => {
      const rid = await shell.image.new(pixels, SIDE, SIDE);
      await shell.resources.close(rid);
    },
    event: async (i) => {
      const unlisten = await shell.event.listen(`soak/listener-${i}`, () => {});
      await unlisten();
    },
    menu: async (i) => {
      const menu = await shell.menu.new(menuFields(i));
      await shell.menu.setAsWindowMenu(menu.rid);
      if (shownMenu) for (const rid of await menuResources(shownMenu)) await shell.resources.close(rid);
      shownMenu = menu;
    },
  };

  const run = async (name, from, count) => {
    const step = loops[name];
    if (!step) throw new Error(`no soak loop ${name}`);
    const start = performance.now();
    for (let i = from; i < from + count; i++) await step(i);
    return { elapsed: performance.now() - start };
  };

  Object.defineProperty(window, "__SOAK__", { value: Object.freeze({ run }), enumerable: false });
})();
