import type { ScreenProps } from "./screen";

export function Placeholder({ state }: ScreenProps) {
  return (
    <main class="placeholder">
      <h1>{String(state.route ?? "")}</h1>
    </main>
  );
}
