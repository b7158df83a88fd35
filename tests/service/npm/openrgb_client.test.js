// kxillum serve driven by openrgb-sdk, an OpenRGB SDK client from npm that no
// one here wrote, on the default simulated rig. Each test starts its own
// server with its own state file; a separate `kxillum get` process reads every
// change back. Run by tests/service/run-npm-client-test.
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const readline = require("node:readline");
const { Client } = require("openrgb-sdk");

const TOOL = process.env.KXILLUM_TOOL;
assert.ok(TOOL, "KXILLUM_TOOL names the built kxillum");

async function startServer(t, listen = "127.0.0.1:0") {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kxillum-npm-"));
  const env = { PATH: process.env.PATH, HOME: dir, KXILLUM_STATE: path.join(dir, "state.json") };
  for (const keep of ["ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"]) if (process.env[keep]) env[keep] = process.env[keep];
  const proc = spawn(TOOL, ["serve", "--listen", listen, "--profiles", path.join(dir, "profiles")], { env });
  let log = "";
  proc.stderr.on("data", (d) => (log += d));
  const exited = new Promise((resolve) => proc.on("exit", (code, signal) => resolve({ code, signal })));
  const first = await new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: proc.stdout });
    lines.once("line", resolve);
    proc.once("exit", () => reject(new Error("kxillum serve exited: " + log)));
  });
  const port = Number(/listening on 127\.0\.0\.1:(\d+)/.exec(first)[1]);
  const clients = [];
  const server = {
    port,
    log: () => log,
    // `kxillum --json get ADAPTER ZONE` in another process: the zone's control.
    get: (adapter, zone) =>
      JSON.parse(execFileSync(TOOL, ["--json", "get", String(adapter), String(zone)], { env })).control,
    connect: async (name, settings) => {
      const c = new Client(name, port, "127.0.0.1", settings);
      await c.connect();
      clients.push(c);
      return c;
    },
  };
  t.after(async () => {
    for (const c of clients) if (c.isConnected) c.disconnect();
    proc.kill("SIGTERM");
    const { code } = await exited;
    fs.rmSync(dir, { recursive: true, force: true });
    assert.equal(code, 0, "kxillum serve stops cleanly on SIGTERM:\n" + log);
  });
  return server;
}

const rgb = (red, green, blue) => ({ red, green, blue });
const RED = rgb(255, 0, 0), GREEN = rgb(0, 255, 0), BLUE = rgb(0, 0, 255), WHITE = rgb(255, 255, 255);
const ORANGE = rgb(255, 128, 0);

// The server answers controller data once the writes sent before it have landed.
const settle = (client, device) => client.getControllerData(device);

test("lists the two NVIDIA boards with their zones and modes", async (t) => {
  const server = await startServer(t);
  const client = await server.connect("lister");
  assert.equal(client.protocolVersion, 4);
  assert.equal(await client.getControllerCount(), 2);
  const devices = await client.getAllControllerData();
  assert.deepEqual(
    devices.map((d) => [d.name, d.vendor, d.type, d.location, d.serial, d.version]),
    [
      ["NVIDIA GeForce RTX 3090", "NVIDIA", 2, "PCI 03:00.0", "10DE:2204 1462:3880 03:00.0", "31.0.15.3758"],
      ["NVIDIA GeForce RTX 4070", "NVIDIA", 2, "PCI 05:00.0", "10DE:2786 1458:40F1 05:00.0", "31.0.15.3758"],
    ]
  );
  assert.deepEqual(devices[0].zones.map((z) => [z.name, z.ledsCount]), [
    ["Zone 0 (RGB, location 0)", 1],
    ["Zone 1 (RGBW, location 1)", 1],
  ]);
  assert.deepEqual(devices[1].zones.map((z) => z.name), ["Zone 0 (SINGLE_COLOR, location 0)", "Zone 1 (COLOR_FIXED, location 1)"]);
  for (const d of devices) {
    assert.deepEqual(d.modes.map((m) => m.name),
      ["Direct", "Static", "Breathing", "Off", "Spectrum Cycle", "Rainbow Wave", "Color Cycle"]);
    assert.equal(d.leds.length, 2);
    assert.equal(d.colors.length, 2);
  }
  assert.deepEqual(devices[0].modes[2].flagList.sort(), ["brightness", "manualSave", "modeSpecificColor", "speed"]);
});

// The effects are modes: started by name, they change the zones' colours
// frame by frame (kxillum get in another process sees them move over a
// second), and Direct stops them.
test("each effect mode runs until Direct; kxillum get sees the colours change", async (t) => {
  const server = await startServer(t);
  const client = await server.connect("effects");
  const modes = (await client.getControllerData(0)).modes;
  const wave = modes.find((m) => m.name === "Rainbow Wave");
  assert.ok(wave.flagList.includes("directionLR"), "the wave has a direction");
  assert.deepEqual([modes[6].name, modes[6].colorMin, modes[6].colorMax], ["Color Cycle", 2, 8]);
  for (const mode of [
    { name: "Spectrum Cycle", speed: 100, brightness: 90 },
    { name: "Rainbow Wave", speed: 100, brightness: 90 },
    { name: "Color Cycle", speed: 100, brightness: 90, colors: [RED, GREEN, BLUE] },
  ]) {
    await client.updateMode(0, mode);
    const d = await settle(client, 0);
    assert.equal(d.modes[d.activeMode].name, mode.name);
    const seen = new Set();
    for (let i = 0; i < 6; i++) {
      const c = server.get(1, 0);
      assert.deepEqual([c.mode, c.brightness0], ["manual", 90], mode.name);
      seen.add(c.color0);
      await new Promise((r) => setTimeout(r, 200));
    }
    assert.ok(seen.size >= 3, `${mode.name}: zone 0 showed ${[...seen].join(", ")} over a second`);
  }
  client.updateLeds(0, [WHITE, WHITE]);
  let d = await settle(client, 0);
  assert.equal(d.modes[d.activeMode].name, "Color Cycle", "LED updates change no mode");
  await client.updateMode(0, "Direct");
  d = await settle(client, 0);
  assert.equal(d.activeMode, 0);
  const still = server.get(1, 0);
  assert.equal(still.color0, "#FFFFFF", "Direct shows the LEDs' colours");
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(server.get(1, 0), still, "the effect has stopped");
  assert.match(server.log(), /adapter 1: Color Cycle stopped: an SDK client set Direct/);
});

test("sets colours with update LEDs, zone LEDs and single LED; kxillum get reads each", async (t) => {
  const server = await startServer(t);
  const client = await server.connect("painter");
  // The simulated boards start dark, which reads as Off: Direct first, as clients do.
  client.setCustomMode(0);
  client.setCustomMode(1);

  client.updateLeds(0, [RED, GREEN]);
  let d = await settle(client, 0);
  assert.deepEqual(d.colors, [RED, GREEN]);
  assert.equal(d.activeMode, 0);
  assert.deepEqual([server.get(1, 0).color0, server.get(1, 1).color0], ["#FF0000", "#00FF00"]);
  assert.equal(server.get(1, 0).brightness0, 100);

  client.updateZoneLeds(0, 1, [BLUE]);
  d = await settle(client, 0);
  assert.deepEqual(d.colors, [RED, BLUE]);
  assert.equal(server.get(1, 1).color0, "#0000FF");

  client.updateSingleLed(0, 0, WHITE);
  d = await settle(client, 0);
  assert.deepEqual(d.colors, [WHITE, BLUE]);
  assert.equal(server.get(1, 0).color0, "#FFFFFF");
  assert.equal(server.get(1, 1).white0, 0, "an RGBW zone keeps its white");

  // Zones without colour take the colour's value as their brightness, and read back the colour sent.
  client.updateLeds(1, [rgb(128, 0, 0), rgb(0, 64, 255)]);
  d = await settle(client, 1);
  assert.deepEqual(d.colors, [rgb(128, 0, 0), rgb(0, 64, 255)]);
  assert.deepEqual([server.get(2, 0).brightness0, server.get(2, 1).brightness0], [50, 100]);
});

test("switches modes: Static, Breathing with speed, Off, Direct", async (t) => {
  const server = await startServer(t);
  const client = await server.connect("moder");
  client.updateLeds(0, [RED, GREEN]);
  await settle(client, 0);

  await client.updateMode(0, { name: "Static", colors: [ORANGE], brightness: 75 });
  let d = await settle(client, 0);
  assert.equal(d.activeMode, 1);
  assert.deepEqual(d.modes[1].colors, [ORANGE]);
  assert.equal(d.modes[1].brightness, 75);
  for (const zone of [0, 1]) {
    const c = server.get(1, zone);
    assert.deepEqual([c.mode, c.color0, c.brightness0], ["manual", "#FF8000", 75]);
  }

  await client.updateMode(0, { name: "Breathing", speed: 80, colors: [RED, BLUE], brightness: 100 });
  d = await settle(client, 0);
  assert.equal(d.activeMode, 2);
  assert.equal(d.modes[2].speed, 80);
  assert.deepEqual(d.modes[2].colors, [RED, BLUE]);
  let c = server.get(1, 0);
  assert.deepEqual(
    [c.mode, c.color0, c.color1, c.brightness0, c.brightness1, c.riseMs, c.fallMs, c.timeAMs, c.timeBMs],
    ["piecewise", "#FF0000", "#0000FF", 100, 100, 800, 800, 200, 200]
  );
  // (The client fills a speed of 0 in from the current mode, so 10: a period of 5500 ms.)
  await client.updateMode(1, { name: "Breathing", speed: 10, colors: [WHITE], brightness: 40 });
  d = await settle(client, 1);
  c = server.get(2, 0);
  assert.deepEqual([c.mode, c.brightness0, c.brightness1, c.riseMs], ["piecewise", 40, 0, 2200], "one colour breathes to dark");

  await client.updateMode(0, "Off");
  d = await settle(client, 0);
  assert.equal(d.activeMode, 3);
  assert.deepEqual([server.get(1, 0).brightness0, server.get(1, 1).brightness0], [0, 0]);

  await client.updateMode(0, "Direct");
  d = await settle(client, 0);
  assert.equal(d.activeMode, 0);
  assert.equal(server.get(1, 0).mode, "manual");
  assert.equal(server.get(1, 0).brightness0, 100);
});

test("LED colours change no mode: kept in Static, shown once Direct", async (t) => {
  const server = await startServer(t);
  const client = await server.connect("keeper");
  await client.updateMode(0, { name: "Static", colors: [ORANGE], brightness: 75 });
  await settle(client, 0);
  client.updateLeds(0, [RED, GREEN]);
  let d = await settle(client, 0);
  assert.equal(d.activeMode, 1, "still Static");
  assert.deepEqual(d.colors, [RED, GREEN], "the LEDs keep their colours");
  assert.deepEqual([server.get(1, 0).color0, server.get(1, 1).color0], ["#FF8000", "#FF8000"], "the board shows Static");
  await client.updateMode(0, "Direct");
  d = await settle(client, 0);
  assert.equal(d.activeMode, 0);
  assert.deepEqual([server.get(1, 0).color0, server.get(1, 1).color0], ["#FF0000", "#00FF00"]);
});

test("setCustomMode brings a cycling board to Direct", async (t) => {
  const server = await startServer(t);
  const client = await server.connect("custom");
  await client.updateMode(0, { name: "Breathing", speed: 50, colors: [GREEN] });
  await settle(client, 0);
  client.setCustomMode(0);
  const d = await settle(client, 0);
  assert.equal(d.activeMode, 0);
  assert.equal(server.get(1, 1).mode, "manual");
});

for (const version of [0, 1, 2, 3, 4]) {
  test(`forced protocol version ${version}: data laid out for it, and writes land`, async (t) => {
    const server = await startServer(t);
    const client = await server.connect(`v${version}`, { forceProtocolVersion: version });
    assert.equal(client.protocolVersion, version);
    const d = await client.getControllerData(0);
    assert.equal(d.name, "NVIDIA GeForce RTX 3090");
    assert.equal(d.vendor, version >= 1 ? "NVIDIA" : undefined, "the vendor string came with protocol 1");
    assert.equal(d.modes[0].brightness, version >= 3 ? 100 : undefined, "mode brightness came with protocol 3");
    assert.equal(d.zones.length, 2);
    if (version >= 4) assert.deepEqual(d.zones[0].segments, []);
    const colour = rgb(version * 50, 255 - version * 50, 7);
    client.setCustomMode(0);
    client.updateLeds(0, [colour, colour]);
    assert.deepEqual((await settle(client, 0)).colors, [colour, colour]);
    const hex = "#" + [colour.red, colour.green, colour.blue].map((v) => v.toString(16).padStart(2, "0").toUpperCase()).join("");
    assert.equal(server.get(1, 1).color0, hex);
    await client.updateMode(0, { name: "Static", colors: [BLUE], brightness: 30 });
    await settle(client, 0);
    assert.equal(server.get(1, 0).brightness0, version >= 3 ? 30 : 100, "before protocol 3 a mode has no brightness");
  });
}

test("profiles: save, list, load and delete, in the profiles folder", async (t) => {
  const server = await startServer(t);
  const client = await server.connect("profiler");
  client.setCustomMode(0);
  client.updateLeds(0, [RED, GREEN]);
  await settle(client, 0);
  client.saveProfile("evening");
  assert.deepEqual(await client.getProfileList(), ["evening"]);
  client.saveProfile("../outside");
  assert.deepEqual(await client.getProfileList(), ["evening"], "a profile name is a plain file name");

  client.updateLeds(0, [BLUE, BLUE]);
  await settle(client, 0);
  client.loadProfile("evening");
  const d = await settle(client, 0);
  assert.deepEqual(d.colors, [RED, GREEN]);
  assert.deepEqual([server.get(1, 0).color0, server.get(1, 1).color0], ["#FF0000", "#00FF00"]);

  client.deleteProfile("evening");
  assert.deepEqual(await client.getProfileList(), []);
  assert.match(server.log(), /refused save profile: "\.\.\/outside": a profile name is a plain file name/);
});

// A wait that fails instead of hanging (no timing is asserted).
const within = (promise, what) =>
  Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error("no " + what + " in 10 s")), 10000).unref())]);

// A raw client on protocol 4 beside the npm one, once its version is answered:
// it can send a rescan itself, and `updated` resolves when the
// device-list-updated packet reaches it.
async function rawClient(port) {
  const raw = net.connect(port, "127.0.0.1");
  await new Promise((resolve) => raw.once("connect", resolve));
  const packet = (id, body) => {
    const header = Buffer.alloc(16);
    header.write("ORGB", 0, "ascii");
    header.writeUInt32LE(id, 8);
    header.writeUInt32LE(body.length, 12);
    return Buffer.concat([header, body]);
  };
  let received = Buffer.alloc(0);
  let negotiated;
  const answered = new Promise((resolve) => (negotiated = resolve));
  const updated = new Promise((resolve) =>
    raw.on("data", (d) => {
      received = Buffer.concat([received, d]);
      // The version answer (20 bytes), then the 16-byte device-list-updated packet.
      if (received.length >= 20) negotiated();
      if (received.length >= 36 && received.readUInt32LE(28) === 100) resolve();
    })
  );
  const version = Buffer.alloc(4);
  version.writeUInt32LE(4);
  raw.write(packet(40, version));
  await within(answered, "protocol version answer");
  return {
    updated: within(updated, "device-list-updated packet"),
    rescan: () => raw.write(packet(140, Buffer.alloc(0))),
    close: () => raw.destroy(),
  };
}

test("after a rescan the client lists and drives the boards again", async (t) => {
  const server = await startServer(t);
  const client = await server.connect("rescanned");
  // The rescan from a raw socket on protocol 4, which then receives the
  // device-list-updated packet itself (openrgb-sdk raises no event for it).
  const raw = await rawClient(server.port);
  raw.rescan();
  await raw.updated;
  raw.close();
  assert.equal(await client.getControllerCount(), 2);
  client.setCustomMode(1);
  client.updateLeds(1, [WHITE, WHITE]);
  assert.deepEqual((await settle(client, 1)).colors, [WHITE, WHITE]);
  assert.equal(server.get(2, 1).brightness0, 100);
});

test("the client's own rescan at protocol 4 is done and announced to the other clients", async (t) => {
  const server = await startServer(t);
  const raw = await rawClient(server.port);
  const client = await server.connect("rescanner");
  assert.equal(client.protocolVersion, 4);
  client.requestRescan();
  await raw.updated;
  raw.close();
  assert.equal(await client.getControllerCount(), 2);
  client.setCustomMode(0);  // the boards start dark, which reads as Off
  client.updateLeds(0, [GREEN, BLUE]);
  assert.deepEqual((await settle(client, 0)).colors, [GREEN, BLUE]);
  assert.deepEqual([server.get(1, 0).color0, server.get(1, 1).color0], ["#00FF00", "#0000FF"]);
});

// README.md's Node.js example, as a reader copies it into a file: it runs, sets the
// colours and exits by itself (it names port 6742, the SDK's own).
test("README's client example runs as written and exits", async (t) => {
  const readme = fs.readFileSync(path.join(__dirname, "../../../README.md"), "utf8");
  const example = /```js\n([\s\S]*?)```/.exec(readme.slice(readme.indexOf("## The lighting service")));
  assert.ok(example, "README.md has a js block under \"The lighting service\"");
  const server = await startServer(t, "127.0.0.1:6742");
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "kxillum-readme-"));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.writeFileSync(path.join(dir, "example.js"), example[1]);
  const child = spawn(process.execPath, [path.join(dir, "example.js")], { env: { ...process.env }, stdio: "pipe" });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const guard = setTimeout(() => child.kill("SIGKILL"), 20000);  // a hang fails, it does not wait for ever
  const code = await new Promise((resolve) => child.on("exit", (c) => resolve(c)));
  clearTimeout(guard);
  assert.equal(code, 0, "the example exits 0 on its own:\n" + output);
  assert.deepEqual([server.get(1, 0).color0, server.get(1, 1).color0], ["#FF0000", "#0000FF"]);
});
