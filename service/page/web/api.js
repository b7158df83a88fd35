// The service's JSON API: every answer >= 400 becomes an ApiError whose text
// names the library's result code when a library call failed.

export class ApiError extends Error {
  constructor(status, body) {
    super(describeFailure(status, body));
    this.status = status;
    this.body = body;
  }
}

// "ILLUM_ERR_SET_CONTROL (0x20000014): the GPU API's set-control call failed",
// else the service's text, else the HTTP status.
export function describeFailure(status, body) {
  const r = body && body.result;
  if (r && r.name) {
    let text = `${r.name} (${r.hex}): ${r.meaning || ""}`.trim();
    if (body.call) text += ` [${body.call}]`;
    return text;
  }
  if (body && typeof body.error === "string") return body.error;
  return `HTTP ${status}`;
}

export function resultText(r) {
  return r && r.name ? `${r.name} (${r.hex}): ${r.meaning || ""}`.trim() : "";
}

async function request(method, path, body) {
  const init = { method, headers: { Accept: "application/json" } };
  if (body !== undefined) {
    init.headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  let res;
  try {
    res = await fetch(path, init);
  } catch (e) {
    throw new ApiError(0, { error: `the service did not answer (${e.message})` });
  }
  let doc = null;
  try {
    doc = await res.json();
  } catch {
    doc = null;
  }
  if (!res.ok) throw new ApiError(res.status, doc);
  return doc;
}

const seg = (v) => encodeURIComponent(String(v));

export const api = {
  adapters: () => request("GET", "/api/adapters"),
  zones: () => request("GET", "/api/zones"),
  setZone: (a, z, control) => request("PUT", `/api/adapters/${seg(a)}/zones/${seg(z)}`, control),
  profiles: () => request("GET", "/api/profiles"),
  saveProfile: (name) => request("PUT", `/api/profiles/${seg(name)}`, {}),
  loadProfile: (name) => request("POST", `/api/profiles/${seg(name)}/load`, {}),
  deleteProfile: (name) => request("DELETE", `/api/profiles/${seg(name)}`, {}),
  startEffect: (a, effect) => request("PUT", `/api/adapters/${seg(a)}/effect`, effect),
  stopEffect: (a) => request("DELETE", `/api/adapters/${seg(a)}/effect`, {}),
  startAllEffects: (effect) => request("PUT", "/api/effect", effect),
  stopAllEffects: () => request("DELETE", "/api/effect", {}),
  saveDefault: () => request("POST", "/api/default/save", {}),
  applyDefault: () => request("POST", "/api/default/apply", {}),
  logon: () => request("GET", "/api/logon"),
  logonOn: () => request("POST", "/api/logon/on", {}),
  logonOff: () => request("POST", "/api/logon/off", {}),
};
