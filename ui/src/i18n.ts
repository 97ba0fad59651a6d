// Texts come from the catalogue the core sends with app.hello: group -> section -> key -> text.
import type { Json } from "./bridge";

let catalogue: Json = {};

export function setCatalogue(next: Json): void {
  catalogue = next ?? {};
}

// The key itself when the catalogue lacks it, so a missing text is visible rather than blank. Nothing for no
// key: a view draws once before its screen's first state arrives.
export function t(key: string | undefined): string {
  if (typeof key !== "string") return "";
  let node: Json = catalogue;
  for (const part of key.split(".")) {
    if (node === null || typeof node !== "object" || Array.isArray(node)) return key;
    node = node[part] ?? null;
  }
  return typeof node === "string" ? node : key;
}
