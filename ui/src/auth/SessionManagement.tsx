import { useEffect, useState } from "preact/hooks";
import type { Json } from "../bridge";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import "./auth.css";
import { Ellipsis } from "../components/icons";

type Group = { [key: string]: Json };

interface Session {
  key: string;
  name: string;
  ip: string;
  online: boolean;
  last_online: string;
}

function group(value: Json | undefined): Group | null {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? value : null;
}

function str(value: Json | undefined): string {
  return typeof value === "string" ? value : "";
}

function RenameDialog({ dialog, act }: { dialog: Group; act: ScreenProps["act"] }) {
  const [name, setName] = useState(str(dialog.name));
  useEffect(() => setName(str(dialog.name)), [dialog.session_id]);
  return (
    <div class="alert-backdrop">
      <form
        class="alert"
        role="dialog"
        aria-modal="true"
        aria-label={t(str(dialog.header))}
        onSubmit={(event) => {
          event.preventDefault();
          void act("rename_confirm", { name });
        }}
      >
        <h2>{t(str(dialog.header))}</h2>
        <label class="auth-field">
          <span>{t(str(dialog.label))}</span>
          <input
            name="session_name"
            placeholder={t(str(dialog.label))}
            value={name}
            autoFocus
            onInput={(event) => setName(event.currentTarget.value)}
          />
        </label>
        <div class="alert-buttons">
          <button type="button" onClick={() => void act("rename_cancel")}>
            {t(str(dialog.cancel))}
          </button>
          <button type="submit">{t(str(dialog.ok))}</button>
        </div>
      </form>
    </div>
  );
}

export function SessionManagement({ state, lists, act }: ScreenProps) {
  const texts = group(state.texts) ?? {};
  const text = (name: string) => t(str(texts[name]));
  const current = group(state.current);
  const rename = group(state.rename);
  const sessions = [...(lists.sessions ?? new Map()).values()] as unknown as Session[];

  // The desktop's pull-to-refresh: F5 (or Ctrl+R) reloads the list at once instead of the page.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "F5" || ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "r")) {
        event.preventDefault();
        void act("refresh");
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [act]);

  return (
    <div class="auth sessions">
      <header class="sessions-header">
        <h1>{text("title")}</h1>
        <button type="button" class="auth-secondary" onClick={() => void act("refresh")}>
          {text("refresh")}
        </button>
        <button type="button" class="auth-secondary" aria-label={text("actions")} onClick={() => void act("menu")}>
          <Ellipsis />
        </button>
      </header>

      {current && (
        <section class="session-current">
          <h2>{text("current_session")}</h2>
          <p>
            {text("session")} <strong class="session-name">{str(current.name)}</strong>
          </p>
          <p>
            {text("ip_address")} <span>{str(current.ip)}</span>
          </p>
          <button type="button" class="auth-danger" onClick={() => void act("close_current")}>
            {text("close_session")}
          </button>
        </section>
      )}

      <section class="session-others">
        <h2>{text("other_active_sessions")}</h2>
        <ul>
          {sessions.map((session) => (
            <li key={session.key} class="session-item" data-session={session.key}>
              <button
                type="button"
                class="session-open"
                onClick={() => void act("session_menu", { session_id: session.key })}
              >
                <strong class="session-name">{session.name}</strong>
                <span>
                  {text("ip")} {session.ip}
                </span>
                <span class={session.online ? "session-online" : "session-seen"}>
                  {session.online ? text("currently_online") : `${text("last_online")} ${session.last_online}`}
                </span>
              </button>
            </li>
          ))}
        </ul>
      </section>

      {rename && <RenameDialog dialog={rename} act={act} />}
    </div>
  );
}
