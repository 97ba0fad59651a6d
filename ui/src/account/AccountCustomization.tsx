// "AccountCustomization": the profile's background colour, previewed before it is applied.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { type CustomizationState, stateAs } from "./featureTypes";
import "./features.css";

export function AccountCustomization({ state, act }: ScreenProps) {
  const s = stateAs<CustomizationState>(state);
  const labels = s.labels;
  const chosen = s.chosen ?? "";
  return (
    <div class="customization">
      <h1>{t(s.title ?? "accountcustomization.accountcustomization.profile_customization")}</h1>
      <div class="customization-preview" style={{ background: chosen }} aria-hidden="true" />
      <label class="setting">
        <span>{labels ? t(labels.custom_background_color) : ""}</span>
        <input type="color" value={chosen} onInput={(event) => void act("choose", { color: event.currentTarget.value })} />
      </label>
      <p>
        {labels ? t(labels.current_color) : ""} <code>{s.saved || "—"}</code>
      </p>
      <div class="customization-buttons">
        {s.can_apply && (
          <button type="button" onClick={() => void act("apply")}>
            {labels ? t(labels.apply) : ""}
          </button>
        )}
        <button type="button" onClick={() => void act("reset")}>
          {labels ? t(labels.reset) : ""}
        </button>
      </div>
    </div>
  );
}
