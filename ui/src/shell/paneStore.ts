// The chat list shown beside an open conversation in a wide window. The core keeps it as a second "Chats"
// screen while a conversation is shown (messaging/screens/chats_pane); its publications carry the name
// "Chats" like the route's own chat list, and belong to the pane whenever the shown route is another one.
import { useEffect, useState } from "preact/hooks";
import { bridge, type Json } from "../bridge";
import type { Lists, State } from "./screen";
import { applyList, currentScreen, type ListEvent } from "./store";

export const kPaneScreen = "Chats";

interface Pane {
  open: boolean;
  state: State;
  lists: Lists;
}

let pane: Pane = { open: false, state: {}, lists: {} };
const watchers = new Set<() => void>();

function set(next: Pane): void {
  pane = next;
  watchers.forEach((watch) => watch());
}

function ours(screen: string): boolean {
  return pane.open && screen === kPaneScreen && currentScreen()?.screen !== kPaneScreen;
}

bridge.on("screen.state", (data) => {
  const d = data as { screen: string; state: State };
  if (ours(d.screen)) set({ ...pane, state: d.state });
});

bridge.on("screen.list", (data) => {
  const d = data as unknown as ListEvent;
  if (ours(d.screen)) set({ ...pane, lists: applyList(pane.lists, d) });
});

// Opens or closes the pane; the core refuses to open it unless a conversation is shown.
export async function showPane(open: boolean): Promise<void> {
  if (open === pane.open) return;
  // Publications that arrive while the core starts the pane are already the pane's.
  set(open ? { open: true, state: {}, lists: {} } : { open: false, state: {}, lists: {} });
  const opened = await bridge
    .call("screen.act", { screen: kPaneScreen, action: "pane", args: { open } })
    .catch(() => false);
  if (open && opened !== true && pane.open) set({ open: false, state: {}, lists: {} });
}

export function paneAct(action: string, args: Json = {}) {
  return bridge.call("screen.act", { screen: kPaneScreen, action, args });
}

export function usePane(): Pane {
  const [, setTick] = useState(0);
  useEffect(() => {
    const watch = () => setTick((n) => n + 1);
    watchers.add(watch);
    return () => {
      watchers.delete(watch);
    };
  }, []);
  return pane;
}

// Whether the window is at least `px` wide, following resizes.
export function useWide(px: number): boolean {
  const query = `(min-width: ${px}px)`;
  const [wide, setWide] = useState(() => window.matchMedia(query).matches);
  useEffect(() => {
    const list = window.matchMedia(query);
    const changed = () => setWide(list.matches);
    changed();
    list.addEventListener("change", changed);
    return () => list.removeEventListener("change", changed);
  }, [query]);
  return wide;
}
