// The code dialog of contact points: the code the user received, "Cancel" and "Verify".
import { t } from "../i18n";
import type { Act } from "./parts";
import type { CodeDialog as Dialog } from "./types";

export function CodeDialog({ dialog, act }: { dialog: Dialog; act: Act }) {
  return (
    <div class="alert-backdrop">
      <form
        class="alert code-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={t(dialog.header)}
        onSubmit={(event) => {
          event.preventDefault();
          void act("code_verify");
        }}
      >
        <h2>{t(dialog.header)}</h2>
        <h3>{t(dialog.title)}</h3>
        <p>{t(dialog.message)}</p>
        <p class="code-target">{dialog.target}</p>
        <input
          name="code"
          autoFocus
          autoComplete="one-time-code"
          placeholder={t(dialog.label)}
          aria-label={t(dialog.label)}
          value={dialog.value}
          onInput={(event) => void act("code_input", { value: event.currentTarget.value })}
        />
        <div class="alert-buttons">
          <button type="button" onClick={() => void act("code_cancel")}>
            {t(dialog.cancel)}
          </button>
          <button type="submit" class="primary" disabled={dialog.value === ""}>
            {t(dialog.verify)}
          </button>
        </div>
      </form>
    </div>
  );
}
