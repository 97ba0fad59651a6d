// State of the shell's long-lived view-models (side menu, bottom menu, debug console, audio bar), kept
// apart from the shown screen. Subscribed when the page starts so no publication is missed.
import { useEffect, useState } from "preact/hooks";
import { bridge, type Json } from "../bridge";
import type { Lists, State } from "./screen";
import { applyList, type ListEvent } from "./store";

interface Model {
  state: State;
  lists: Lists;
}

const models = new Map<string, Model>();
const watchers = new Set<() => void>();

function changed(): void {
  watchers.forEach((watch) => watch());
}

function model(name: string): Model {
  let found = models.get(name);
  if (!found) {
    found = { state: {}, lists: {} };
    models.set(name, found);
  }
  return found;
}

export const shellModels = ["SideMenu", "BottomMenu", "DebugConsole", "AudioBar", "ConnectionLine"];

bridge.on("screen.state", (data) => {
  const d = data as { screen: string; state: State };
  if (!shellModels.includes(d.screen)) return;
  model(d.screen).state = d.state;
  changed();
});

bridge.on("screen.list", (data) => {
  const d = data as unknown as ListEvent;
  if (!shellModels.includes(d.screen)) return;
  const m = model(d.screen);
  m.lists = applyList(m.lists, d);
  changed();
});

// Asks every shell model for its whole state (the page may have loaded after they published).
export async function subscribeShell(): Promise<void> {
  await Promise.all(
    shellModels.map((screen) => bridge.call("screen.act", { screen, action: "subscribe" }).catch(() => null)),
  );
}

export function actOn(screen: string) {
  return (action: string, args: Json = {}) => bridge.call("screen.act", { screen, action, args });
}

export function useShellModel(name: string): Model {
  const [, setTick] = useState(0);
  useEffect(() => {
    const watch = () => setTick((n) => n + 1);
    watchers.add(watch);
    return () => {
      watchers.delete(watch);
    };
  }, []);
  return model(name);
}
