import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { bridge, type Json } from "../bridge";
import { AudioBar } from "./AudioBar";
import { ConnectionLine } from "./ConnectionLine";
import { BottomMenu, SideMenu } from "./Menus";
import { Alerts, DebugConsole, Sheets, Toasts } from "./Overlays";
import { Placeholder } from "./Placeholder";
import { views } from "./registry";
import { currentScreen, watchScreen } from "./store";

export function App() {
  const [shown, setShown] = useState(currentScreen);
  const [sideOpen, setSideOpen] = useState(false);
  const area = useRef<HTMLDivElement>(null);

  useEffect(() => {
    setShown(currentScreen());
    return watchScreen(setShown);
  }, []);

  // Choosing the section already shown asks it to scroll to its top; views may also listen themselves.
  useEffect(
    () =>
      bridge.on("ui.scrollTop", (data) => {
        area.current?.scrollTo({ top: 0, behavior: "smooth" });
        window.dispatchEvent(new CustomEvent("velmora:scrollTop", { detail: data }));
      }),
    [],
  );

  const closeSide = useCallback(() => setSideOpen(false), []);
  const openSide = useCallback(() => setSideOpen(true), []);

  if (!shown) return null;
  const View = views[shown.name] ?? Placeholder;
  const act = (action: string, args: Json = {}) =>
    bridge.call("screen.act", { screen: shown.screen, action, args });
  return (
    <div class="shell">
      <SideMenu open={sideOpen} onClose={closeSide} />
      <ConnectionLine />
      <div class="screen-area" ref={area}>
        <View state={shown.state} lists={shown.lists} params={shown.params} act={act} />
      </div>
      <AudioBar />
      <BottomMenu onOpenSideMenu={openSide} />
      <DebugConsole />
      <Toasts />
      <Alerts />
      <Sheets />
    </div>
  );
}
