// The piecewise-linear cycle over one period: hold A, fall to B, hold B, rise
// back to A; brightness on the vertical axis, the line coloured from A to B.

const NS = "http://www.w3.org/2000/svg";
const W = 240, H = 64, PAD = 4;
let gradients = 0;

const el = (name, attrs) => {
  const e = document.createElementNS(NS, name);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
  return e;
};

// The corner points of one period, as [ms, percent] pairs.
export function cyclePoints(c) {
  const a = c.brightness0 ?? 0, b = c.brightness1 ?? 0;
  const hA = c.timeAMs ?? 0, fall = c.fallMs ?? 0, hB = c.timeBMs ?? 0, rise = c.riseMs ?? 0;
  let t = 0;
  const pts = [[t, a]];
  t += hA; pts.push([t, a]);
  t += fall; pts.push([t, b]);
  t += hB; pts.push([t, b]);
  t += rise; pts.push([t, a]);
  return pts;
}

export function periodMs(c) {
  return (c.timeAMs ?? 0) + (c.fallMs ?? 0) + (c.timeBMs ?? 0) + (c.riseMs ?? 0);
}

// A colour too dark to see on the dark preview is drawn grey.
function visible(c) {
  const v = parseInt(String(c).slice(1), 16) || 0;
  const luma = 0.2126 * (v >> 16) + 0.7152 * ((v >> 8) & 255) + 0.0722 * (v & 255);
  return luma < 40 ? "#5A6275" : c;
}

export function makePreview() {
  // Stretched to the tile's width; the strokes keep their width (non-scaling-stroke).
  const svg = el("svg", { viewBox: `0 0 ${W} ${H}`, preserveAspectRatio: "none", class: "preview", role: "img",
                          "data-field": "preview" });
  svg.gradientId = `cycle-${++gradients}`;
  return svg;
}

export function drawPreview(svg, c, colourA, colourB) {
  const period = periodMs(c);
  svg.replaceChildren();
  svg.setAttribute("data-period", String(period));
  // In user space: a flat line has a bounding box of no height, which would draw nothing.
  const grad = el("linearGradient", { id: svg.gradientId, gradientUnits: "userSpaceOnUse", x1: PAD, x2: W - PAD, y1: 0, y2: 0 });
  svg.append(el("defs", {}), el("line", { x1: PAD, x2: W - PAD, y1: H - PAD, y2: H - PAD, class: "axis" }));
  svg.firstChild.append(grad);
  const pts = period > 0 ? cyclePoints(c) : [[0, c.brightness0 ?? 0], [1, c.brightness0 ?? 0]];
  const span = period > 0 ? period : 1;
  const x = (t) => PAD + (t / span) * (W - 2 * PAD);
  const y = (p) => H - PAD - (Math.min(100, Math.max(0, p)) / 100) * (H - 2 * PAD);
  // The line's colour follows the end point it is at: A while A holds, B while B holds.
  const colourAt = (i) => visible(i === 2 || i === 3 ? colourB : colourA);
  pts.forEach(([t], i) =>
    grad.append(el("stop", { offset: (t / span).toFixed(4), "stop-color": period > 0 ? colourAt(i) : visible(colourA) })));
  const d = pts.map(([t, p], i) => `${i ? "L" : "M"}${x(t).toFixed(1)},${y(p).toFixed(1)}`).join(" ");
  svg.append(el("path", { d: `${d} L${x(span).toFixed(1)},${H - PAD} L${PAD},${H - PAD} Z`, class: "area",
                          fill: `url(#${svg.gradientId})` }));
  svg.append(el("path", { d, class: "curve", stroke: `url(#${svg.gradientId})`, "data-curve": "" }));
  svg.setAttribute("aria-label", period > 0 ? `cycle of ${period} ms` : "no cycle: all times are 0");
  for (const p of svg.querySelectorAll("path, line")) p.setAttribute("vector-effect", "non-scaling-stroke");
}
