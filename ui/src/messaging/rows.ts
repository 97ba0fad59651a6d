// Reading the JSON the messaging screens publish: members of the expected type or their empty value, and a
// keyed list in the order the core gave its items.
import type { Json } from "../bridge";
import type { ScreenProps } from "../shell/screen";
import type { AvatarMark } from "../components/Avatar";

export type Row = { [key: string]: Json };

export function obj(value: Json | undefined): Row {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? value : {};
}

export function str(value: Json | undefined): string {
  return typeof value === "string" ? value : "";
}

export function markOf(value: Json | undefined): AvatarMark {
  const mark = obj(value);
  return { initials: str(mark.initials), color: Number(mark.color) || 0 };
}

export function arr(value: Json | undefined): Json[] {
  return Array.isArray(value) ? value : [];
}

export function rowsOf(lists: ScreenProps["lists"], name: string): Row[] {
  const list = lists[name];
  if (!list) return [];
  return Array.from(list.values())
    .map(obj)
    .sort((a, b) => (Number(a.order) || 0) - (Number(b.order) || 0));
}
