// Toasts, alerts and the debug console panel: messages the core shows over any screen.
import { useEffect, useState } from "preact/hooks";
import { bridge } from "../bridge";
import { t } from "../i18n";
import { actOn, useShellModel } from "./shellStore";

interface Toast {
  id: number;
  message: string;
  button?: string;
}

interface AlertButton {
  text: string;
  role?: string;
  action?: string;
}

interface AlertInput {
  placeholder?: string;
  max_length?: number;
  multiline?: boolean;
}

interface Alert {
  header?: string;
  // Appended to the header's text as it is (a tag after "Report a misleading tag: #").
  header_suffix?: string;
  message?: string;
  buttons?: AlertButton[];
  screen?: string;
  // A text field; its text goes with the chosen button as {text}.
  input?: AlertInput;
}

let nextToast = 1;

export function Toasts() {
  const [toasts, setToasts] = useState<Toast[]>([]);
  useEffect(
    () =>
      bridge.on("ui.toast", (data) => {
        const d = data as { message: string; duration?: number; button?: string; parts?: ({ key: string } | { text: string })[] };
        const id = nextToast++;
        // A toast made of catalogue texts and plain texts (a tag, a name) is joined here, in the page's language.
        const message = d.parts ? d.parts.map((part) => ("key" in part ? t(part.key) : part.text)).join("") : d.message;
        setToasts((all) => [...all, { id, message, button: d.button }]);
        setTimeout(() => setToasts((all) => all.filter((toast) => toast.id !== id)), d.duration ?? 5000);
      }),
    [],
  );
  return (
    <div class="toasts" role="status">
      {toasts.map((toast) => (
        <div class="toast" key={toast.id}>
          {t(toast.message)}
          {toast.button && (
            <button
              type="button"
              class="toast-button"
              onClick={() => setToasts((all) => all.filter((other) => other.id !== toast.id))}
            >
              {t(toast.button)}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}

export function Alerts() {
  const [alert, setAlert] = useState<Alert | null>(null);
  const [text, setText] = useState("");
  useEffect(
    () =>
      bridge.on("ui.alert", (data) => {
        setText("");
        setAlert(data as Alert);
      }),
    [],
  );
  if (!alert) return null;
  const press = (button: AlertButton) => {
    setAlert(null);
    setText("");
    if (alert.screen && button.action) {
      const args: { [key: string]: string } = alert.input ? { text } : {};
      void bridge.call("screen.act", { screen: alert.screen, action: button.action, args });
    }
  };
  const input = alert.input;
  const onInput = (event: Event) => setText((event.target as HTMLInputElement | HTMLTextAreaElement).value);
  return (
    <div class="alert-backdrop">
      <div
        class="alert"
        role="alertdialog"
        aria-modal="true"
        aria-label={alert.header ? t(alert.header) + (alert.header_suffix ?? "") : alert.message ? t(alert.message) : undefined}
      >
        {alert.header && (
          <h2>
            {t(alert.header)}
            {alert.header_suffix ?? ""}
          </h2>
        )}
        {alert.message && <p>{t(alert.message)}</p>}
        {input &&
          (input.multiline ? (
            <textarea
              class="alert-input"
              rows={4}
              value={text}
              maxLength={input.max_length}
              placeholder={input.placeholder ? t(input.placeholder) : undefined}
              aria-label={input.placeholder ? t(input.placeholder) : undefined}
              onInput={onInput}
              autoFocus
            />
          ) : (
            <input
              class="alert-input"
              value={text}
              maxLength={input.max_length}
              placeholder={input.placeholder ? t(input.placeholder) : undefined}
              aria-label={input.placeholder ? t(input.placeholder) : undefined}
              onInput={onInput}
              autoFocus
            />
          ))}
        <div class="alert-buttons">
          {(alert.buttons ?? [{ text: "Ok" }]).map((button) => (
            <button type="button" key={button.text} onClick={() => press(button)}>
              {t(button.text)}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}

interface Sheet {
  header?: string;
  screen?: string;
  buttons?: AlertButton[];
}

// Action sheets: a list of choices from the bottom; Escape or a click outside cancels.
export function Sheets() {
  const [sheet, setSheet] = useState<Sheet | null>(null);
  useEffect(() => bridge.on("ui.sheet", (data) => setSheet(data as Sheet)), []);
  useEffect(() => {
    if (!sheet) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setSheet(null);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [sheet]);
  if (!sheet) return null;
  const press = (button: AlertButton) => {
    setSheet(null);
    if (button.role !== "cancel" && sheet.screen && button.action) {
      void bridge.call("screen.act", { screen: sheet.screen, action: button.action, args: {} });
    }
  };
  return (
    <div class="alert-backdrop sheet-backdrop" onClick={() => setSheet(null)}>
      <div
        class="sheet"
        role="dialog"
        aria-modal="true"
        aria-label={t(sheet.header ?? "app.controls.actions")}
        onClick={(event) => event.stopPropagation()}
      >
        {sheet.header && <h2>{t(sheet.header)}</h2>}
        <div class="sheet-menu" role="menu" aria-label={t(sheet.header ?? "app.controls.actions")}>
          {(sheet.buttons ?? []).map((button) => (
            <button
              type="button"
              role="menuitem"
              key={button.text}
              class={button.role === "destructive" ? "sheet-button destructive" : "sheet-button"}
              onClick={() => press(button)}
            >
              {t(button.text)}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}

const console = actOn("DebugConsole");

export function DebugConsole() {
  const { state, lists } = useShellModel("DebugConsole");
  if (state.shown !== true) return null;
  const lines = [...(lists.lines ?? new Map()).values()] as unknown as { key: number; text: string }[];
  return (
    <section class="debug-console" aria-label={t("app.app.debug_console")}>
      <header>
        <strong>{t("app.app.debug_console")}</strong>
        <button type="button" onClick={() => void console("share")}>
          {t("app.app.share")}
        </button>
        <button type="button" onClick={() => void console("hide")}>
          {t("app.app.hide")}
        </button>
      </header>
      <pre>{lines.map((line) => line.text).join("\n")}</pre>
    </section>
  );
}
