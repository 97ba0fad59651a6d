import type { Json } from "../bridge";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { CoreInput } from "./CoreInput";
import "./auth.css";

type Group = { [key: string]: Json };

function group(value: Json | undefined): Group | null {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? value : null;
}

function str(value: Json | undefined): string {
  return typeof value === "string" ? value : "";
}

// The SMS warning arrives as catalogue keys and the core's own text between them.
function Warning({ parts }: { parts: Json[] }) {
  return (
    <p class="login-warning" role="alert">
      {parts
        .map((part) => {
          const p = group(part);
          if (!p) return "";
          return typeof p.key === "string" ? t(p.key) : str(p.text);
        })
        .join("")}
    </p>
  );
}

function QrDialog({ qr, close }: { qr: Group | null; close: () => void }) {
  const size = qr && typeof qr.size === "number" ? qr.size : 0;
  return (
    <div class="alert-backdrop">
      <div class="alert login-qr-dialog" role="dialog" aria-modal="true" aria-label={t("login.login.login_with_qr_code")}>
        <h2>{t("login.login.login_with_qr_code")}</h2>
        <p>{t("login.login.scan_the_qrcode_from_the_device_on_which_you_are_already_logged_in")}</p>
        <div class="login-qr" data-qr-text={qr ? str(qr.text) : undefined}>
          {qr && size > 0 ? (
            <svg
              class="login-qr-code"
              width={345}
              height={345}
              viewBox={`0 0 ${size} ${size}`}
              shape-rendering="crispEdges"
              role="img"
              aria-label={t("login.login.login_with_qr_code")}
            >
              <rect width={size} height={size} fill="#fff" />
              <path d={str(qr.path)} fill="#000" />
            </svg>
          ) : (
            <div class="spinner" role="progressbar" aria-label={t("app.controls.loading")} />
          )}
          {qr && <img class="login-qr-logo" src="/images/logo.svg" alt="" />}
        </div>
        <div class="alert-buttons">
          <button type="button" onClick={close}>
            {t("login.login.close")}
          </button>
        </div>
      </div>
    </div>
  );
}

export function Login({ state, act }: ScreenProps) {
  const stage = str(state.stage);
  const resend = group(state.resend) ?? {};
  const resendLabel = str(resend.label);
  const busy = state.busy === true;
  const progress = typeof state.progress === "number" ? state.progress : null;
  const warning = Array.isArray(state.warning) ? state.warning : null;

  return (
    <div class="login">
      <img
        class="login-logo"
        src="/images/logo.svg"
        alt="velmora"
        onDblClick={() => void act("safe_login")}
      />
      <h1>{t(str(state.title) || "login.login.login")}</h1>

      {stage === "entry" && (
        <form
          class="login-form"
          onSubmit={(event) => {
            event.preventDefault();
            void act("send");
          }}
        >
          <CoreInput
            class="login-contact"
            name="contact"
            autocomplete="username"
            label={t("login.login.e_mail_or_phone_number")}
            value={str(state.contact)}
            send={(text) => act("contact", { text })}
          />
          {warning && <Warning parts={warning} />}
          <button type="submit" class="primary" disabled={state.send_enabled === false}>
            {t("login.login.send_code")}
          </button>
          <button type="button" onClick={() => void act("open_qr")}>
            {t("login.login.scan_qr_to_login")}
          </button>
        </form>
      )}

      {stage === "code" && (
        <form
          class="login-form"
          onSubmit={(event) => {
            event.preventDefault();
            void act("log_in");
          }}
        >
          <p class="login-sent-to">{str(state.contact)}</p>
          <CoreInput
            class="login-code"
            name="code"
            autocomplete="one-time-code"
            label={t("login.login.code")}
            value={str(state.code)}
            send={(text) => act("code", { text })}
          />
          <button type="submit" class="primary">
            {t("login.login.log_in")}
          </button>
          <button type="button" disabled={resend.enabled !== true} onClick={() => void act("resend")}>
            {t("login.login.resend_code")}
            {resendLabel !== "" ? ` ${resendLabel}` : ""}
          </button>
          <button type="button" onClick={() => void act("back")}>
            {t("login.login.back_to_login")}
          </button>
        </form>
      )}

      {stage === "unfinished" && (
        <div class="login-form" role="alert">
          <p class="login-unfinished">{t(str(group(state.unfinished)?.message))}</p>
          <button type="button" class="primary" onClick={() => void act("finish")}>
            {t(str(group(state.unfinished)?.retry))}
          </button>
          <button type="button" onClick={() => void act("back")}>
            {t("login.login.back_to_login")}
          </button>
        </div>
      )}

      {busy && (
        <div class="login-progress">
          {progress !== null && <progress max={1} value={progress} />}
          <div class="spinner" role="progressbar" aria-label={t("app.controls.loading")} />
        </div>
      )}

      {!busy && (
        <button type="button" class="link" onClick={() => void act("register")}>
          {t("login.login.don_t_have_an_account")}
        </button>
      )}

      {state.qr_dialog === true && <QrDialog qr={group(state.qr)} close={() => void act("close_qr")} />}
    </div>
  );
}
