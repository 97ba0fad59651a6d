import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Header } from "./parts";
import { stateOf, type CustomizationState } from "./types";

export function DigitalIDCustomization(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<CustomizationState>(props);
  return (
    <div class="account">
      <Header title={t(state.title)} act={act} />
      <div class="did-card did-preview" style={state.color ? { background: state.color } : undefined} />
      <input
        type="color"
        name="background"
        aria-label={t(state.title)}
        value={state.color || "#ffffff"}
        onInput={(event) => void act("pick", { color: event.currentTarget.value })}
      />
      <div class="did-actions">
        <button type="button" onClick={() => void act("reset")}>
          {t(state.reset_text)}
        </button>
        {state.apply && (
          <button type="button" class="primary" onClick={() => void act("apply")}>
            {t(state.apply_text)}
          </button>
        )}
      </div>
    </div>
  );
}
