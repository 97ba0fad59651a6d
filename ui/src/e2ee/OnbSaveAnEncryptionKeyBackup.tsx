import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";

export function OnbSaveAnEncryptionKeyBackup({ state, act }: ScreenProps) {
  const text = (value: unknown) => (typeof value === "string" ? t(value) : "");
  return (
    <div class="onboarding">
      <h1>{text(state.title)}</h1>
      <h2>{text(state.subtitle)}</h2>
      <p>{text(state.paragraph)}</p>
      <button type="button" onClick={() => void act("start")}>
        {text(state.start)}
      </button>
    </div>
  );
}
