import type { Json } from "../bridge";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import "./auth.css";

type Group = { [key: string]: Json };

function group(value: Json | undefined): Group {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? value : {};
}

function str(value: Json | undefined): string {
  return typeof value === "string" ? value : "";
}

export function Register({ state, act }: ScreenProps) {
  const texts = group(state.texts);
  const text = (name: string) => t(str(texts[name]));
  const stage = str(state.stage) || "entry";
  const busy = state.busy === true;
  const progress = typeof state.progress === "number" ? state.progress : null;
  const warning = state.sms_warning !== null && state.sms_warning !== undefined ? group(state.sms_warning) : null;
  const field = (name: string) => (event: Event) =>
    void act(name, { text: (event.currentTarget as HTMLInputElement).value });

  return (
    <div class="auth register">
      <img class="auth-logo" src="/images/logo.svg" alt="" width={96} height={96} />
      <form
        class="auth-form"
        onSubmit={(event) => {
          event.preventDefault();
          void act(stage === "entry" ? "send" : stage === "unfinished" ? "finish" : "register");
        }}
      >
        <label class="auth-field">
          <span>{text("username")}</span>
          <input
            name="username"
            autocomplete="username"
            value={str(state.username)}
            disabled={stage !== "entry" || busy}
            onInput={field("username")}
          />
        </label>
        {state.short_notice === true && (
          <p class="auth-notice">
            {text("short_notice")}{" "}
            <a
              href="#invitation"
              class="auth-link"
              onClick={(event) => {
                event.preventDefault();
                void act("reveal_invitation");
              }}
            >
              {text("use_invitation")}
            </a>{" "}
            {text("avoid_restriction")}
          </p>
        )}
        {state.invitation_shown === true && (
          <label class="auth-field" id="invitation">
            <span>{text("invitation")}</span>
            <input
              name="invitation"
              value={str(state.invitation)}
              disabled={stage !== "entry" || busy}
              onInput={field("invitation")}
            />
          </label>
        )}
        <label class="auth-field">
          <span>{text("contact")}</span>
          <input
            name="contact"
            autocomplete="email"
            value={str(state.contact)}
            disabled={stage !== "entry" || busy}
            onInput={field("contact")}
          />
        </label>
        {warning && (
          <p class="auth-warning" role="alert">
            {`${t(str(warning.apology))} (${str(warning.region)}). ${t(str(warning.advice))}`}
          </p>
        )}
        {stage !== "entry" && stage !== "unfinished" && (
          <label class="auth-field">
            <span>{text("code")}</span>
            <input
              name="code"
              autocomplete="one-time-code"
              value={str(state.code)}
              disabled={busy}
              onInput={field("code")}
            />
          </label>
        )}
        {progress !== null && <progress class="auth-progress" max={1} value={progress} />}
        {stage === "registering" ? (
          <div class="auth-spinner" aria-busy="true" />
        ) : stage === "unfinished" ? (
          <>
            <p class="auth-warning" role="alert">
              {t(str(group(state.unfinished).message))}
            </p>
            <button type="submit" class="auth-primary" disabled={busy}>
              {t(str(group(state.unfinished).retry))}
            </button>
          </>
        ) : stage === "entry" ? (
          <button type="submit" class="auth-primary" disabled={state.send_enabled !== true}>
            {text("send")}
          </button>
        ) : (
          <>
            <button type="submit" class="auth-primary" disabled={state.register_enabled !== true}>
              {text("register")}
            </button>
            <button
              type="button"
              class="auth-secondary"
              disabled={busy || state.resend_enabled !== true}
              onClick={() => void act("resend")}
            >
              {text("resend")}
              {str(state.resend_label) !== "" ? ` ${str(state.resend_label)}` : ""}
            </button>
          </>
        )}
      </form>
      <p class="auth-switch">
        {text("have_account")}{" "}
        <a
          href="/login"
          class="auth-link"
          onClick={(event) => {
            event.preventDefault();
            void act("login");
          }}
        >
          {text("log_in")}
        </a>
      </p>
    </div>
  );
}
