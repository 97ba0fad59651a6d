// Route name -> view. Screens without a view yet fall back to the placeholder.
import type { FunctionComponent } from "preact";
import type { ScreenProps } from "./screen";
import { Splash } from "../core/Splash";

export const views: Record<string, FunctionComponent<ScreenProps>> = {
  Splash,
};
