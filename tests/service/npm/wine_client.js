// openrgb-sdk against kxillum.exe serve under Wine (tests/windows/serve/run-serve-test):
// the two boards of the test nvapi64.dll's rig (GPU 0: an RGB and a
// SINGLE_COLOR zone; GPU 1: one RGBW zone), colours and a mode written and read
// back through the service, on protocol 4 and on protocol 0, after the service
// applied the default profile; then the page and its JSON API on the service's
// second port, through Node's own HTTP client; then a table of hostile
// profile names over raw SDK packets and the page's API, each refused (a line
// on the service's stderr, a 400) with nothing written to the profile folder
// and the service still answering; last, who is served under the service's
// --allow 127.0.0.2, from other addresses of 127/8. Exit 0 when all held.
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const http = require("node:http");
const net = require("node:net");
const path = require("node:path");
const { Client } = require("openrgb-sdk");

const port = Number(process.argv[2]);
const httpPort = Number(process.argv[3]);
// serve_host.cpp's names for the service's profile folder (outside the ANSI code page) and its stderr.
const signals = process.argv[4];
const profilesDir = path.join(signals, "profils \u00e9t\u00e9 \u540d");
const serviceLog = path.join(signals, "serve.log");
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
  assert.equal(adapters.simulated, false, "on Windows the boards are the machine's own");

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

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// An SDK connection of raw packets, for names openrgb-sdk could not send (it
// sends JS strings as UTF-8).
class RawSdk {
  constructor() {
    this.buffer = Buffer.alloc(0);
  }
  connect() {
    return new Promise((resolve, reject) => {
      this.socket = net.connect(port, "127.0.0.1", resolve);
      this.socket.on("error", reject);
      this.socket.on("close", () => (this.closed = true));
      this.socket.on("data", (data) => (this.buffer = Buffer.concat([this.buffer, data])));
    });
  }
  send(id, body = Buffer.alloc(0)) {
    const header = Buffer.alloc(16);
    header.write("ORGB", 0, "latin1");
    header.writeUInt32LE(0, 4);
    header.writeUInt32LE(id, 8);
    header.writeUInt32LE(body.length, 12);
    this.socket.write(Buffer.concat([header, body]));
  }
  // The next packet's id and body.
  async next() {
    for (let i = 0; i < 200; ++i) {
      if (this.buffer.length >= 16 && this.buffer.length >= 16 + this.buffer.readUInt32LE(12)) {
        const id = this.buffer.readUInt32LE(8), size = this.buffer.readUInt32LE(12);
        const body = this.buffer.subarray(16, 16 + size);
        this.buffer = this.buffer.subarray(16 + size);
        return { id, body };
      }
      assert.ok(!this.closed, "the service closed the connection");
      await sleep(50);
    }
    throw new Error("no answer in 10 s");
  }
  async count() {
    this.send(0);
    const answer = await this.next();
    assert.equal(answer.id, 0);
    return answer.body.readUInt32LE(0);
  }
  async profiles() {
    this.send(150);
    const answer = await this.next();
    assert.equal(answer.id, 150);
    const names = [];
    for (let at = 6, n = answer.body.readUInt16LE(4); n > 0; --n) {
      const length = answer.body.readUInt16LE(at);
      names.push(answer.body.subarray(at + 2, at + 2 + length - 1).toString("utf8"));
      at += 2 + length;
    }
    return names;
  }
}

const refusedLines = () =>
  fs.readFileSync(serviceLog, "utf8").split("\n").filter((l) => / refused (save|load|delete) profile/.test(l));
const profileFiles = () => (fs.existsSync(profilesDir) ? fs.readdirSync(profilesDir) : []);

// Names no profile may have: as bytes, and what the refusal says.
const hostileNames = [
  ["invalid UTF-8", Buffer.from([0x62, 0x61, 0x64, 0xff, 0xfe]), /UTF-8/],
  ["a cut sequence", Buffer.from([0xc3, 0x28]), /UTF-8/],
  ["an overlong slash", Buffer.from([0x61, 0xc0, 0xaf, 0x62]), /UTF-8/],
  ["a surrogate", Buffer.from([0x61, 0xed, 0xa0, 0x80]), /UTF-8/],
  ["CON", Buffer.from("CON"), /device name/],
  ["nul.txt", Buffer.from("nul.txt"), /device name/],
  ["COM1", Buffer.from("COM1"), /device name/],
  ["COM\u00b9", Buffer.from("COM\u00b9"), /device name/],
  ["lpt\u00b3.json", Buffer.from("lpt\u00b3.json"), /device name/],
  ["a trailing dot", Buffer.from("evening."), /dot or a blank/],
  ["a trailing blank", Buffer.from("evening "), /dot or a blank/],
  ["a slash", Buffer.from("a/b"), /plain file name/],
  ["a backslash", Buffer.from("..\\up"), /plain file name/],
  ["a drive", Buffer.from("c:x"), /plain file name/],
  ["a long name", Buffer.alloc(150, "x"), /at most 100 bytes/],
  ["a longer name than a packet takes", Buffer.alloc(300, "x"), /300 bytes \(at most 255\)/],
];
const kinds = [[151, "save"], [152, "load"], [153, "delete"]];

async function hostileSdk() {
  const raw = new RawSdk();
  await raw.connect();
  const before = refusedLines().length;
  let expected = before;
  for (const [what, name, reason] of hostileNames) {
    for (const [id, verb] of kinds) {
      raw.send(id, Buffer.concat([name, Buffer.from([0])]));
      ++expected;
      let lines = refusedLines();
      for (let i = 0; i < 200 && lines.length < expected; ++i, lines = refusedLines()) await sleep(50);
      assert.equal(lines.length, expected, `${verb} ${what}: one line`);
      const line = lines[lines.length - 1];
      assert.match(line, new RegExp(`^kxillum serve: client 127\\.0\\.0\\.1:\\d+ \\(#\\d+\\): refused ${verb} profile`), line);
      assert.match(line, reason, `${verb} ${what}: ${line}`);
    }
  }
  assert.equal(await raw.count(), 2, "the same connection is still served");
  assert.deepEqual(await raw.profiles(), []);
  assert.deepEqual(profileFiles(), [], "nothing written to the profile folder");

  // A name outside the ANSI code page, in a folder outside it: saved, listed, deleted as given.
  const plain = "\u00e9t\u00e9 \u540d";
  raw.send(151, Buffer.concat([Buffer.from(plain), Buffer.from([0])]));
  assert.deepEqual(await raw.profiles(), [plain]);
  assert.deepEqual(profileFiles(), [`${plain}.json`]);
  raw.send(153, Buffer.concat([Buffer.from(plain), Buffer.from([0])]));
  assert.deepEqual(await raw.profiles(), []);
  raw.socket.destroy();
  const other = new RawSdk();
  await other.connect();
  assert.equal(await other.count(), 2, "a new client is served");
  other.socket.destroy();
}

async function hostilePage() {
  const escaped = (bytes) => [...bytes].map((b) => "%" + b.toString(16).padStart(2, "0").toUpperCase()).join("");
  for (const [what, name, reason] of hostileNames) {
    for (const [method, suffix] of [["PUT", ""], ["POST", "/load"], ["DELETE", ""]]) {
      const r = await request(method, `/api/profiles/${escaped(name)}${suffix}`, { headers: writeHeaders, body: "{}" });
      assert.equal(r.status, 400, `${method} ${what}: ${r.text}`);
      if (!/at most 255/.test(reason.source)) assert.match(JSON.parse(r.text).error, reason, `${method} ${what}`);
    }
  }
  const listed = await request("GET", "/api/profiles");
  assert.equal(listed.status, 200);
  assert.deepEqual(JSON.parse(listed.text), { profiles: [], default: null });
  assert.deepEqual(profileFiles(), [], "nothing written to the profile folder");
  assert.equal((await request("GET", "/api/adapters")).status, 200, "the page still answers");
}

// The controller count over a raw connection from `from`, and the connection's own port; count null when the
// service closes it unanswered.
function sdkCount(from) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host: "127.0.0.1", port, localAddress: from });
    let got = Buffer.alloc(0), own = 0;
    const answer = () => ({ count: got.length >= 20 ? got.readUInt32LE(16) : null, own });
    socket.setTimeout(10000, () => {
      reject(new Error(`${from}: neither answered nor closed in 10 s`));
      socket.destroy();
    });
    socket.on("connect", () => {
      own = socket.localPort;
      socket.write(Buffer.concat([Buffer.from("ORGB"), Buffer.alloc(12)]));
    });
    socket.on("data", (data) => {
      got = Buffer.concat([got, data]);
      if (answer().count !== null) {
        resolve(answer());
        socket.destroy();
      }
    });
    socket.on("error", () => resolve(answer()));
    socket.on("close", () => resolve(answer()));
  });
}

// The page's status for GET /api/zones from `from`, and the connection's own port; status null when the service
// closes the connection unanswered.
function pageStatus(from) {
  return new Promise((resolve, reject) => {
    let own = 0;
    const req = http.get({ host: "127.0.0.1", port: httpPort, path: "/api/zones", agent: false, localAddress: from },
                         (res) => {
                           res.resume();
                           resolve({ status: res.statusCode, own });
                         });
    req.on("socket", (socket) => socket.on("connect", () => (own = socket.localPort)));
    req.setTimeout(10000, () => {
      reject(new Error(`${from}: the page neither answered nor closed in 10 s`));
      req.destroy();
    });
    req.on("error", () => resolve({ status: null, own }));
  });
}

// A line of the service's stderr that names the client at `from`:`own`, once it is there.
async function lineOf(who, from, own) {
  const start = `kxillum serve: ${who} ${from}:${own} (#`;
  for (let i = 0; i < 200; ++i) {
    const line = fs.readFileSync(serviceLog, "utf8").split(/\r?\n/).find((l) => l.startsWith(start));
    if (line !== undefined) return line;
    await sleep(50);
  }
  return `no line for ${who} ${from}:${own}`;
}

async function allowList() {
  for (const [from, served] of [["127.0.0.2", true], ["127.0.0.3", false], ["127.0.0.1", true]]) {
    const sdk = await sdkCount(from);
    assert.equal(sdk.count, served ? 2 : null, `SDK port from ${from}`);
    const page = await pageStatus(from);
    assert.equal(page.status, served ? 200 : null, `page from ${from}`);
    if (served) continue;
    for (const [who, own] of [["client", sdk.own], ["page client", page.own]])
      assert.match(await lineOf(who, from, own), /\) refused: not in --allow 127\.0\.0\.2$/);
  }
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
  await hostileSdk();
  await hostilePage();
  console.log(`wine client: ${hostileNames.length} hostile profile names refused over the SDK and the page, nothing written`);
  await allowList();
  console.log("wine client: --allow 127.0.0.2: 127.0.0.2 and 127.0.0.1 served on both ports, 127.0.0.3 closed on both with its line");
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
