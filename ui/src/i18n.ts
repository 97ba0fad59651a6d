// Texts come from the catalogue the core sends with app.hello: group -> section -> key -> text.
import type { Json } from "./bridge";

let catalogue: Json = {};

export function setCatalogue(next: Json): void {
  catalogue = next ?? {};
}

// The key itself when the catalogue lacks it, so a missing text is visible rather than blank.
export function t(key: string): string {
  let node: Json = catalogue;
  for (const part of key.split(".")) {
    if (node === null || typeof node !== "object" || Array.isArray(node)) return key;
    node = node[part] ?? null;
  }
  return typeof node === "string" ? node : key;
}
