import type { ScreenProps } from "./screen";

export function Placeholder({ state }: ScreenProps) {
  return (
    <div class="placeholder">
      <h1>{String(state.route ?? "")}</h1>
    </div>
  );
}
