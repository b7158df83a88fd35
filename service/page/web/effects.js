// The effect pickers: one per board and one for every board in step. Each
// starts the service's effect with its period, brightness, colours (a colour
// cycle) and direction (a wave), or stops it; the tiles then show the frames
// live, as every landed write reaches the page.
import { api } from "./api.js";
import { el } from "./dom.js";

const KINDS = [["rainbowWave", "Rainbow Wave"], ["spectrumCycle", "Spectrum Cycle"], ["colorCycle", "Color Cycle"]];
const NAMES = Object.fromEntries(KINDS);
const DEFAULT_COLOURS = ["#ff0000", "#00ff00", "#0000ff"];
const MIN_COLOURS = 2, MAX_COLOURS = 8;

// A picker for `adapter`, or for every board when it is "all"; `say(text, kind)` reports.
export function makeEffectPicker(adapter, say) {
  const all = adapter === "all";
  const where = all ? "All boards" : `Adapter ${adapter}`;
  const kind = el("select", { "data-field": "effect", "aria-label": "effect" },
    ...KINDS.map(([value, text]) => el("option", { value, text })));
  const period = el("input", { type: "range", min: 2, max: 120, step: 1, value: 10, "data-field": "period",
                               "aria-label": "period in seconds" });
  const periodOut = el("output", { class: "num" });
  const brightness = el("input", { type: "range", min: 0, max: 100, step: 1, value: 100, "data-field": "brightness",
                                   "aria-label": "effect brightness" });
  const brightOut = el("output", { class: "num" });
  const reverse = el("input", { type: "checkbox", "data-field": "reverse", id: `reverse-${adapter}` });
  const colours = el("div", { class: "effect-colours" });
  const more = el("button", { type: "button", class: "ghost", text: "+", "aria-label": "one more colour" });
  const fewer = el("button", { type: "button", class: "ghost", text: "−", "aria-label": "one colour less" });
  const start = el("button", { type: "button", text: "Start", "data-action": "start-effect" });
  const stop = el("button", { type: "button", class: "ghost", text: "Stop", "data-action": "stop-effect" });
  const running = el("span", { class: "effect-running", "data-running": "" });

  const addColour = (value) => colours.append(el("input", { type: "color", value, "aria-label": "effect colour" }));
  DEFAULT_COLOURS.forEach(addColour);
  more.addEventListener("click", () => colours.children.length < MAX_COLOURS && addColour("#ffffff"));
  fewer.addEventListener("click", () => colours.children.length > MIN_COLOURS && colours.lastElementChild.remove());

  const colourRow = el("div", { class: "row effect-cycle" }, el("span", { class: "label", text: "colours" }), colours, fewer, more);
  const waveRow = el("div", { class: "row effect-wave" },
    reverse, el("label", { for: reverse.id, text: "from the last zone back" }));
  const root = el("div", { class: "effect", "data-effect-for": String(adapter) },
    el("div", { class: "row" }, el("span", { class: "label", text: all ? "all boards in step" : "effect" }), kind, start, stop,
       running),
    el("div", { class: "row" }, el("span", { class: "label", text: "period" }), period, periodOut),
    el("div", { class: "row" }, el("span", { class: "label", text: "brightness" }), brightness, brightOut),
    colourRow, waveRow);

  const shown = () => {
    periodOut.textContent = `${period.value} s`;
    brightOut.textContent = `${brightness.value}%`;
    for (const r of [period, brightness]) r.style.setProperty("--fill", `${((r.value - r.min) / (r.max - r.min)) * 100}%`);
    root.dataset.kind = kind.value;
  };
  for (const input of [kind, period, brightness]) input.addEventListener("input", shown);
  kind.addEventListener("change", shown);
  shown();

  const body = () => {
    const b = { effect: kind.value, periodMs: Number(period.value) * 1000, brightness: Number(brightness.value) };
    if (kind.value === "colorCycle") b.colors = [...colours.children].map((c) => c.value.toUpperCase());
    if (kind.value === "rainbowWave") b.reverse = reverse.checked;
    return b;
  };
  start.addEventListener("click", async () => {
    try {
      const r = all ? await api.startAllEffects(body()) : await api.startEffect(adapter, body());
      say(`${where}: ${NAMES[r.effect.effect]} started`);
      show(r.effect);
    } catch (e) {
      say(`${where}: ${e.message}`, "error");
    }
  });
  stop.addEventListener("click", async () => {
    try {
      all ? await api.stopAllEffects() : await api.stopEffect(adapter);
      say(`${where}: effect stopped; the zones keep the last frame`);
      show(null);
    } catch (e) {
      say(`${where}: ${e.message}`, "error");
    }
  });

  // What runs, as the service reports it.
  function show(effect) {
    running.dataset.running = effect ? effect.effect : "";
    running.textContent = effect ? `${NAMES[effect.effect] || effect.effect} running` : "";
  }
  return { el: root, show };
}
