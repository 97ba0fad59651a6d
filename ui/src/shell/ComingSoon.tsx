import { t } from "../i18n";
import type { ScreenProps } from "./screen";

export function ComingSoon({ state }: ScreenProps) {
  return (
    <div class="placeholder coming-soon">
      <h1>{t(String(state.message ?? ""))}</h1>
    </div>
  );
}
