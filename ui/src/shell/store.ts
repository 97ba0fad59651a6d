// What the core last said about the shown screen. Subscribed to the bridge when the page starts, before any
// view exists, so events that arrive before the first render are never lost.
import { bridge, type Json } from "../bridge";
import type { Lists, State } from "./screen";

export interface Shown {
  name: string;
  screen: string;
  params: { [key: string]: Json };
  state: State;
  lists: Lists;
}

// One operation on a keyed list, as the core sends it.
export interface ListEvent {
  screen: string;
  list: string;
  op: "reset" | "upsert" | "remove";
  items?: { key: string | number }[];
  keys?: (string | number)[];
}

let shown: Shown | null = null;
const watchers = new Set<(value: Shown | null) => void>();

function set(next: Shown | null): void {
  shown = next;
  watchers.forEach((watch) => watch(shown));
}

// The lists after one operation; the maps are new objects, so views see the change.
export function applyList(lists: Lists, event: ListEvent): Lists {
  const next = { ...lists };
  const map = event.op === "reset" ? new Map<string, Json>() : new Map(next[event.list] ?? []);
  if (event.op === "remove") event.keys?.forEach((key) => map.delete(String(key)));
  else event.items?.forEach((item) => map.set(String(item.key), item as unknown as Json));
  next[event.list] = map;
  return next;
}

export function currentScreen(): Shown | null {
  return shown;
}

export function watchScreen(watch: (value: Shown | null) => void): () => void {
  watchers.add(watch);
  return () => watchers.delete(watch);
}

bridge.on("nav.changed", (data) => {
  const d = data as { name: string; screen: string; path: string; params: { [key: string]: Json } };
  if (location.pathname !== d.path) history.replaceState(null, "", d.path);
  set({ name: d.name, screen: d.screen, params: d.params, state: {}, lists: {} });
});
bridge.on("screen.state", (data) => {
  const d = data as { screen: string; state: State };
  if (shown && shown.screen === d.screen) set({ ...shown, state: d.state });
});
bridge.on("screen.list", (data) => {
  const d = data as unknown as ListEvent;
  if (shown && shown.screen === d.screen) set({ ...shown, lists: applyList(shown.lists, d) });
});
bridge.on("app.restart", (data) => {
  const d = data as { path?: string };
  location.replace(d.path ?? "/");
});
