// "Logout" asks to confirm; "Out" says the session is over and offers only signing in again.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";

const text = (value: unknown) => (typeof value === "string" ? t(value) : "");

export function Logout({ state, act }: ScreenProps) {
  const busy = state.busy === true;
  return (
    <div class="session-end">
      <h1>{text(state.title)}</h1>
      {busy && <progress class="progress" />}
      <h2>{text(state.heading)}</h2>
      <p>{text(state.question)}</p>
      <div class="session-end-buttons">
        <button type="button" disabled={busy} onClick={() => void act("back")}>
          {text(state.back)}
        </button>
        <button type="button" class="primary" disabled={busy} onClick={() => void act("confirm")}>
          {text(state.confirm)}
        </button>
      </div>
    </div>
  );
}

export function Out({ state, act }: ScreenProps) {
  return (
    <div class="session-end">
      <h1>{text(state.title)}</h1>
      <p>{text(state.text)}</p>
      <button type="button" class="primary" onClick={() => void act("login")}>
        {text(state.login)}
      </button>
    </div>
  );
}
