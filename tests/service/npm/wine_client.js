// openrgb-sdk against kxillum.exe serve under Wine (tests/windows/serve/run-serve-test):
// the two boards of the test nvapi64.dll's rig (GPU 0: an RGB and a
// SINGLE_COLOR zone; GPU 1: one RGBW zone), colours and a mode written and read
// back through the service, on protocol 4 and on protocol 0, after the service
// applied the default profile; then the page and its JSON API on the service's
// second port, through Node's own HTTP client. Exit 0 when all held.
"use strict";
const assert = require("node:assert/strict");
const http = require("node:http");
const { Client } = require("openrgb-sdk");

const port = Number(process.argv[2]);
const httpPort = Number(process.argv[3]);
const rgb = (red, green, blue) => ({ red, green, blue });

// One request on a connection of its own; resolves with status, headers and body text.
function request(method, path, { headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port: httpPort, method, path, headers, agent: false }, (res) => {
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (chunk) => (text += chunk));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, text }));
    });
    req.setTimeout(10000, () => req.destroy(new Error(`${method} ${path}: no answer in 10 s`)));
    req.on("error", reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}
const self = `127.0.0.1:${httpPort}`;
const writeHeaders = { Origin: `http://${self}`, "Content-Type": "application/json" };

// The first event of the live stream: the zones document as the stream opens.
function firstEvent() {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: "127.0.0.1", port: httpPort, path: "/api/events", agent: false }, (res) => {
      assert.equal(res.statusCode, 200);
      assert.match(res.headers["content-type"], /^text\/event-stream/);
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (chunk) => {
        text += chunk;
        const end = text.indexOf("\n\n");
        if (end < 0) return;
        req.destroy();
        const event = text.slice(0, end).split("\n");
        resolve({ name: event.find((l) => l.startsWith("event:")).slice(6).trim(),
                  data: JSON.parse(event.find((l) => l.startsWith("data:")).slice(5)) });
      });
    });
    req.setTimeout(10000, () => req.destroy(new Error("/api/events: no event in 10 s")));
    req.on("error", reject);
  });
}

async function page() {
  const index = await request("GET", "/");
  assert.equal(index.status, 200);
  assert.match(index.headers["content-type"], /^text\/html/);
  assert.match(index.text, /<html/i);
  assert.equal(index.headers["access-control-allow-origin"], undefined);

  const adapters = JSON.parse((await request("GET", "/api/adapters")).text);
  assert.equal(adapters.adapterCount, 3);
  assert.deepEqual(adapters.adapters.map((a) => a.vendor), ["NVIDIA", "AMD", "NVIDIA"]);
  assert.equal(adapters.adapters[0].description, "NVIDIA GeForce RTX 3060");

  const zones = JSON.parse((await request("GET", "/api/zones")).text);
  assert.deepEqual(zones.boards.map((b) => [b.adapter, b.zones.map((z) => z.type)]),
                   [[0, ["RGB", "SINGLE_COLOR"]], [2, ["RGBW"]]]);

  const control = { mode: "manual", color0: "#00FF00", brightness0: 40 };
  const put = await request("PUT", "/api/adapters/2/zones/0", { headers: writeHeaders, body: JSON.stringify(control) });
  assert.equal(put.status, 200, put.text);
  const read = JSON.parse((await request("GET", "/api/adapters/2/zones/0")).text);
  assert.equal(read.control.color0, "#00FF00");
  assert.equal(read.control.brightness0, 40);

  const refused = [
    ["another site's page", { ...writeHeaders, Origin: "http://evil.example" }, 403],
    ["no Origin", { "Content-Type": "application/json" }, 403],
    ["a form's content type", { ...writeHeaders, "Content-Type": "text/plain" }, 415],
    ["a rebound name", { ...writeHeaders, Host: `evil.example:${httpPort}` }, 403],
  ];
  for (const [why, headers, status] of refused) {
    const r = await request("PUT", "/api/adapters/2/zones/0", { headers, body: JSON.stringify({ color0: "#FF00FF" }) });
    assert.equal(r.status, status, why);
  }
  assert.equal(JSON.parse((await request("GET", "/api/adapters/2/zones/0")).text).control.color0, "#00FF00",
               "no refused write reached the board");
  assert.equal((await request("GET", "/..%2f..%2fwindows/win.ini")).status, 404);

  const event = await firstEvent();
  assert.equal(event.name, "zones");
  assert.equal(event.data.boards[1].zones[0].control.color0, "#00FF00");
}

(async () => {
  const client = new Client("wine", port, "127.0.0.1");
  await client.connect();
  assert.equal(client.protocolVersion, 4);
  assert.deepEqual((await client.getControllerData(0)).colors[0], rgb(0, 128, 128),
    "the default profile, applied before serving (the zone was set to red after it was saved)");
  assert.equal(await client.getControllerCount(), 2);
  const [first, second] = await client.getAllControllerData();
  assert.equal(first.name, "NVIDIA GeForce RTX 3060");
  assert.equal(first.location, "PCI 03:00.0");
  assert.deepEqual(first.zones.map((z) => z.name), ["Zone 0 (RGB, location 0)", "Zone 1 (SINGLE_COLOR, location 1)"]);
  assert.equal(second.name, "NVIDIA GeForce RTX 4080");
  assert.equal(second.description, "KxIllumLib adapter 2", "the AMD board sits between them");
  assert.equal(second.zones.length, 1);
  assert.match(second.zones[0].name, /^Zone 0 \(RGBW, location \d+\)$/);

  client.updateLeds(0, [rgb(255, 0, 0), rgb(128, 0, 0)]);
  assert.deepEqual((await client.getControllerData(0)).colors, [rgb(255, 0, 0), rgb(128, 0, 0)]);
  await client.updateMode(1, { name: "Breathing", speed: 60, colors: [rgb(0, 0, 255)], brightness: 80 });
  const breathing = await client.getControllerData(1);
  assert.equal(breathing.activeMode, 2);
  assert.equal(breathing.modes[2].speed, 60);
  assert.equal(breathing.modes[2].brightness, 80);

  const old = new Client("wine-v0", port, "127.0.0.1", { forceProtocolVersion: 0 });
  await old.connect();
  const seen = await old.getControllerData(0);
  assert.equal(seen.vendor, undefined);
  assert.deepEqual(seen.colors, [rgb(255, 0, 0), rgb(128, 0, 0)], "another client sees what the first one set");
  old.disconnect();
  client.disconnect();
  console.log("wine client: 2 controllers listed, colours and Breathing written and read back on protocols 4 and 0");
  await page();
  console.log("wine client: the page, the inventory, the zones, a write and its live event over HTTP; 4 cross-site writes refused");
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
