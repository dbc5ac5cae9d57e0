// The source in the page address's fragment, so that a link carries the program:
// #name=NAME&src=BASE64URL (the source's UTF-8 bytes).
function toBase64Url(text) {
  let binary = "";
  for (const byte of new TextEncoder().encode(text)) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function fromBase64Url(encoded) {
  const binary = atob(encoded.replace(/-/g, "+").replace(/_/g, "/"));
  return new TextDecoder().decode(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
}

export function toFragment(name, source) {
  return "#" + new URLSearchParams({ name, src: toBase64Url(source) }).toString();
}

// The shared program, or null when the fragment holds none.
export function fromFragment(hash) {
  const fields = new URLSearchParams(hash.replace(/^#/, ""));
  if (!fields.has("src")) return null;
  try {
    return { name: fields.get("name") || "prog", source: fromBase64Url(fields.get("src")) };
  } catch {
    return null;
  }
}
