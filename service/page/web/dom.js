// The one way the page's modules make an element: el("button", {class, text, ...}, ...children).
export function el(tag, props = {}, ...children) {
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
