import type { Json } from "../bridge";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";

type Group = { [key: string]: Json };

function group(value: Json | undefined): Group {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? value : {};
}

function text(value: Json | undefined): string {
  return typeof value === "string" ? t(value) : "";
}

function Status({ part }: { part: Group }) {
  const lastUpdate = typeof part.last_update === "string" ? part.last_update : "";
  return (
    <p class="key-status">
      {text(part.text)}
      {part.present === true && lastUpdate !== "" ? ` ${lastUpdate}` : ""}
    </p>
  );
}

export function KeyBackupManagement({ state, act }: ScreenProps) {
  const velmoraKey = group(state.velmora_key);
  const publicKey = group(state.public_key);
  const privateKey = group(state.private_key);
  const security = group(state.security);
  const rotation = group(state.rotation);
  const message = group(state.message);
  const busy = state.busy === true;
  const progress = typeof rotation.progress === "number" ? rotation.progress : null;

  return (
    <div class="key-backup">
      <h1>{text(state.title)}</h1>

      <section>
        <h2>{text(velmoraKey.title)}</h2>
        <p class="key-status">{text(velmoraKey.text)}</p>
      </section>

      <section>
        <h2>{text(publicKey.title)}</h2>
        <Status part={publicKey} />
        {typeof publicKey.jwk === "string" && <textarea class="key-jwk" readOnly rows={6} value={publicKey.jwk} />}
      </section>

      <section>
        <h2>{text(privateKey.title)}</h2>
        <Status part={privateKey} />
        {privateKey.present === true ? (
          <button type="button" disabled={busy} onClick={() => void act("download")}>
            {text(privateKey.download)}
          </button>
        ) : (
          <button type="button" disabled={busy} onClick={() => void act("restore")}>
            {text(privateKey.restore)}
          </button>
        )}
      </section>

      {security.shown === true && (
        <section>
          <h2>{text(security.title)}</h2>
          <label class="switch-row">
            <input
              type="checkbox"
              role="switch"
              checked={security.on === true}
              disabled={busy}
              onChange={(event) => {
                // The box shows the core's state only: it moves when the core says the switch moved.
                const wanted = event.currentTarget.checked;
                event.currentTarget.checked = security.on === true;
                void act("switch", { on: wanted });
              }}
            />
            <span>{text(security.label)}</span>
          </label>
          <p class="hint">{text(security.explanation)}</p>
        </section>
      )}

      <section>
        <h2>{text(rotation.title)}</h2>
        {progress !== null && <progress max={1} value={progress} />}
        <button type="button" disabled={busy || rotation.enabled !== true} onClick={() => void act("reissue")}>
          {text(rotation.button)}
        </button>
      </section>

      {typeof message.text === "string" && (
        <p class="key-message" role="alert">
          {t(message.text)}
        </p>
      )}
    </div>
  );
}
