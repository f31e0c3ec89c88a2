// Runs in the page of either program, through WebDriver's execute_async_script:
// round trips of `side` x `side` RGBA pixels (side * side * 4 bytes), each
// crossing from the page to native code once and back once, in three calls:
//   agent: image.new(pixels) -> rid, image.rgba(rid) -> pixels, resources.close(rid);
//   raw:   invoke("put", pixels) -> id, invoke("get", id) -> pixels, invoke("drop", id).
// `warmup` untimed round trips, then `trips` timed ones, each timed with
// performance.now(). The bytes that came back last are compared with those
// sent, after the timing.
const [program, trips, warmup, side, done] = arguments;
(async () => {
  const shell = window.__SHELL__;
  const roundTrip =
    program === "agent"
      ? async (pixels) => {
          const rid = await shell.image.new(pixels, side, side);
          const back = await shell.image.rgba(rid);
          await shell.resources.close(rid);
          return back;
        }
      : async (pixels) => {
          const id = await shell.core.invoke("put", pixels);
          const back = await shell.core.invoke("get", id);
          await shell.core.invoke("drop", id);
          return back;
        };
  const pixels = new Uint8Array(side * side * 4);
  for (let i = 0; i < pixels.length; i++) pixels[i] = (i * 7 + (i >> 12)) & 255;
  let back;
  for (let i = 0; i < warmup; i++) back = await roundTrip(pixels);
  const times = [];
  const start = performance.now();
  for (let i = 0; i < trips; i++) {
    const before = performance.now();
    back = await roundTrip(pixels);
    times.push(performance.now() - before);
  }
  const elapsed = performance.now() - start;
  let same = back instanceof Uint8Array && back.length === pixels.length;
  for (let i = 0; same && i < pixels.length; i++) same = back[i] === pixels[i];
  return { elapsed, times, bytes: pixels.length, same };
})().then(done, (error) => done({ error: String(error) }));
