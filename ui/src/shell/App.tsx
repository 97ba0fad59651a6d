import { Component, type ComponentChildren } from "preact";
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { bridge, type Json } from "../bridge";
import { AudioBar } from "./AudioBar";
import { ConnectionLine } from "./ConnectionLine";
import { BottomMenu, SideMenu } from "./Menus";
import { Alerts, DebugConsole, Sheets, Toasts } from "./Overlays";
import { Placeholder } from "./Placeholder";
import { Shortcuts } from "./Shortcuts";
import { views } from "./registry";
import { currentScreen, watchScreen } from "./store";
import { paneAct, showPane, usePane, useWide } from "./paneStore";
import { Chats } from "../messaging/Chats";
import { t } from "../i18n";

// From this width the chat list stays beside an open conversation.
const kSplitWidth = 900;

// A view draws before its screen's first state and may not cope with the empty one: it then shows nothing and
// is drawn again with the next state. A view that keeps failing stays empty and logs each failure.
class ViewBoundary extends Component<{ state: unknown; children: ComponentChildren }, { failed: unknown }> {
  state = { failed: null as unknown };

  componentDidCatch(error: unknown) {
    console.error("a view failed to draw", error);
    this.setState({ failed: this.props.state });
  }

  render() {
    return this.state.failed !== null && this.state.failed === this.props.state ? null : this.props.children;
  }
}

export function App() {
  const [shown, setShown] = useState(currentScreen);
  const [sideOpen, setSideOpen] = useState(false);
  const area = useRef<HTMLElement>(null);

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

  const wide = useWide(kSplitWidth);
  const pane = usePane();
  const paneWanted = wide && shown?.name === "Chat";
  useEffect(() => {
    void showPane(paneWanted);
  }, [paneWanted]);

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
      <div class="shell-body">
        {paneWanted && pane.open && (
          <nav class="shell-pane" aria-label={t("chats.chats.chats")}>
            <ViewBoundary state={pane.state}>
              <Chats state={pane.state} lists={pane.lists} params={{ open_chat: shown.params.chat_id ?? "" }} act={paneAct} />
            </ViewBoundary>
          </nav>
        )}
        {/* The one main landmark: every screen draws inside it. */}
        <main class="screen-area" ref={area}>
          <ViewBoundary state={shown.state}>
            <View state={shown.state} lists={shown.lists} params={shown.params} act={act} />
          </ViewBoundary>
        </main>
      </div>
      <AudioBar />
      <BottomMenu onOpenSideMenu={openSide} />
      <DebugConsole />
      <Toasts />
      <Alerts />
      <Sheets />
      <Shortcuts />
    </div>
  );
}
