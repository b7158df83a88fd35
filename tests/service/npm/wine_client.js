// openrgb-sdk against kxillum.exe serve under Wine (tests/windows/serve/run-serve-test):
// the two boards of the test nvapi64.dll's rig (GPU 0: an RGB and a
// SINGLE_COLOR zone; GPU 1: one RGBW zone), colours and a mode written and read
// back through the service, on protocol 4 and on protocol 0, after the service
// applied the default profile. Exit 0 when all held.
"use strict";
const assert = require("node:assert/strict");
const { Client } = require("openrgb-sdk");

const port = Number(process.argv[2]);
const rgb = (red, green, blue) => ({ red, green, blue });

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
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
