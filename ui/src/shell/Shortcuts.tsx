// The window's keyboard shortcuts, as desktop messengers have them, and the list of them (Ctrl+?). Each one
// is a move of the core's navigation; quitting (Ctrl+Q) belongs to the desktop window and is only listed.
import { useEffect, useRef, useState } from "preact/hooks";
import { bridge } from "../bridge";
import { t } from "../i18n";
import { currentScreen } from "./store";

interface Shortcut {
  keys: string;
  text: string;
  matches?: (event: KeyboardEvent) => boolean;
  run?: () => void;
}

const ctrlOnly = (event: KeyboardEvent) => event.ctrlKey && !event.altKey && !event.metaKey;
const go = (path: string) => void bridge.call("nav.go", { path, replace: false });
// The next (1) or previous (-1) chat: the conversation or the chat list shown asks its core screen, which
// knows the order of the list.
const stepChat = (by: number) => {
  const shown = currentScreen();
  if (shown && (shown.name === "Chat" || shown.name === "Chats"))
    void bridge.call("screen.act", { screen: shown.screen, action: "step_chat", args: { by } });
};

const shortcuts: Shortcut[] = [
  {
    keys: "Ctrl+K",
    text: "components.shortcuts.search_chats",
    matches: (e) => ctrlOnly(e) && !e.shiftKey && e.key.toLowerCase() === "k",
    run: () => go("/chats/search"),
  },
  {
    keys: "Ctrl+N",
    text: "components.shortcuts.new_chat",
    matches: (e) => ctrlOnly(e) && !e.shiftKey && e.key.toLowerCase() === "n",
    run: () => go("/chats/chat/create"),
  },
  {
    keys: "Ctrl+,",
    text: "components.shortcuts.settings",
    matches: (e) => ctrlOnly(e) && e.key === ",",
    run: () => go("/settings"),
  },
  {
    keys: "Alt+←",
    text: "components.shortcuts.back",
    matches: (e) => e.altKey && !e.ctrlKey && !e.metaKey && e.key === "ArrowLeft",
    run: () => void bridge.call("nav.back", {}),
  },
  {
    keys: "F5",
    text: "components.shortcuts.refresh",
    matches: (e) => e.key === "F5" && !e.ctrlKey && !e.altKey,
    // The same address again: the screen starts anew, from its cache, and fetches.
    run: () => void bridge.call("nav.go", { path: location.pathname + location.search, replace: true }),
  },
  {
    keys: "Ctrl+Tab · Ctrl+Page Down",
    text: "components.shortcuts.next_chat",
    matches: (e) => ctrlOnly(e) && ((e.key === "Tab" && !e.shiftKey) || e.key === "PageDown"),
    run: () => stepChat(1),
  },
  {
    keys: "Ctrl+Shift+Tab · Ctrl+Page Up",
    text: "components.shortcuts.previous_chat",
    matches: (e) => ctrlOnly(e) && ((e.key === "Tab" && e.shiftKey) || e.key === "PageUp"),
    run: () => stepChat(-1),
  },
  { keys: "Ctrl+Q", text: "components.shortcuts.quit" },
];

const isHelp = (e: KeyboardEvent) => ctrlOnly(e) && (e.key === "?" || (e.shiftKey && e.code === "Slash"));

export function Shortcuts() {
  const [open, setOpen] = useState(false);
  const close = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented) return;
      if (isHelp(event)) {
        event.preventDefault();
        setOpen((was) => !was);
        return;
      }
      const shortcut = shortcuts.find((s) => s.matches?.(event));
      if (!shortcut?.run) return;
      event.preventDefault();
      setOpen(false);
      shortcut.run();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  useEffect(() => {
    if (!open) return;
    const previous = document.activeElement as HTMLElement | null;
    close.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      previous?.focus?.();
    };
  }, [open]);

  if (!open) return null;
  return (
    <div class="shortcuts-backdrop" onClick={() => setOpen(false)}>
      <div
        class="shortcuts"
        role="dialog"
        aria-modal="true"
        aria-labelledby="shortcuts-title"
        onClick={(event) => event.stopPropagation()}
      >
        <h2 id="shortcuts-title">{t("components.shortcuts.keyboard_shortcuts")}</h2>
        <dl>
          {[...shortcuts, { keys: "Ctrl+?", text: "components.shortcuts.show_keyboard_shortcuts" }].map((s) => (
            <div class="shortcut" key={s.keys}>
              <dt>
                <kbd>{s.keys}</kbd>
              </dt>
              <dd>{t(s.text)}</dd>
            </div>
          ))}
        </dl>
        <button type="button" ref={close} onClick={() => setOpen(false)}>
          {t("components.shortcuts.close")}
        </button>
      </div>
    </div>
  );
}
