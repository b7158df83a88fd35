// The page: the inventory, one card per board with one tile per zone kept live
// from /api/events, the controls that write a zone, the profiles, the default
// profile and the logon entry.
import { api, resultText } from "./api.js";
import { el } from "./dom.js";
import { makePreview, drawPreview, periodMs } from "./preview.js";
import { makeEffectPicker } from "./effects.js";

const $ = (sel, root = document) => root.querySelector(sel);
const COLOUR_TYPES = new Set(["RGB", "RGBW"]);
const TIMES = [["timeAMs", "hold A"], ["fallMs", "fall"], ["timeBMs", "hold B"], ["riseMs", "rise"]];
const CYCLE_ONLY = ["color1", "brightness1", "white1", ...TIMES.map((t) => t[0])];
// New to piecewise with no cycle yet: a gentle breathing one to start from.
const CYCLE_DEFAULTS = { brightness1: 0, timeAMs: 600, fallMs: 1200, timeBMs: 400, riseMs: 1200 };
// A control the user moved in the last GUARD_MS keeps the user's value over live updates.
const GUARD_MS = 1500;
const reduceMotion = matchMedia("(prefers-reduced-motion: reduce)").matches;

const tiles = new Map();  // "a/z" -> Tile
const pickers = new Map();  // adapter -> its effect picker
let structure = "";
let allPicker = null;
let allGroup = null;
const groups = new Map();  // adapter -> its "all zones" row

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

// An RGBW zone's white LED adds its light to the colour's.
function withWhite(c, white) {
  const w = Math.max(0, Math.min(255, white ?? 0)) / 255;
  const fw = parseHex(FIXED_WHITE);
  return "#" + parseHex(c).map((x, i) => hex2(Math.min(255, Math.round(x + w * fw[i])))).join("");
}

// A colour typed as RRGGBB or #RRGGBB, beside its picker: `onColour("#RRGGBB")` once it is one.
function hexEntry(field, label, onColour) {
  const input = el("input", { type: "text", class: "hex", maxLength: 7, size: 7, spellcheck: false, autocomplete: "off",
                              "data-field": field, "aria-label": label, placeholder: "#RRGGBB" });
  input.addEventListener("change", () => {
    const text = input.value.trim();
    if (!/^#?[0-9a-f]{6}$/i.test(text)) {
      input.setAttribute("aria-invalid", "true");
      say(`“${text}” is not a colour: type RRGGBB or #RRGGBB`, "error");
      return;
    }
    input.removeAttribute("aria-invalid");
    input.value = "#" + text.replace("#", "").toUpperCase();
    onColour(input.value);
  });
  // What is being typed stays until it is done.
  const show = (c) => {
    if (document.activeElement === input && input.value.toUpperCase() !== c.toUpperCase()) return;
    input.value = c.toUpperCase();
    input.removeAttribute("aria-invalid");
  };
  return { el: input, show };
}

// ---- one zone's tile ----

class Tile {
  constructor(adapter, z) {
    this.adapter = adapter;
    this.index = z.zone;
    this.type = z.type;
    this.hasColour = COLOUR_TYPES.has(z.type);
    this.hasWhite = z.type === "RGBW";
    this.hex = {};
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
        const name = "color" + suffix;
        const c = (f[name] = el("input", { type: "color", "data-field": name, "aria-label": "colour " + tag }));
        this.live(c, "input");
        const hex = (this.hex[name] = hexEntry(name + "-hex", `colour ${tag} as hex`, (v) => this.setValues({ [name]: v })));
        c.addEventListener("input", () => hex.show(c.value));
        row.append(c, hex.el);
      }
      const r = (f["brightness" + suffix] = el("input", { type: "range", min: 0, max: 100, step: 1,
        "data-field": "brightness" + suffix, "aria-label": "brightness " + tag }));
      const out = el("output", { class: "num" });
      r.output = out;
      this.live(r, "input");
      row.append(r, out);
      return row;
    };
    // The white LED of an RGBW zone, 0-255 as the boards take it.
    const white = (suffix, tag) => {
      if (!this.hasWhite) return "";
      const r = (f["white" + suffix] = el("input", { type: "range", min: 0, max: 255, step: 1,
        "data-field": "white" + suffix, "aria-label": "white " + tag }));
      r.output = el("output", { class: "num" });
      this.live(r, "input");
      return el("div", { class: "row white" + (suffix === "1" ? " pw" : "") },
        el("span", { class: "tag", text: tag }), el("span", { class: "wlabel", text: "white" }), r, r.output);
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
        endpoint("0", "A"), white("0", "A"), endpoint("1", "B"), white("1", "B"), times, previewBox));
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

  // Values set for the zone from elsewhere on the page (a hex entry, a board's or every board's row):
  // shown on its controls and written as the controls' own edits are. Fields the zone has not are skipped.
  setValues(patch) {
    const body = {};
    for (const [name, v] of Object.entries(patch)) {
      const input = this.fields[name];
      if (!input) continue;
      input.value = name.startsWith("color") ? String(v).toLowerCase() : String(v);
      this.hex[name]?.show(input.value);
      this.touch(name);
      body[name] = this.valueOf(name);
    }
    if (!Object.keys(body).length) return;
    this.updateOutputs();
    this.redrawPreview();
    this.send(body);
  }

  // Off: no light at either end point, the mode and cycle kept.
  off() {
    this.setValues(this.fields.mode.value === "piecewise" ? { brightness0: 0, brightness1: 0 } : { brightness0: 0 });
  }

  modeChanged() {
    this.touch("mode");
    const mode = this.fields.mode.value;
    const body = { mode };
    if (mode === "piecewise") {
      // The cycle as the inputs show it, so what is drawn is what is written.
      for (const name of ["color0", "brightness0", "white0", ...CYCLE_ONLY]) {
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
    if (this.hasWhite) t.dataset.white = String(c.white0 ?? 0);
    this.valueText.textContent = this.hasColour ? colour : z.type === "COLOR_FIXED" ? "fixed colour" : "single colour";
    if (this.hasWhite) this.valueText.textContent += c.mode === "piecewise" ? ` W ${c.white0 ?? 0} ⇄ ${c.white1 ?? 0}`
                                                                             : ` W ${c.white0 ?? 0}`;
    this.brightText.textContent = c.mode === "piecewise" ? `${b}% ⇄ ${c.brightness1 ?? 0}%` : `${b}%`;

    const f = this.fields;
    if (!this.guarded("mode") && (c.mode === "manual" || c.mode === "piecewise")) f.mode.value = c.mode;
    for (const name of Object.keys(f)) {
      if (name === "mode" || this.guarded(name)) continue;
      let v = c[name];
      if (v === undefined) {
        // A manual record carries no cycle: offer one once, from end point A.
        if (f[name].dataset.seeded) continue;
        v = name === "color1" ? colour : name === "white1" ? c.white0 ?? 0 : CYCLE_DEFAULTS[name];
        if (v === undefined) continue;
        f[name].dataset.seeded = "1";
      } else delete f[name].dataset.seeded;
      f[name].value = name.startsWith("color") ? String(v).toLowerCase() : String(v);
    }
    for (const [name, hex] of Object.entries(this.hex)) hex.show(f[name].value);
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
    for (const name of ["white0", "white1"]) {
      const r = this.fields[name];
      if (!r) continue;
      r.output.textContent = r.value;
      r.style.setProperty("--fill", `${(r.value / 255) * 100}%`);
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
  paint(c, plain) {
    const s = this.swatch;
    const colour = this.hasWhite ? withWhite(plain, c.white0) : plain;
    const a = scaled(colour, c.brightness0);
    s.style.backgroundColor = a;
    s.style.boxShadow = glow(colour, c.brightness0);
    const period = periodMs(c);
    const key = c.mode === "piecewise" && period > 0 && !reduceMotion
      ? JSON.stringify([colour, c.color1, c.white1, c.brightness0, c.brightness1, c.timeAMs, c.fallMs, c.timeBMs, c.riseMs]) : "";
    if (key === this.animKey) return;
    this.animKey = key;
    this.anim?.cancel();
    this.anim = null;
    if (!key) return;
    const colourB = !this.hasColour ? FIXED_WHITE : this.hasWhite ? withWhite(c.color1 || "#000000", c.white1)
                                                                   : c.color1 || "#000000";
    const A = { backgroundColor: a, boxShadow: glow(colour, c.brightness0) };
    const B = { backgroundColor: scaled(colourB, c.brightness1), boxShadow: glow(colourB, c.brightness1) };
    const at = (ms) => ms / period;
    this.anim = s.animate([
      { ...A, offset: 0 }, { ...A, offset: at(c.timeAMs) }, { ...B, offset: at(c.timeAMs + c.fallMs) },
      { ...B, offset: at(c.timeAMs + c.fallMs + c.timeBMs) }, { ...A, offset: 1 },
    ], { duration: period, iterations: Infinity });
  }
}

// ---- a board's zones, every board's ----

// One colour and one brightness for many zones at once (colour only where a zone has one), and for
// a board, off. Each zone is written as its own tile writes it. Shows a value all its zones share.
function makeGroup(scope, label, tilesOf) {
  let touched = -1e9;
  const picker = el("input", { type: "color", value: "#ffffff", "data-field": "group-color", "aria-label": `${label}: colour` });
  const set = (patch) => {
    touched = performance.now();
    for (const t of tilesOf()) t.setValues(patch);
  };
  const hex = hexEntry("group-color-hex", `${label}: colour as hex`, (v) => {
    picker.value = v.toLowerCase();
    set({ color0: v });
  });
  hex.el.placeholder = "mixed";
  picker.addEventListener("input", () => {
    hex.show(picker.value);
    set({ color0: picker.value.toUpperCase() });
  });
  const bright = el("input", { type: "range", min: 0, max: 100, step: 1, value: 100, "data-field": "group-brightness",
                               "aria-label": `${label}: brightness` });
  const out = el("output", { class: "num" });
  const showBright = (text) => {
    out.textContent = text;
    bright.style.setProperty("--fill", `${bright.value}%`);
  };
  showBright("100%");
  bright.addEventListener("input", () => {
    showBright(`${bright.value}%`);
    set({ brightness0: Number(bright.value) });
  });
  const row = el("div", { class: "group", "data-group-for": String(scope) },
    el("div", { class: "row" }, el("span", { class: "label", text: label }), picker, hex.el),
    el("div", { class: "row" }, el("span", { class: "label", text: "brightness" }), bright, out));
  if (scope !== "all") {
    const off = el("button", { type: "button", class: "ghost", text: "Off", "data-action": "board-off",
                               "aria-label": `${label}: off` });
    off.addEventListener("click", () => {
      touched = performance.now();
      for (const t of tilesOf()) t.off();
    });
    row.firstElementChild.append(off);
  }
  // The zones' shared value, unless the user just set one here.
  const show = () => {
    if (performance.now() - touched < GUARD_MS) return;
    const zones = tilesOf().map((t) => t.zone?.control || {});
    const colours = new Set(tilesOf().filter((t) => t.hasColour).map((t) => (t.zone?.control?.color0 || "").toUpperCase()));
    const [c] = colours;
    if (colours.size === 1 && c) {
      picker.value = c.toLowerCase();
      hex.show(c);
    } else if (document.activeElement !== hex.el) hex.el.value = "";

    const levels = new Set(zones.map((c) => c.brightness0 ?? 0));
    if (levels.size === 1) {
      bright.value = String([...levels][0]);
      showBright(`${bright.value}%`);
    } else showBright("mixed");
  };
  return { el: row, show };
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
  for (const g of groups.values()) g.show();
  $("#effect-all").hidden = !boards.length;
  // With no board there is no lighting to save.
  $("#profile-save").hidden = !boards.length;
  $("#profile-none").hidden = !!boards.length;
  // The picker for all boards shows an effect that every board runs in step.
  const inStep = boards.length && boards.every((b) => b.effect && b.effect.sync &&
                                              JSON.stringify(b.effect) === JSON.stringify(boards[0].effect));
  if (!allPicker) {
    allPicker = makeEffectPicker("all", say);
    allGroup = makeGroup("all", "all boards", () => [...tiles.values()]);
    $("#effect-all").replaceChildren(allGroup.el, allPicker.el);
  }
  allPicker.show(inStep ? boards[0].effect : null);
  allGroup.show();
}

function render(boards) {
  const root = $("#boards");
  tiles.clear();
  if (!boards.length) {
    groups.clear();
    root.replaceChildren(el("p", { class: "empty", text: "No NVIDIA board with lighting on this machine." }));
    return;
  }
  pickers.clear();
  groups.clear();
  root.replaceChildren(...boards.map((b) => {
    const grid = el("div", { class: "tiles" });
    const picker = makeEffectPicker(b.adapter, say);
    pickers.set(b.adapter, picker);
    const mine = [];
    for (const z of b.zones) {
      const t = new Tile(b.adapter, z);
      tiles.set(`${b.adapter}/${z.zone}`, t);
      mine.push(t);
      grid.append(t.el);
    }
    const group = makeGroup(b.adapter, "all zones", () => mine);
    groups.set(b.adapter, group);
    return el("section", { class: "card", "data-board": String(b.adapter) },
      el("header", { class: "card-head" },
        el("h3", { text: b.description }),
        el("span", { class: "meta", text: `adapter ${b.adapter} · PCI ${b.pci} · ${b.zones.length} zone${b.zones.length === 1 ? "" : "s"}` })),
      group.el, picker.el, grid);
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
    $("#simulated").hidden = doc.simulated !== true;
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
      // The menu's mark: the profile the default profile holds.
      const mark = name === doc.default ? [el("span", { class: "badge", text: "default", "data-default": "" })] : [];
      return el("li", { "data-profile": name }, el("span", { class: "pname", text: name }), ...mark, load, del);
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

// ---- the default profile and the logon entry: the notification-area menu's commands ----

const capital = (text) => text.charAt(0).toUpperCase() + text.slice(1);

async function runDefault(call, doing) {
  try {
    say(capital((await call()).text));
  } catch (e) {
    say(`${doing}: ${e.message}`, "error");
  }
  loadProfiles();
}
$("#default-save").addEventListener("click", () => runDefault(api.saveDefault, "Save as default"));
$("#default-apply").addEventListener("click", () => runDefault(api.applyDefault, "Apply default"));

function logonNote(doc) {
  const fault = doc.fault ? ` It would not start: ${doc.fault}.` : "";
  switch (doc.state) {
    case "on": return `At logon: ${doc.command}.${fault}`;
    case "old-form": return `At logon, in the console program's form: ${doc.command}. Switching on replaces it.${fault}`;
    case "other-program": return `At logon, another installation: ${doc.command}. Switching on points it here.${fault}`;
    case "foreign": return `${doc.location} holds an entry KxIllum did not write; it is left alone.`;
    default: return "Nothing of KxIllum starts at logon.";
  }
}

// Off and disabled, with the reason, where the switch cannot be used: not available here, or not this machine's browser.
function showLogon(doc, why) {
  const box = $("#logon");
  const usable = !!doc && doc.available;
  box.checked = usable && doc.state === "on";
  box.disabled = !usable || doc.state === "foreign";
  box.dataset.state = usable ? doc.state : "unavailable";
  $("#logon-note").textContent = usable ? logonNote(doc) : capital(why || doc.why);
}

async function loadLogon() {
  try {
    showLogon(await api.logon());
  } catch (e) {
    showLogon(null, e.message);
  }
}

$("#logon").addEventListener("change", async () => {
  const box = $("#logon");
  const on = box.checked;
  box.disabled = true;
  try {
    const doc = await (on ? api.logonOn() : api.logonOff());
    showLogon(doc);
    say(on ? "Starts at logon" : "No longer starts at logon");
  } catch (e) {
    say(`Start at logon: ${e.message}`, "error");
    loadLogon();
  }
});

// ---- live updates ----

function setLive(state) {
  const p = $("#live");
  const wasLost = $("#controls").disabled;
  p.dataset.state = state;
  p.textContent = state;
  // Without the stream the page cannot know the boards, nor whether a write would land: no control until it is back.
  const lost = state === "reconnecting" || state === "offline";
  $("#controls").disabled = lost;
  $("#offline").hidden = !lost;
  if (wasLost && !lost) {
    loadInventory();
    loadProfiles();
    loadLogon();
  }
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
loadLogon();
api.zones().then((doc) => structure || applyZones(doc), (e) => say(`Boards: ${e.message}`, "error"));
listen();
