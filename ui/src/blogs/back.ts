// Going back is the core's navigation, like every other move.
import { bridge } from "../bridge";

export function goBack(): void {
  void bridge.call("nav.back", {});
}
