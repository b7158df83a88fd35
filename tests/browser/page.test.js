// The page of `kxillum serve --http` in Debian's Chromium, on the default
// simulated rig: what it shows against what `kxillum` reads in other
// processes, its writes landing on the boards, other processes' writes
// reaching the tiles, the piecewise cycle, failures and profiles. Run by
// tests/browser/run-browser-test, which also keeps a screenshot of the run.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { spawn, execFileSync } = require("node:child_process");
const { startServe, launchBrowser, until, tileSelector, slide } = require("./helpers.js");

// How soon another process's write must show on its tile: the service watches
// the boards every 500 ms. Sanitizer builds run slower and widen it.
const LIVE_MS = Number(process.env.KXILLUM_LIVE_BOUND_MS || 1000);
const OUT = process.env.KXILLUM_BROWSER_OUT;

let server, browser, page;
const consoleErrors = [];
const puts = [];  // every PUT to a zone: { url, start, end }

before(async () => {
  server = await startServe();
  browser = await launchBrowser();
  page = browser.page;
  page.on("console", (m) => m.type() === "error" && consoleErrors.push(m.text()));
  page.on("pageerror", (e) => consoleErrors.push(String(e)));
  page.on("request", (r) => {
    if (r.method() === "PUT" && /\/zones\/\d+$/.test(r.url())) puts.push({ url: r.url(), start: Date.now(), request: r });
  });
  page.on("requestfinished", (r) => {
    const p = puts.find((x) => x.request === r);
    if (p) p.end = Date.now();
  });
  await page.goto(server.url);
  await page.locator(".card").first().waitFor();
});

after(async () => {
  if (page && OUT) await page.screenshot({ path: path.join(OUT, "page.png"), fullPage: true }).catch(() => {});
  if (browser) await browser.close();
  if (server) {
    const { code, log } = await server.stop();
    assert.equal(code, 0, "kxillum serve stops cleanly on SIGTERM:\n" + log);
  }
});

const tile = (a, z) => page.locator(tileSelector(a, z));
const field = (a, z, name) => page.locator(`${tileSelector(a, z)} [data-field="${name}"]`);
const attr = (a, z, name) => tile(a, z).getAttribute(name);
const control = (a, z) => server.get(a, z).control;

test("the inventory lists the rig's adapters as kxillum list does; one card per board, one tile per zone", async () => {
  const listed = server.list().adapters;
  const rows = page.locator("#inventory tbody tr");
  await until(async () => (await rows.count()) === listed.length, { what: "inventory rows" });
  for (const [i, a] of listed.entries()) {
    const cells = await rows.nth(i).locator("td").allTextContents();
    assert.deepEqual(cells.slice(0, 6),
      [String(a.index), a.vendor, a.description, `${a.vendorId}:${a.deviceId}`,
       `${a.subsysVendorId}:${a.subsysDeviceId}`, a.pci]);
    assert.equal(cells[7], a.driverVersion);
    assert.equal(cells[8], a.driverDate);
  }
  assert.deepEqual(await page.locator(".card").evaluateAll((cs) => cs.map((c) => c.dataset.board)), ["1", "2"]);
  const tiles = await page.locator(".tile").evaluateAll((ts) => ts.map((t) => [t.dataset.adapter, t.dataset.zone, t.dataset.type]));
  assert.deepEqual(tiles, [["1", "0", "RGB"], ["1", "1", "RGBW"], ["2", "0", "SINGLE_COLOR"], ["2", "1", "COLOR_FIXED"]]);
  // Zones without colour get the slider only.
  for (const [a, z, pickers] of [[1, 0, 1], [1, 1, 1], [2, 0, 0], [2, 1, 0]]) {
    assert.equal(await field(a, z, "color0").count(), pickers, `colour picker on ${a}/${z}`);
    assert.equal(await field(a, z, "brightness0").count(), 1, `slider on ${a}/${z}`);
  }
});

test("the colour picker and the slider write their zones; kxillum get in another process reads them", async () => {
  await field(1, 0, "color0").fill("#12ab34");
  await until(() => control(1, 0).color0 === "#12AB34", { what: "colour landed" });
  await until(async () => (await attr(1, 0, "data-color")) === "#12AB34", { what: "tile colour" });

  await slide(page, 2, 0, "brightness0", 37);
  await until(() => control(2, 0).brightness0 === 37, { what: "brightness landed" });
  await until(async () => (await attr(2, 0, "data-brightness")) === "37", { what: "tile brightness" });
  assert.equal(control(1, 0).color0, "#12AB34", "the other zone keeps its colour");
});

test("a drag is coalesced: one request in flight per zone, the last value lands", async () => {
  const first = puts.length;
  await page.locator(`${tileSelector(1, 1)} [data-field="brightness0"]`).evaluate(async (input) => {
    input.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    for (let v = 0; v <= 100; v += 2) {
      input.value = String(v);
      input.dispatchEvent(new Event("input", { bubbles: true }));
      await new Promise((r) => setTimeout(r, 4));
    }
    input.dispatchEvent(new PointerEvent("pointerup", { bubbles: true }));
    input.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await until(() => control(1, 1).brightness0 === 100, { what: "last value of the drag landed" });
  await until(() => puts.slice(first).every((p) => p.end), { what: "requests finished" });
  const mine = puts.slice(first).filter((p) => p.url.endsWith("/adapters/1/zones/1"));
  assert.ok(mine.length >= 1 && mine.length < 51, `51 moves sent as ${mine.length} requests`);
  for (let i = 1; i < mine.length; i++)
    assert.ok(mine[i].start >= mine[i - 1].end, "a zone's next request starts after the previous one returned");
});

test("another process's kxillum set reaches the tile within the bound", async () => {
  for (const [colour, brightness] of [["00FFAA", 55], ["FF3300", 80]]) {
    server.set(1, 0, { color: colour, brightness });
    const t0 = Date.now();
    await page.waitForFunction(([sel, c, b]) => {
      const t = document.querySelector(sel);
      return t && t.dataset.color === c && t.dataset.brightness === b;
    }, [tileSelector(1, 0), "#" + colour, String(brightness)], { timeout: LIVE_MS, polling: 20 });
    assert.ok(Date.now() - t0 <= LIVE_MS + 200);
    await until(async () => (await field(1, 0, "color0").inputValue()) === "#" + colour.toLowerCase(),
                { ms: 5000, what: "the picker follows" });
  }
});

test("a control the user holds is not moved by live updates; it follows once let go", async () => {
  const slider = field(2, 1, "brightness0");
  await slider.dispatchEvent("pointerdown");
  await slide(page, 2, 1, "brightness0", 20, { change: false });
  await until(() => control(2, 1).brightness0 === 20, { what: "held value landed" });
  server.set(2, 1, { brightness: 90 });
  await until(async () => (await attr(2, 1, "data-brightness")) === "90", { what: "tile shows the other write" });
  assert.equal(await slider.inputValue(), "20", "the held slider stays under the pointer");
  await slider.dispatchEvent("pointerup");
  await until(async () => (await slider.inputValue()) === "90", { ms: 5000, what: "slider follows after release" });
});

test("piecewise: the cycle's fields are written and the preview is drawn from its times", async () => {
  assert.equal(await field(1, 1, "riseMs").isVisible(), false, "cycle fields hidden in manual mode");
  await field(1, 1, "mode").selectOption("piecewise");
  for (const [name, v] of [["color1", "#0040ff"], ["brightness1", 10]]) {
    if (name.startsWith("color")) await field(1, 1, name).fill(v);
    else await slide(page, 1, 1, name, v);
  }
  for (const [name, v] of [["riseMs", 800], ["fallMs", 900], ["timeAMs", 300], ["timeBMs", 200]]) {
    await field(1, 1, name).fill(String(v));
    await field(1, 1, name).dispatchEvent("change");
  }
  const c = await until(() => {
    const c = control(1, 1);
    return c.mode === "piecewise" && c.riseMs === 800 && c.fallMs === 900 && c.timeAMs === 300 &&
           c.timeBMs === 200 && c.color1 === "#0040FF" && c.brightness1 === 10 && c;
  }, { what: "piecewise control landed" });
  assert.equal(c.brightness0, 100, "end point A kept from the manual control");
  const preview = page.locator(`${tileSelector(1, 1)} [data-field="preview"]`);
  assert.ok(await preview.isVisible());
  assert.equal(await preview.getAttribute("data-period"), "2200");
  // Hold A at 100 %, fall to 10 %, hold B, rise back: five corners across the width.
  const d = await preview.locator("[data-curve]").getAttribute("d");
  const pts = d.split(" ").map((p) => p.slice(1).split(",").map(Number));
  assert.equal(pts.length, 5);
  const xs = pts.map((p) => p[0]), ys = pts.map((p) => p[1]);
  const w = xs[4] - xs[0];
  assert.ok(Math.abs((xs[1] - xs[0]) / w - 300 / 2200) < 0.01 && Math.abs((xs[2] - xs[1]) / w - 900 / 2200) < 0.01 &&
            Math.abs((xs[3] - xs[2]) / w - 200 / 2200) < 0.01, `segments proportional to the times: ${d}`);
  assert.ok(ys[0] === ys[1] && ys[2] === ys[3] && ys[4] === ys[0] && ys[2] > ys[0], `A high, B low: ${d}`);
  await until(async () => (await attr(1, 1, "data-mode")) === "piecewise", { what: "tile mode" });

  await field(1, 1, "mode").selectOption("manual");
  await until(() => control(1, 1).mode === "manual", { what: "back to manual" });
  assert.equal(await preview.isVisible(), false);
});

test("a refused value is shown with the service's message and the board keeps its value", async () => {
  await field(1, 1, "mode").selectOption("piecewise");
  await until(() => control(1, 1).mode === "piecewise", { what: "piecewise again" });
  await field(1, 1, "riseMs").fill("70000");
  await field(1, 1, "riseMs").dispatchEvent("change");
  const status = page.locator("#status");
  await until(async () => /out of range 0-65535/.test(await status.textContent()), { what: "error on the status line" });
  assert.equal(await status.getAttribute("data-kind"), "error");
  assert.match(await page.locator(".toast").last().textContent(), /Adapter 1 zone 1: .*70000.*out of range 0-65535/);
  assert.equal(control(1, 1).riseMs, 800, "nothing written");
  await until(async () => (await field(1, 1, "riseMs").inputValue()) === "800", { ms: 5000, what: "input shows the board's value again" });
});

test("a library failure is shown by the result code's name, hex and meaning, and the tile keeps the board's colour", async () => {
  // Another program holds the rig's store for writing: the service's KxSetIllumZonesControl fails past the
  // store's busy timeout, as a board that refuses a write does.
  const before = control(1, 0).color0;
  const holder = spawn("sqlite3", [server.env.KXILLUM_STATE], { stdio: ["pipe", "pipe", "inherit"] });
  try {
    let out = "";
    holder.stdout.on("data", (d) => (out += d));
    holder.stdin.write("BEGIN IMMEDIATE;\nSELECT 'held';\n");
    await until(() => out.includes("held"), { what: "the store's write lock held by sqlite3" });
    await field(1, 0, "color0").fill("#c0ffee");
    const status = page.locator("#status");
    await until(async () => /ILLUM_ERR_SET_CONTROL \(0x20000014\): /.test(await status.textContent()),
                { what: "the result code on the status line" });
    assert.equal(await status.getAttribute("data-kind"), "error");
    assert.match(await status.textContent(), /\[KxSetIllumZonesControl\]/);
  } finally {
    holder.stdin.end("ROLLBACK;\n");
    await new Promise((r) => (holder.exitCode !== null ? r() : holder.once("exit", r)));
  }
  assert.equal(control(1, 0).color0, before, "nothing was written");
  await until(async () => (await attr(1, 0, "data-color")) === before, { ms: 5000, what: "the tile back at the board's colour" });
});

test("profiles: save, change the lighting, load back, delete; a vanished profile's failure is shown", async () => {
  await page.locator("#profile-name").fill("evening");
  await page.locator("#profile-save button").click();
  const item = page.locator('#profiles li[data-profile="evening"]');
  await item.waitFor();
  assert.ok(fs.existsSync(path.join(server.profiles, "evening.json")));
  const saved = [[1, 0], [1, 1], [2, 0], [2, 1]].map(([a, z]) => control(a, z));

  server.set(1, 0, { color: "0000FF", brightness: 5 });
  server.set(2, 0, { brightness: 99 });
  await until(async () => (await attr(1, 0, "data-color")) === "#0000FF", { what: "changed lighting shown" });

  await item.locator('[data-action="load"]').click();
  await until(async () => /Loaded “evening”: 4 zones applied/.test(await page.locator("#status").textContent()), { what: "load reported" });
  assert.deepEqual([[1, 0], [1, 1], [2, 0], [2, 1]].map(([a, z]) => control(a, z)), saved, "restored");
  await until(async () => (await attr(1, 0, "data-color")) === saved[0].color0 &&
                          (await attr(2, 0, "data-brightness")) === String(saved[2].brightness0), { what: "tiles restored" });

  // Gone behind the page's back: the load fails and says so.
  fs.copyFileSync(path.join(server.profiles, "evening.json"), path.join(server.profiles, "keep.json"));
  fs.rmSync(path.join(server.profiles, "evening.json"));
  await item.locator('[data-action="load"]').click();
  await until(async () => /Loading “evening”: /.test(await page.locator("#status").textContent()) &&
                          (await page.locator("#status").getAttribute("data-kind")) === "error", { what: "404 shown" });

  const kept = page.locator('#profiles li[data-profile="keep"]');
  await page.locator("#profile-name").fill("x");  // any save refreshes the list
  await page.locator("#profile-save button").click();
  await kept.waitFor();
  await kept.locator('[data-action="delete"]').click();
  assert.ok(fs.existsSync(path.join(server.profiles, "keep.json")), "one click only arms delete");
  await kept.locator('[data-action="delete"]').click();
  await kept.waitFor({ state: "detached" });
  assert.equal(fs.existsSync(path.join(server.profiles, "keep.json")), false);
});

test("save as default and apply default, as the menu does; the logon switch writes the desktop entry and removes it", async () => {
  const tool = (args) => execFileSync(process.env.KXILLUM_TOOL, args, { env: server.env, encoding: "utf8" });
  const defaultFile = tool(["default", "path"]).trim();
  const entryFile = path.join(server.env.XDG_CONFIG_HOME, "autostart", "kxillum.desktop");
  const status = () => page.locator("#status").textContent();
  const box = page.locator("#logon");
  const note = () => page.locator("#logon-note").textContent();
  await until(async () => (await box.getAttribute("data-state")) === "off", { what: "the logon state read" });
  assert.equal(await box.isChecked(), false);
  assert.equal(await box.isDisabled(), false);

  server.set(1, 0, { color: "123456", brightness: 77 });
  await until(async () => (await attr(1, 0, "data-color")) === "#123456", { what: "lighting shown" });
  await page.locator("#default-save").click();
  await until(async () => /^The lighting is now the default profile$/.test(await status()), { what: "save reported" });
  assert.equal(JSON.parse(tool(["--json", "default", "show"])).file, defaultFile);
  assert.match(fs.readFileSync(defaultFile, "utf8"), /#123456/);
  server.set(1, 0, { color: "000000", brightness: 3 });
  await page.locator("#default-apply").click();
  await until(async () => /^The default profile applied$/.test(await status()), { what: "apply reported" });
  await until(() => control(1, 0).color0 === "#123456" && control(1, 0).brightness0 === 77, { what: "the default landed" });

  // On: the entry starts this kxillum with the options this service runs with; kxillum reads it back as its own.
  await box.click();
  await until(async () => (await box.getAttribute("data-state")) === "on" && (await box.isChecked()), { what: "switched on" });
  const exec = /^Exec=(.*)$/m.exec(fs.readFileSync(entryFile, "utf8"))[1];
  assert.equal(exec, `${process.env.KXILLUM_TOOL} serve --apply-default --quiet --listen 127.0.0.1:0 --http 127.0.0.1:0 ` +
                     `--profiles ${server.profiles}`);
  const read = JSON.parse(tool(["--json", "autostart", "status"]));
  assert.equal(read.state, "ours");
  assert.equal(read.pointsHere, true);
  assert.equal(await note(), `At logon: ${exec}.`);
  await box.click();
  await until(async () => (await box.getAttribute("data-state")) === "off" && !fs.existsSync(entryFile), { what: "switched off" });

  // Someone else's entry under our name: the switch is off and disabled, and says why.
  fs.writeFileSync(entryFile, "[Desktop Entry]\nType=Application\nExec=/usr/bin/other-rgb --restore\n");
  await page.reload();
  await until(async () => (await box.getAttribute("data-state")) === "foreign", { what: "foreign entry shown" });
  assert.equal(await box.isDisabled(), true);
  assert.match(await note(), /did not write; it is left alone/);
  fs.rmSync(entryFile);
  await page.locator(".card").first().waitFor();
});

test("an effect from the page: a wave on all boards changes the tiles over a second, then stops", async () => {
  const all = page.locator('[data-effect-for="all"]');
  const running = (scope) => page.locator(`[data-effect-for="${scope}"] .effect-running`).getAttribute("data-running");
  await all.locator('[data-field="effect"]').selectOption("rainbowWave");
  await all.locator('[data-field="period"]').evaluate((input) => {
    input.value = "2";
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await all.locator('[data-action="start-effect"]').click();
  await until(async () => (await running("all")) === "rainbowWave", { what: "the picker shows the wave running" });
  await until(async () => (await running("1")) === "rainbowWave" && (await running("2")) === "rainbowWave",
              { ms: LIVE_MS * 3, what: "each board's picker shows it, from the live stream" });

  const tiles = new Set(), boards = new Set();
  for (let i = 0; i < 6; i++) {
    tiles.add(await attr(1, 0, "data-color"));
    boards.add(control(1, 0).color0);
    await new Promise((r) => setTimeout(r, 200));
  }
  assert.ok(tiles.size >= 3, `the tile showed ${[...tiles].join(", ")} over a second`);
  assert.ok(boards.size >= 3, `kxillum get read ${[...boards].join(", ")} over a second`);

  await all.locator('[data-action="stop-effect"]').click();
  await until(async () => (await running("all")) === "", { what: "the picker shows it stopped" });
  await until(async () => (await running("1")) === "" && (await running("2")) === "",
              { ms: LIVE_MS * 3, what: "each board's picker shows it stopped, from the live stream" });
  const board = control(1, 0);
  const tile = await attr(1, 0, "data-color");
  await new Promise((r) => setTimeout(r, 400));
  assert.deepEqual(control(1, 0), board, "the board keeps the last frame");
  assert.equal(await attr(1, 0, "data-color"), tile, "and so does the tile");
});

// What at 390 px (a phone) goes wrong: anything wider than the screen scrolls the page sideways, and a control pushed
// past its tile's edge or under a notice cannot be reached. Each visible control, and each swatch's value, is checked
// where it is: inside the width, inside every ancestor that clips, and the topmost element at its centre.
async function phoneProblems(p) {
  return p.evaluate(() => {
    const de = document.documentElement;
    const out = [];
    if (de.scrollWidth !== de.clientWidth) out.push(`the document is ${de.scrollWidth} px wide in ${de.clientWidth}`);
    const name = (e) => {
      const t = e.closest(".tile, [data-group-for], [data-effect-for], section, .notices");
      const where = t ? t.dataset.adapter !== undefined ? `tile ${t.dataset.adapter}/${t.dataset.zone}`
                      : t.dataset.groupFor || t.dataset.effectFor || t.className || t.id : "";
      return `${e.tagName.toLowerCase()}[${e.dataset.field || e.dataset.action || e.getAttribute("aria-label") || e.textContent.trim()}] in ${where}`;
    };
    const shown = [...document.querySelectorAll("input, select, button, .swatch span")]
      .filter((e) => e.getClientRects().length && getComputedStyle(e).visibility !== "hidden");
    for (const e of shown) {
      e.scrollIntoView({ block: "center", inline: "nearest" });
      const r = e.getBoundingClientRect();
      if (r.left < 0 || r.right > de.clientWidth + 0.5) out.push(`${name(e)} spans ${r.left}-${r.right}`);
      for (let a = e.parentElement; a && a !== document.body; a = a.parentElement) {
        const s = getComputedStyle(a);
        if (s.overflowX === "visible" && s.overflowY === "visible") continue;
        const ar = a.getBoundingClientRect();
        if (r.left < ar.left - 0.5 || r.right > ar.right + 0.5 || r.top < ar.top - 0.5 || r.bottom > ar.bottom + 0.5)
          out.push(`${name(e)} is clipped by ${a.tagName.toLowerCase()}.${a.className}`);
      }
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!hit || !(hit === e || e.contains(hit))) out.push(`${name(e)} is covered by ${hit ? hit.tagName.toLowerCase() + "." + hit.className : "nothing"}`);
    }
    return { problems: out, checked: shown.length };
  });
}

test("at 390x844 (a phone): no sideways scroll, every control inside the width and not covered, notices too", async () => {
  const phone = await browser.context.newPage();
  phone.on("pageerror", (e) => consoleErrors.push(String(e)));
  try {
    await phone.setViewportSize({ width: 390, height: 844 });
    server.set(1, 1, { mode: "piecewise" });  // its end point B, white B, times and preview shown as well
    await phone.goto(server.url);
    await phone.locator(".card").first().waitFor();
    await phone.locator("#inventory tbody tr").first().waitFor();
    await until(async () => (await phone.locator(`${tileSelector(1, 1)} [data-field="riseMs"]`).isVisible()), { what: "piecewise tile" });
    // A colour cycle shows its colours row; a notice is up while the controls are checked.
    await phone.locator('[data-effect-for="1"] [data-field="effect"]').selectOption("colorCycle");
    await phone.locator(`${tileSelector(1, 0)} [data-field="color0-hex"]`).fill("not a colour");
    await phone.locator(`${tileSelector(1, 0)} [data-field="color0-hex"]`).dispatchEvent("change");
    await phone.locator(".toast").first().waitFor();
    const { problems, checked } = await phoneProblems(phone);
    assert.deepEqual(problems, []);
    // 3 group rows, 3 effect pickers, 4 tiles with their hex entries, white, times, the profiles, the toast's close.
    assert.ok(checked >= 60, `only ${checked} controls were checked`);
    // The brightness of each tile is on its swatch, inside the tile.
    for (const [a, z] of [[1, 0], [1, 1], [2, 0], [2, 1]])
      assert.ok(await phone.locator(`${tileSelector(a, z)} .swatch-bright`).isVisible(), `brightness of ${a}/${z}`);
    if (OUT) await phone.screenshot({ path: path.join(OUT, "page-phone.png"), fullPage: true });
  } finally {
    await phone.close();
    server.set(1, 1, { mode: "manual" });
  }
});

test("an RGBW zone's white: shown on its tile, set from the page for each end point, read back by kxillum get", async () => {
  for (const [a, z] of [[1, 0], [2, 0], [2, 1]]) assert.equal(await field(a, z, "white0").count(), 0, `no white on ${a}/${z}`);
  server.set(1, 1, { white: 40 });
  await until(async () => (await attr(1, 1, "data-white")) === "40", { what: "another process's white on the tile" });
  await until(async () => (await field(1, 1, "white0").inputValue()) === "40", { ms: 5000, what: "the white slider follows" });
  assert.match(await tile(1, 1).locator(".swatch-value").textContent(), /W 40$/);

  await slide(page, 1, 1, "white0", 200);
  await until(() => control(1, 1).white0 === 200, { what: "white landed" });
  assert.equal(await field(1, 1, "white1").isVisible(), false, "white B only in piecewise");
  await field(1, 1, "mode").selectOption("piecewise");
  await slide(page, 1, 1, "white1", 77);
  const c = await until(() => { const c = control(1, 1); return c.mode === "piecewise" && c.white1 === 77 && c; },
                        { what: "white B landed" });
  assert.equal(c.white0, 200, "white A kept");
  await field(1, 1, "mode").selectOption("manual");
  await until(() => control(1, 1).mode === "manual", { what: "back to manual" });
});

test("a colour typed in hex lands as the picker's would; text that is not one is refused on the page", async () => {
  const hex = field(1, 0, "color0-hex");
  for (const typed of ["a1b2c3", "#0F0e0D"]) {
    await hex.fill(typed);
    await hex.dispatchEvent("change");
    const want = "#" + typed.replace("#", "").toUpperCase();
    await until(() => control(1, 0).color0 === want, { what: `${typed} landed` });
    assert.equal(await field(1, 0, "color0").inputValue(), want.toLowerCase(), "the picker shows it");
    assert.equal(await hex.inputValue(), want);
  }
  const puts0 = puts.length;
  await hex.fill("#12345g");
  await hex.dispatchEvent("change");
  assert.equal(await hex.getAttribute("aria-invalid"), "true");
  await until(async () => /“#12345g” is not a colour/.test(await page.locator("#status").textContent()), { what: "refusal shown" });
  assert.equal(puts.length, puts0, "nothing sent");
  assert.equal(control(1, 0).color0, "#0F0E0D");
  await page.locator("#profile-name").focus();  // typing done: the entry shows the board again
  await until(async () => (await hex.inputValue()) === "#0F0E0D", { ms: 5000, what: "entry back at the board's colour" });
});

test("all zones of a board, all boards, a board off: each zone written, the others untouched", async () => {
  const zones = [[1, 0], [1, 1], [2, 0], [2, 1]];
  const before = Object.fromEntries(zones.map(([a, z]) => [`${a}/${z}`, control(a, z)]));
  const group = (scope) => page.locator(`[data-group-for="${scope}"]`);
  const moveRange = (loc, v) => loc.evaluate((input, v) => {
    input.value = String(v);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    input.dispatchEvent(new Event("change", { bubbles: true }));
  }, v);

  await moveRange(group(2).locator('[data-field="group-brightness"]'), 45);
  await until(() => control(2, 0).brightness0 === 45 && control(2, 1).brightness0 === 45, { what: "board 2's zones at 45 %" });
  assert.deepEqual([control(1, 0), control(1, 1)], [before["1/0"], before["1/1"]], "board 1 untouched");

  const hex = group("all").locator('[data-field="group-color-hex"]');
  await hex.fill("#336699");
  await hex.dispatchEvent("change");
  await until(() => control(1, 0).color0 === "#336699" && control(1, 1).color0 === "#336699", { what: "both colour zones" });
  await moveRange(group("all").locator('[data-field="group-brightness"]'), 70);
  await until(() => zones.every(([a, z]) => control(a, z).brightness0 === 70), { what: "every zone at 70 %" });
  await until(async () => (await group("all").locator("output").textContent()) === "70%", { ms: 5000, what: "shared value shown" });

  // Off: brightness 0 for the board's zones, a piecewise one at both end points; the other board keeps its light.
  server.set(1, 1, { mode: "piecewise", brightness: 70, "brightness-b": 30 });
  await until(async () => (await attr(1, 1, "data-mode")) === "piecewise", { what: "piecewise on the tile" });
  await group(1).locator('[data-action="board-off"]').click();
  await until(() => control(1, 0).brightness0 === 0 && control(1, 1).brightness0 === 0 && control(1, 1).brightness1 === 0,
              { what: "board 1 off" });
  assert.equal(control(1, 1).mode, "piecewise", "the mode is kept");
  assert.equal(control(1, 0).color0, "#336699", "the colour is kept");
  assert.deepEqual([control(2, 0).brightness0, control(2, 1).brightness0], [70, 70], "board 2 still lit");
  server.set(1, 1, { mode: "manual" });
});

test("the boards are marked as simulated, as /api/adapters says", async () => {
  const doc = await page.evaluate(() => fetch("/api/adapters").then((r) => r.json()));
  assert.equal(doc.simulated, true);
  assert.ok(await page.locator("#simulated").isVisible());
  assert.match(await page.locator("#simulated").textContent(), /simulated/);
});

test("the live stream comes back by itself when the service restarts", async () => {
  const port = new URL(server.url).port;
  const { code, log } = await server.stop();
  server = null;
  assert.equal(code, 0, "kxillum serve stops cleanly on SIGTERM:\n" + log);
  await until(async () => (await page.locator("#live").getAttribute("data-state")) !== "live", { what: "stream lost" });
  // While it is away: a notice says so and no control can be used.
  assert.ok(await page.locator("#offline").isVisible(), "the notice is up");
  for (const f of ["color0", "brightness0", "mode", "color0-hex"]) assert.ok(await field(1, 0, f).isDisabled(), `${f} disabled`);
  assert.ok(await page.locator('[data-action="board-off"]').first().isDisabled());
  assert.ok(await page.locator("#profile-save button").isDisabled());
  server = await startServe({ http: `127.0.0.1:${port}` });
  server.set(1, 0, { color: "7C4DFF", brightness: 64 });
  await until(async () => (await attr(1, 0, "data-color")) === "#7C4DFF" && (await attr(1, 0, "data-brightness")) === "64",
              { ms: 20000, what: "tile live again after the restart" });
  assert.equal(await page.locator("#live").getAttribute("data-state"), "live");
  assert.equal(await page.locator("#offline").isVisible(), false, "the notice is gone");
  for (const f of ["color0", "brightness0", "mode", "color0-hex"]) assert.ok(await field(1, 0, f).isEnabled(), `${f} enabled again`);
  await field(1, 0, "color0-hex").fill("#445566");
  await field(1, 0, "color0-hex").dispatchEvent("change");
  await until(() => control(1, 0).color0 === "#445566", { what: "a write after the restart landed" });
});

test("with no board: no lighting controls and no \"Save current lighting\"", async () => {
  const bare = await startServe({ rig: path.join(__dirname, "rigs", "no-board.json") });
  const p = await browser.context.newPage();
  p.on("pageerror", (e) => consoleErrors.push(String(e)));
  try {
    await p.goto(bare.url);
    await until(async () => /No NVIDIA board/.test(await p.locator("#boards").textContent()), { what: "no board shown" });
    await p.locator("#inventory tbody tr").first().waitFor();
    assert.equal(await p.locator("#profile-save").isVisible(), false, "no save offered");
    assert.ok(await p.locator("#profile-none").isVisible());
    assert.equal(await p.locator("#effect-all").isVisible(), false, "no all-boards row");
    assert.equal(await p.locator(".card").count(), 0);
  } finally {
    await p.close();
    await bare.stop();
  }
});

test("the page ran without script errors", () => {
  // The 400, 404 and 502 answers the tests provoked are logged by the browser as failed resources, and so is the stream's
  // reconnection while the service was down; nothing else may be.
  const unexpected = consoleErrors.filter((e) => !/status of (400|404|502)|ERR_CONNECTION_REFUSED/.test(e));
  assert.deepEqual(unexpected, []);
});
