import { useEffect, useState } from "preact/hooks";
import { bridge, type Json } from "../bridge";
import { Placeholder } from "./Placeholder";
import { views } from "./registry";
import type { Lists, State } from "./screen";

interface Shown {
  name: string;
  screen: string;
  params: { [key: string]: Json };
  state: State;
  lists: Lists;
}

interface ListEvent {
  screen: string;
  list: string;
  op: "reset" | "upsert" | "remove";
  items?: { key: string | number }[];
  keys?: (string | number)[];
}

function applyList(lists: Lists, event: ListEvent): Lists {
  const next = { ...lists };
  const map = event.op === "reset" ? new Map<string, Json>() : new Map(next[event.list] ?? []);
  if (event.op === "remove") event.keys?.forEach((key) => map.delete(String(key)));
  else event.items?.forEach((item) => map.set(String(item.key), item as unknown as Json));
  next[event.list] = map;
  return next;
}

export function App() {
  const [shown, setShown] = useState<Shown | null>(null);

  useEffect(() => {
    const off = [
      bridge.on("nav.changed", (data) => {
        const d = data as { name: string; screen: string; path: string; params: { [key: string]: Json } };
        if (location.pathname !== d.path) history.replaceState(null, "", d.path);
        setShown({ name: d.name, screen: d.screen, params: d.params, state: {}, lists: {} });
      }),
      bridge.on("screen.state", (data) => {
        const d = data as { screen: string; state: State };
        setShown((s) => (s && s.screen === d.screen ? { ...s, state: d.state } : s));
      }),
      bridge.on("screen.list", (data) => {
        const d = data as unknown as ListEvent;
        setShown((s) => (s && s.screen === d.screen ? { ...s, lists: applyList(s.lists, d) } : s));
      }),
      bridge.on("app.restart", (data) => {
        const d = data as { path?: string };
        location.replace(d.path ?? "/");
      }),
    ];
    return () => off.forEach((f) => f());
  }, []);

  if (!shown) return null;
  const View = views[shown.name] ?? Placeholder;
  const act = (action: string, args: Json = {}) =>
    bridge.call("screen.act", { screen: shown.screen, action, args });
  return <View state={shown.state} lists={shown.lists} params={shown.params} act={act} />;
}
