// What the browser test and the page bench share: the built kxillum serving
// the page from a sandbox of its own (HOME, XDG folders, rig state), the CLI in
// other processes on the same state, and Debian's Chromium driven by
// playwright-core with a fresh profile.
"use strict";

const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const readline = require("node:readline");
const { chromium } = require("playwright-core");

const TOOL = process.env.KXILLUM_TOOL;

function findChromium() {
  if (process.env.KXILLUM_CHROMIUM) return process.env.KXILLUM_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch {}
    }
  }
  throw new Error("no chromium on PATH and no KXILLUM_CHROMIUM (scripts/bootstrap installs Debian's chromium)");
}

// Resolves with the first stdout line that matches, or rejects when the process ends or `ms` pass first.
function waitForLine(proc, pattern, ms, log) {
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: proc.stdout });
    const timer = setTimeout(() => reject(new Error(`no line matching ${pattern} within ${ms} ms:\n${log()}`)), ms);
    lines.on("line", (line) => {
      const m = pattern.exec(line);
      if (m) {
        clearTimeout(timer);
        resolve(m);
      }
    });
    proc.once("exit", () => reject(new Error("kxillum serve exited:\n" + log())));
  });
}

// kxillum serve --http on loopback with a state of its own; `stop()` ends it and checks it stopped cleanly.
async function startServe({ rig, http = "127.0.0.1:0" } = {}) {
  if (!TOOL) throw new Error("KXILLUM_TOOL names the built kxillum");
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kxillum-page-"));
  const env = {
    PATH: process.env.PATH,
    HOME: dir,
    XDG_CONFIG_HOME: path.join(dir, "config"),
    XDG_DATA_HOME: path.join(dir, "data"),
    XDG_STATE_HOME: path.join(dir, "state"),
    XDG_CACHE_HOME: path.join(dir, "cache"),
    KXILLUM_STATE: path.join(dir, "state.json"),
  };
  if (rig) env.KXILLUM_RIG = rig;
  for (const keep of ["ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"])
    if (process.env[keep]) env[keep] = process.env[keep];
  const profiles = path.join(dir, "profiles");
  const proc = spawn(TOOL, ["serve", "--http", http, "--listen", "127.0.0.1:0", "--profiles", profiles,
                            "--quiet"], { env, stdio: ["ignore", "pipe", "pipe"] });
  let log = "";
  proc.stderr.on("data", (d) => (log += d));
  const exited = new Promise((resolve) => proc.on("exit", (code, signal) => resolve({ code, signal })));
  const m = await waitForLine(proc, /^kxillum serve: page at (http:\/\/\S+\/)$/, 20000, () => log);
  const cli = (args) => execFileSync(TOOL, args, { env, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  return {
    url: m[1],
    dir,
    env,
    profiles,
    log: () => log,
    // `kxillum --json get ADAPTER ZONE` in another process: the zone as the boards hold it.
    get: (adapter, zone) => JSON.parse(cli(["--json", "get", String(adapter), String(zone)])),
    list: () => JSON.parse(cli(["--json", "list"])),
    // `kxillum set ADAPTER ZONE --option value ...` in another process.
    set: (adapter, zone, options) => {
      const args = ["set", String(adapter), String(zone)];
      for (const [k, v] of Object.entries(options)) args.push(`--${k}`, String(v));
      cli(args);
    },
    stop: async () => {
      proc.kill("SIGTERM");
      const r = await exited;
      fs.rmSync(dir, { recursive: true, force: true });
      return { ...r, log };
    },
  };
}

const LAUNCH_FLAGS = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                      "--disable-component-update", "--disable-sync"];

// Chromium with a fresh profile; resolves with { context, page, close() }.
async function launchBrowser({ width = 1280, height = 900 } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "kxillum-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(),
    headless: true,
    args: ["--headless", ...LAUNCH_FLAGS],
    viewport: { width, height },
    timeout: 60000,
  });
  const page = context.pages()[0] || (await context.newPage());
  return {
    context,
    page,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Polls `fn` until it returns a truthy value, at most `ms`; the last value or error goes into the failure.
async function until(fn, { ms = 10000, every = 50, what = "condition" } = {}) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`${what} not met within ${ms} ms (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
    await new Promise((r) => setTimeout(r, every));
  }
}

const tileSelector = (adapter, zone) => `.tile[data-adapter="${adapter}"][data-zone="${zone}"]`;

// A range input moved the way a drag moves it: value set, then input and change.
async function slide(page, adapter, zone, field, value, { change = true } = {}) {
  await page.locator(`${tileSelector(adapter, zone)} [data-field="${field}"]`).evaluate((input, [v, c]) => {
    input.value = String(v);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    if (c) input.dispatchEvent(new Event("change", { bubbles: true }));
  }, [value, change]);
}

module.exports = { TOOL, findChromium, startServe, launchBrowser, until, tileSelector, slide };
