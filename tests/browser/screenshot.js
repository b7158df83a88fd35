// The page on the default rig with a few colours set, as a picture 1280 wide
// (docs/page.png) or as wide as a phone (390: docs/page-phone.png). Run through run-browser-test:
//   tests/browser/run-browser-test KXILLUM WORK_DIR tests/browser/screenshot.js OUT.png [WIDTH HEIGHT]
"use strict";

const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { TOOL, startServe, launchBrowser } = require("./helpers.js");

async function main() {
  const out = path.resolve(process.argv[2] || "page.png");
  const width = Number(process.argv[3] || 1280), height = Number(process.argv[4] || 900);
  const server = await startServe();
  let browser;
  try {
    server.set(1, 0, { color: "FF2D95", brightness: 100 });
    server.set(1, 1, { mode: "piecewise", color: "00E5FF", "color-b": "7C4DFF", brightness: 100, "brightness-b": 30,
                       white: 40, "white-b": 0, "hold-a": 500, fall: 1400, "hold-b": 300, rise: 1400 });
    server.set(2, 0, { brightness: 85 });
    server.set(2, 1, { brightness: 60 });
    fs.mkdirSync(server.profiles, { recursive: true });
    for (const name of ["evening", "gaming", "work"])
      execFileSync(TOOL, ["save", path.join(server.profiles, name + ".json")], { env: server.env, stdio: "ignore" });
    browser = await launchBrowser({ width, height });
    await browser.page.emulateMedia({ reducedMotion: "reduce" });  // a still tile, not a frame of its cycle
    await browser.page.goto(server.url);
    await browser.page.locator("#inventory tbody tr").first().waitFor();
    await browser.page.locator('#profiles li[data-profile="work"]').waitFor();
    await browser.page.screenshot({ path: out, fullPage: true });
    console.log(out);
  } finally {
    if (browser) await browser.close();
    await server.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
