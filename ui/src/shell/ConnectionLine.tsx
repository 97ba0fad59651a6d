// One unobtrusive line while no server answers; the screen below keeps showing what it had.
import { t } from "../i18n";
import { useShellModel } from "./shellStore";

export function ConnectionLine() {
  const { state } = useShellModel("ConnectionLine");
  if (state.offline !== true || typeof state.text !== "string") return null;
  return (
    <div class="connection-line" role="status" aria-live="polite">
      {t(state.text)}
    </div>
  );
}
