// The page of kxillum serve --http in Debian's Chromium, on the default rig:
//  1. from `kxillum set` started in another process to the tile showing the
//     new colour, over 50 changes (p50, p99, max), and the same from the set
//     process's exit;
//  2. the first load: bytes transferred (headers and bodies, the event stream
//     left out) and the time from navigation to the first board card drawn
//     (the page's own "first-card" mark), the first load of a fresh profile
//     and the median of 20 reloads without the cache;
//  3. the bytes of the embedded files.
// Run through the browser test's runner, which installs playwright-core:
//   tests/browser/run-browser-test build/native/tools/kxillum/kxillum build/native/tests/browser/browser \
//     "$PWD/bench/page/page_bench.js" [CHANGES]
// Nothing here is a test: it prints figures.
"use strict";

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { performance } = require("node:perf_hooks");
const { TOOL, startServe, launchBrowser, tileSelector } = require("../../tests/browser/helpers.js");

const CHANGES = Number(process.argv[2] || 50);
const RELOADS = 20;
const WEB = path.join(__dirname, "../../service/page/web");

const now = () => performance.timeOrigin + performance.now();  // ms since the epoch, like the page's clock
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};
const ms = (x) => x.toFixed(1);

function runSet(server, colour) {
  return new Promise((resolve, reject) => {
    const p = spawn(TOOL, ["set", "1", "0", "--color", colour], { env: server.env, stdio: "ignore" });
    p.on("exit", (code) => (code === 0 ? resolve(now()) : reject(new Error(`kxillum set exited ${code}`))));
  });
}

// One load of the page: bytes of every response but the event stream, and the page's first-card mark.
async function load(page, cdp) {
  let bytes = 0;
  const seen = new Map();
  const onResponse = (e) => seen.set(e.requestId, e.response.mimeType);
  const onDone = (e) => {
    if (seen.get(e.requestId) !== "text/event-stream") bytes += e.encodedDataLength;
  };
  cdp.on("Network.responseReceived", onResponse);
  cdp.on("Network.loadingFinished", onDone);
  await page.goto(page.url() === "about:blank" ? globalThis.serverUrl : page.url(), { waitUntil: "load" });
  await page.locator(".card").first().waitFor();
  await page.locator("#inventory tbody tr").first().waitFor();
  await page.locator("#profiles li").first().waitFor();
  await page.waitForTimeout(100);  // the last JSON answers finish loading
  const firstCard = await page.evaluate(() => performance.getEntriesByName("first-card")[0]?.startTime ?? NaN);
  cdp.off("Network.responseReceived", onResponse);
  cdp.off("Network.loadingFinished", onDone);
  return { bytes, firstCard };
}

async function main() {
  let embedded = 0;
  const files = fs.readdirSync(WEB).filter((f) => /\.(html|js|css|svg)$/.test(f)).sort();
  const sizes = files.map((f) => [f, fs.statSync(path.join(WEB, f)).size]);
  for (const [, s] of sizes) embedded += s;

  const server = await startServe();
  globalThis.serverUrl = server.url;
  const browser = await launchBrowser();
  try {
    const page = browser.page;
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send("Network.enable");
    const fresh = await load(page, cdp);
    await cdp.send("Network.setCacheDisabled", { cacheDisabled: true });
    const reloads = [];
    for (let i = 0; i < RELOADS; i++) reloads.push(await load(page, cdp));

    // The page notes when the tile shows each colour, on the same clock.
    await page.evaluate((sel) => {
      window.__seen = {};
      const t = document.querySelector(sel);
      new MutationObserver(() => {
        const c = t.dataset.color;
        if (!(c in window.__seen)) window.__seen[c] = performance.timeOrigin + performance.now();
      }).observe(t, { attributes: true, attributeFilter: ["data-color"] });
    }, tileSelector(1, 0));
    const fromStart = [], fromExit = [];
    for (let i = 0; i < CHANGES; i++) {
      const colour = "#" + (0x102030 + i * 0x030507).toString(16).toUpperCase().padStart(6, "0");
      const t0 = now();
      const exited = await runSet(server, colour);
      const handle = await page.waitForFunction(([c]) => window.__seen[c], [colour], { timeout: 10000, polling: 5 });
      const seen = await handle.jsonValue();
      fromStart.push(seen - t0);
      fromExit.push(seen - exited);
      // Changes land at random points of the service's 500 ms watch, as a person's would.
      await page.waitForTimeout(137 + ((i * 89) % 300));
    }

    console.log(`## The page (kxillum serve --http), default rig, Chromium ${browser.context.browser()?.version() ?? ""}`.trim());
    console.log();
    console.log("| measure | p50 | p99 | max |");
    console.log("|---|---:|---:|---:|");
    console.log(`| kxillum set started to tile changed (${CHANGES} changes) | ${ms(pct(fromStart, 50))} ms | ${ms(pct(fromStart, 99))} ms | ${ms(Math.max(...fromStart))} ms |`);
    console.log(`| kxillum set exited to tile changed | ${ms(pct(fromExit, 50))} ms | ${ms(pct(fromExit, 99))} ms | ${ms(Math.max(...fromExit))} ms |`);
    console.log();
    const rb = reloads.map((r) => r.bytes), rf = reloads.map((r) => r.firstCard);
    console.log("| first load | bytes transferred | navigation to first board card |");
    console.log("|---|---:|---:|");
    console.log(`| fresh profile | ${fresh.bytes} | ${ms(fresh.firstCard)} ms |`);
    console.log(`| reload without cache, median of ${RELOADS} | ${pct(rb, 50)} | ${ms(pct(rf, 50))} ms (p99 ${ms(pct(rf, 99))} ms) |`);
    console.log();
    console.log(`Embedded files: ${embedded} bytes (${sizes.map(([f, s]) => `${f} ${s}`).join(", ")})`);
  } finally {
    await browser.close();
    await server.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
