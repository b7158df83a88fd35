// The page: the inventory, one card per board with one tile per zone kept live
// from /api/events, the controls that write a zone, and the profiles.
import { api, resultText } from "./api.js";
import { makePreview, drawPreview, periodMs } from "./preview.js";
import { makeEffectPicker } from "./effects.js";

const $ = (sel, root = document) => root.querySelector(sel);
const COLOUR_TYPES = new Set(["RGB", "RGBW"]);
const TIMES = [["timeAMs", "hold A"], ["fallMs", "fall"], ["timeBMs", "hold B"], ["riseMs", "rise"]];
const CYCLE_ONLY = ["color1", "brightness1", ...TIMES.map((t) => t[0])];
// New to piecewise with no cycle yet: a gentle breathing one to start from.
const CYCLE_DEFAULTS = { brightness1: 0, timeAMs: 600, fallMs: 1200, timeBMs: 400, riseMs: 1200 };
// A control the user moved in the last GUARD_MS keeps the user's value over live updates.
const GUARD_MS = 1500;
const reduceMotion = matchMedia("(prefers-reduced-motion: reduce)").matches;

const tiles = new Map();  // "a/z" -> Tile
const pickers = new Map();  // adapter -> its effect picker
let structure = "";
let allPicker = null;

function el(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === "class") e.className = v;
    else if (k === "text") e.textContent = v;
    else if (k.startsWith("data-") || k === "for" || k === "aria-label") e.setAttribute(k, v);
    else e[k] = v;
  }
  e.append(...children);
  return e;
}

// ---- status line and toasts ----

function say(text, kind = "ok") {
  const s = $("#status");
  s.textContent = text;
  s.dataset.kind = kind;
  if (kind !== "error") return;
  const t = el("div", { class: "toast", "data-kind": "error", role: "alert" }, el("span", { text }));
  const close = el("button", { class: "ghost", type: "button", text: "×", "aria-label": "dismiss" });
  close.addEventListener("click", () => t.remove());
  t.append(close);
  $("#toasts").append(t);
  while ($("#toasts").children.length > 4) $("#toasts").firstElementChild.remove();
  setTimeout(() => t.remove(), 9000);
}

// ---- colours ----

const hex2 = (n) => n.toString(16).padStart(2, "0").toUpperCase();
function parseHex(c) {
  const m = /^#?([0-9a-f]{6})$/i.exec(c || "");
  const v = m ? parseInt(m[1], 16) : 0;
  return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
}
function scaled(c, percent) {
  const f = Math.max(0, Math.min(100, percent ?? 0)) / 100;
  return "#" + parseHex(c).map((x) => hex2(Math.round(x * f))).join("");
}
function glow(c, percent) {
  const [r, g, b] = parseHex(c);
  const a = (Math.max(0, Math.min(100, percent ?? 0)) / 100) * 0.75;
  return `0 0 28px 2px rgba(${r}, ${g}, ${b}, ${a.toFixed(3)})`;
}
// Zones without colour light in the board's own white.
const FIXED_WHITE = "#FFF1DC";

// ---- one zone's tile ----

class Tile {
  constructor(adapter, z) {
    this.adapter = adapter;
    this.index = z.zone;
    this.type = z.type;
    this.hasColour = COLOUR_TYPES.has(z.type);
    this.touched = {};
    this.pending = null;
    this.inFlight = null;
    this.animKey = "";
    this.build(z);
    this.apply(z);
  }

  build(z) {
    const f = (this.fields = {});
    const swatch = (this.swatch = el("div", { class: "swatch" }));
    this.valueText = el("span", { class: "swatch-value" });
    this.brightText = el("span", { class: "swatch-bright" });
    swatch.append(this.valueText, this.brightText);

    f.mode = el("select", { "data-field": "mode", "aria-label": "mode" },
      el("option", { value: "manual", text: "Manual" }), el("option", { value: "piecewise", text: "Piecewise" }));
    f.mode.addEventListener("change", () => this.modeChanged());

    const endpoint = (suffix, tag) => {
      const row = el("div", { class: "row endpoint" + (suffix === "1" ? " pw" : "") },
        el("span", { class: "tag", text: tag }));
      if (this.hasColour) {
        const c = (f["color" + suffix] = el("input", { type: "color", "data-field": "color" + suffix,
                                                          "aria-label": "colour " + tag }));
        this.live(c, "input");
        row.append(c);
      }
      const r = (f["brightness" + suffix] = el("input", { type: "range", min: 0, max: 100, step: 1,
        "data-field": "brightness" + suffix, "aria-label": "brightness " + tag }));
      const out = el("output", { class: "num" });
      r.output = out;
      this.live(r, "input");
      row.append(r, out);
      return row;
    };

    const times = el("div", { class: "times pw" });
    for (const [name, label] of TIMES) {
      const input = (f[name] = el("input", { type: "number", min: 0, max: 65535, step: 50, "data-field": name,
                                             id: `t-${this.adapter}-${this.index}-${name}` }));
      input.addEventListener("input", () => this.touch(name));
      input.addEventListener("change", () => this.edited(name));
      times.append(el("label", { for: input.id }, el("span", { text: label }), input, el("span", { class: "unit", text: "ms" })));
    }
    this.preview = makePreview();
    this.period = el("span", { class: "period" });
    const previewBox = el("div", { class: "preview-box pw" }, this.preview, this.period);

    this.el = el("article", { class: "tile", "data-adapter": String(this.adapter), "data-zone": String(this.index),
                              "data-type": z.type },
      swatch,
      el("div", { class: "tile-body" },
        el("div", { class: "tile-head" },
          el("span", { class: "zone-name", text: `Zone ${this.index}` }),
          el("span", { class: "badge", text: `${z.type} · location ${z.location}` }), f.mode),
        endpoint("0", "A"), endpoint("1", "B"), times, previewBox));
  }

  // Colour pickers and sliders write while they move; the writer coalesces.
  // The change that ends a drag repeats the last move's value: it is not sent twice.
  live(input, event) {
    const name = input.dataset.field;
    input.addEventListener("pointerdown", () => {
      this.held = name;
      this.touch(name);
      // Released anywhere: a drag may end outside the control.
      const done = new AbortController();
      const up = () => {
        done.abort();
        if (this.held === name) this.held = null;
        this.touch(name);
      };
      addEventListener("pointerup", up, { signal: done.signal });
      addEventListener("pointercancel", up, { signal: done.signal });
    });
    let moved;
    input.addEventListener(event, () => {
      moved = this.valueOf(name);
      this.edited(name);
    });
    input.addEventListener("change", () => {
      const repeat = moved === this.valueOf(name);
      moved = undefined;
      if (repeat) this.touch(name);
      else this.edited(name);
    });
  }

  touch(name) {
    this.touched[name] = performance.now();
    this.resyncLater();
  }

  // Once the user's hands are off, the controls show the board again.
  resyncLater() {
    clearTimeout(this.resync);
    this.resync = setTimeout(() => this.zone && this.apply(this.zone), GUARD_MS + 50);
  }

  guarded(name) {
    return this.held === name || performance.now() - (this.touched[name] || -1e9) < GUARD_MS ||
           (this.pending && name in this.pending) || (this.inFlight && name in this.inFlight);
  }

  valueOf(name) {
    const input = this.fields[name];
    if (name.startsWith("color")) return input.value.toUpperCase();
    if (input.value === "") return null;
    return Number(input.value);
  }

  edited(name) {
    this.touch(name);
    const v = this.valueOf(name);
    if (v === null) return;
    this.updateOutputs();
    this.redrawPreview();
    this.send({ [name]: v });
  }

  modeChanged() {
    this.touch("mode");
    const mode = this.fields.mode.value;
    const body = { mode };
    if (mode === "piecewise") {
      // The cycle as the inputs show it, so what is drawn is what is written.
      for (const name of ["color0", "brightness0", ...CYCLE_ONLY]) {
        if (!this.fields[name]) continue;
        const v = this.valueOf(name);
        if (v !== null) body[name] = v;
      }
    }
    this.showMode(mode);
    this.redrawPreview();
    this.send(body);
  }

  // One request in flight per zone; what is edited meanwhile goes out, merged, when it returns.
  send(patch) {
    this.pending = { ...this.pending, ...patch };
    // A manual control carries no cycle: what was typed for one stays on the page only.
    if (this.fields.mode.value === "manual") for (const k of CYCLE_ONLY) delete this.pending[k];
    if (!Object.keys(this.pending).length) return void (this.pending = null);
    if (!this.inFlight) this.pump();
  }

  async pump() {
    while (this.pending) {
      this.inFlight = this.pending;
      this.pending = null;
      try {
        const doc = await api.setZone(this.adapter, this.index, this.inFlight);
        this.inFlight = null;
        if (doc) this.apply(doc);
      } catch (e) {
        this.inFlight = null;
        say(`Adapter ${this.adapter} zone ${this.index}: ${e.message}`, "error");
        // A refused value leaves the board as it was: show that once the user lets go.
        this.touched = {};
        this.held = null;
      }
    }
    this.resyncLater();
  }

  showMode(mode) {
    this.el.classList.toggle("piecewise", mode === "piecewise");
  }

  // The zone as the service reports it: the tile always, each control unless the user holds it.
  apply(z) {
    this.zone = z;
    const c = z.control || {};
    const colour = this.hasColour ? (c.color0 || "#000000").toUpperCase() : FIXED_WHITE;
    const b = c.brightness0 ?? 0;
    const t = this.el;
    t.dataset.color = this.hasColour ? colour : "";
    t.dataset.brightness = String(b);
    t.dataset.mode = c.mode || "";
    this.valueText.textContent = this.hasColour ? colour : z.type === "COLOR_FIXED" ? "fixed colour" : "single colour";
    this.brightText.textContent = c.mode === "piecewise" ? `${b}% ⇄ ${c.brightness1 ?? 0}%` : `${b}%`;

    const f = this.fields;
    if (!this.guarded("mode") && (c.mode === "manual" || c.mode === "piecewise")) f.mode.value = c.mode;
    for (const name of Object.keys(f)) {
      if (name === "mode" || this.guarded(name)) continue;
      let v = c[name];
      if (v === undefined) {
        // A manual record carries no cycle: offer one once, from end point A.
        if (f[name].dataset.seeded) continue;
        v = name === "color1" ? colour : CYCLE_DEFAULTS[name];
        if (v === undefined) continue;
        f[name].dataset.seeded = "1";
      } else delete f[name].dataset.seeded;
      f[name].value = name.startsWith("color") ? String(v).toLowerCase() : String(v);
    }
    this.showMode(f.mode.value);
    this.updateOutputs();
    this.redrawPreview();
    this.paint(c, colour);
  }

  updateOutputs() {
    for (const name of ["brightness0", "brightness1"]) {
      const r = this.fields[name];
      r.output.textContent = `${r.value}%`;
      r.style.setProperty("--fill", `${r.value}%`);
    }
  }

  redrawPreview() {
    if (!this.el.classList.contains("piecewise")) return;
    const cyc = {};
    for (const name of ["brightness0", "brightness1", ...TIMES.map((x) => x[0])]) cyc[name] = this.valueOf(name) ?? 0;
    const a = this.hasColour ? this.valueOf("color0") : FIXED_WHITE;
    const b = this.hasColour ? this.valueOf("color1") : FIXED_WHITE;
    drawPreview(this.preview, cyc, a, b);
    const period = periodMs(cyc);
    this.period.textContent = period > 0 ? `one period: ${period} ms` : "no cycle: all times are 0";
  }

  // The swatch lights as the zone does; a piecewise zone breathes through its cycle.
  paint(c, colour) {
    const s = this.swatch;
    const a = scaled(colour, c.brightness0);
    s.style.backgroundColor = a;
    s.style.boxShadow = glow(colour, c.brightness0);
    const period = periodMs(c);
    const key = c.mode === "piecewise" && period > 0 && !reduceMotion
      ? JSON.stringify([colour, c.color1, c.brightness0, c.brightness1, c.timeAMs, c.fallMs, c.timeBMs, c.riseMs]) : "";
    if (key === this.animKey) return;
    this.animKey = key;
    this.anim?.cancel();
    this.anim = null;
    if (!key) return;
    const colourB = this.hasColour ? (c.color1 || "#000000") : FIXED_WHITE;
    const A = { backgroundColor: a, boxShadow: glow(colour, c.brightness0) };
    const B = { backgroundColor: scaled(colourB, c.brightness1), boxShadow: glow(colourB, c.brightness1) };
    const at = (ms) => ms / period;
    this.anim = s.animate([
      { ...A, offset: 0 }, { ...A, offset: at(c.timeAMs) }, { ...B, offset: at(c.timeAMs + c.fallMs) },
      { ...B, offset: at(c.timeAMs + c.fallMs + c.timeBMs) }, { ...A, offset: 1 },
    ], { duration: period, iterations: Infinity });
  }
}

// ---- boards ----

function applyZones(doc) {
  const boards = (doc && doc.boards) || [];
  const key = JSON.stringify(boards.map((b) => [b.adapter, b.description, b.pci, b.zones.map((z) => [z.zone, z.type, z.location])]));
  if (key !== structure) {
    structure = key;
    render(boards);
  } else {
    for (const b of boards) for (const z of b.zones) tiles.get(`${b.adapter}/${z.zone}`)?.apply(z);
  }
  for (const b of boards) pickers.get(b.adapter)?.show(b.effect);
  // The picker for all boards shows an effect that every board runs in step.
  const inStep = boards.length && boards.every((b) => b.effect && b.effect.sync &&
                                              JSON.stringify(b.effect) === JSON.stringify(boards[0].effect));
  if (!allPicker) {
    allPicker = makeEffectPicker("all", say);
    $("#effect-all").replaceChildren(allPicker.el);
  }
  allPicker.show(inStep ? boards[0].effect : null);
}

function render(boards) {
  const root = $("#boards");
  tiles.clear();
  if (!boards.length) {
    root.replaceChildren(el("p", { class: "empty", text: "No NVIDIA board with lighting on this machine." }));
    return;
  }
  pickers.clear();
  root.replaceChildren(...boards.map((b) => {
    const grid = el("div", { class: "tiles" });
    const picker = makeEffectPicker(b.adapter, say);
    pickers.set(b.adapter, picker);
    for (const z of b.zones) {
      const t = new Tile(b.adapter, z);
      tiles.set(`${b.adapter}/${z.zone}`, t);
      grid.append(t.el);
    }
    return el("section", { class: "card", "data-board": String(b.adapter) },
      el("header", { class: "card-head" },
        el("h3", { text: b.description }),
        el("span", { class: "meta", text: `adapter ${b.adapter} · PCI ${b.pci} · ${b.zones.length} zone${b.zones.length === 1 ? "" : "s"}` })),
      picker.el, grid);
  }));
  if (!performance.getEntriesByName("first-card").length) performance.mark("first-card");
}

// ---- inventory ----

async function loadInventory() {
  try {
    const doc = await api.adapters();
    const rows = (doc.adapters || []).map((a) => {
      const mem = a.videoMemoryMB >= 1024 ? `${(a.videoMemoryMB / 1024).toFixed(a.videoMemoryMB % 1024 ? 1 : 0)} GB`
                                          : `${a.videoMemoryMB ?? "?"} MB`;
      const cells = [a.index, a.vendor, a.description, `${a.vendorId}:${a.deviceId}`,
                     `${a.subsysVendorId}:${a.subsysDeviceId}`, a.pci, mem, a.driverVersion, a.driverDate];
      return el("tr", { "data-adapter": String(a.index), class: a.vendor === "NVIDIA" ? "nv" : "" },
        ...cells.map((v) => el("td", { text: v ?? "" })));
    });
    $("#inventory tbody").replaceChildren(...rows);
    const init = doc.init;
    $("#init").textContent = init && init.code ? `KxInitIllumLib: ${resultText(init)}` : `${doc.adapterCount} adapters`;
    $("#init").dataset.kind = init && init.code ? "error" : "ok";
  } catch (e) {
    say(`Inventory: ${e.message}`, "error");
  }
}

// ---- profiles ----

async function loadProfiles() {
  try {
    const doc = await api.profiles();
    const list = $("#profiles");
    list.replaceChildren(...(doc.profiles || []).map((name) => {
      const load = el("button", { type: "button", text: "Load", "data-action": "load" });
      const del = el("button", { type: "button", class: "ghost danger", text: "Delete", "data-action": "delete" });
      load.addEventListener("click", () => loadProfile(name));
      // Two clicks: a profile is gone for good once deleted.
      del.addEventListener("click", () => {
        if (del.dataset.armed) return deleteProfile(name);
        del.dataset.armed = "1";
        del.textContent = "Delete?";
        setTimeout(() => { delete del.dataset.armed; del.textContent = "Delete"; }, 3000);
      });
      return el("li", { "data-profile": name }, el("span", { class: "pname", text: name }), load, del);
    }));
    if (!list.children.length) list.append(el("li", { class: "empty", text: "No profile saved yet." }));
  } catch (e) {
    say(`Profiles: ${e.message}`, "error");
  }
}

async function loadProfile(name) {
  try {
    const r = await api.loadProfile(name);
    const missed = r.notApplied || [];
    say(`Loaded “${name}”: ${r.applied.length} zone${r.applied.length === 1 ? "" : "s"} applied` +
        (missed.length ? `, ${missed.length} not` : ""), missed.length ? "error" : "ok");
    for (const m of missed) {
      const where = m.adapter === null ? m.key : m.zone === null ? `adapter ${m.adapter}` : `adapter ${m.adapter} zone ${m.zone}`;
      say(`Profile “${name}”, ${where}: ${m.result ? resultText(m.result) : m.reason}`, "error");
    }
  } catch (e) {
    say(`Loading “${name}”: ${e.message}`, "error");
  }
}

async function deleteProfile(name) {
  try {
    await api.deleteProfile(name);
    say(`Deleted “${name}”`);
  } catch (e) {
    say(`Deleting “${name}”: ${e.message}`, "error");
  }
  loadProfiles();
}

$("#profile-save").addEventListener("submit", async (ev) => {
  ev.preventDefault();
  const name = $("#profile-name").value.trim();
  if (!name) return;
  try {
    const r = await api.saveProfile(name);
    say(`Saved “${r.profile}”: ${r.zones} zones of ${r.adapters} boards`);
    $("#profile-name").value = "";
  } catch (e) {
    say(`Saving “${name}”: ${e.message}`, "error");
  }
  loadProfiles();
});

// ---- live updates ----

function setLive(state) {
  const p = $("#live");
  p.dataset.state = state;
  p.textContent = state;
}

function listen() {
  const es = new EventSource("/api/events");
  es.addEventListener("zones", (e) => {
    setLive("live");
    try {
      applyZones(JSON.parse(e.data));
    } catch (err) {
      say(`Live update: ${err.message}`, "error");
    }
  });
  es.addEventListener("error", () => {
    // The browser retries a dropped stream itself; one refused outright (503: too many) is retried here.
    if (es.readyState === EventSource.CLOSED) {
      setLive("offline");
      setTimeout(listen, 3000);
    } else setLive("reconnecting");
  });
}

loadInventory();
loadProfiles();
api.zones().then((doc) => structure || applyZones(doc), (e) => say(`Boards: ${e.message}`, "error"));
listen();
