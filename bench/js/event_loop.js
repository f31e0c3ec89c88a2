// Runs in the page of either program, through WebDriver's execute_async_script:
// a burst of `warmup` untimed events, then one of `count` events sent by
// native code to the page's listener, timed with performance.now() from the
// request that starts them to the arrival of the last. The agent's stream is
// the automation build's echo repeated; raw's is its "events" command.
const [count, warmup, organization, done] = arguments;
(async () => {
  const shell = window.__SHELL__;
  let expected = 0;
  let received = 0;
  let wrong = 0;
  let finish = null;
  const unlisten = await shell.event.listen("bench-event", (e) => {
    if (e.payload !== organization) wrong++;
    if (++received === expected) finish();
  });
  const request = (n) =>
    shell.event.emit
      ? shell.event.emit("shell-automation/echo", { event: "bench-event", payload: organization, repeat: n })
      : shell.core.invoke("events", n);
  const burst = (n) =>
    new Promise((resolve, reject) => {
      received = 0;
      expected = n;
      finish = resolve;
      request(n).catch(reject);
    });
  await burst(warmup);
  const start = performance.now();
  await burst(count);
  const elapsed = performance.now() - start;
  unlisten();
  return { elapsed, wrong };
})().then(done, (error) => done({ error: String(error) }));
