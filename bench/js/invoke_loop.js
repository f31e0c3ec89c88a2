// Runs in the page of either program, through WebDriver's execute_async_script:
// `warmup` untimed calls, then `calls` sequential awaited calls of
// get_organization_id through the global page API, timed with performance.now().
const [calls, warmup, done] = arguments;
(async () => {
  let answer;
  for (let i = 0; i < warmup; i++) answer = await window.__SHELL__.core.invoke("get_organization_id");
  const start = performance.now();
  for (let i = 0; i < calls; i++) answer = await window.__SHELL__.core.invoke("get_organization_id");
  const elapsed = performance.now() - start;
  return { elapsed, answer };
})().then(done, (error) => done({ error: String(error) }));
