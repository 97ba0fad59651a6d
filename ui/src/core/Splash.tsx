import type { ScreenProps } from "../shell/screen";
import { t } from "../i18n";

export function Splash({ state }: ScreenProps) {
  return (
    <div class="splash">
      {typeof state.logo === "string" && <img class="splash-logo" src={state.logo} alt="velmora" />}
      <p class="splash-text">{typeof state.message === "string" ? t(state.message) : ""}</p>
    </div>
  );
}
