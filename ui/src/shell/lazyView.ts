// A route's view whose code loads the first time the route is shown: the start loads only the shell, the
// splash and the screens a person lands on, and each other screen's code (and styles) comes with its route.
// The files come from the application itself, so the wait is a few milliseconds; nothing is drawn meanwhile.
import { h, type FunctionComponent } from "preact";
import { useEffect, useState } from "preact/hooks";
import type { ScreenProps } from "./screen";

type Loader = () => Promise<FunctionComponent<ScreenProps>>;

export function lazyView(load: Loader): FunctionComponent<ScreenProps> {
  let loaded: FunctionComponent<ScreenProps> | null = null;
  let pending: Promise<FunctionComponent<ScreenProps>> | null = null;
  const start = () => {
    pending ??= load().then((view) => (loaded = view));
    return pending;
  };
  function LazyView(props: ScreenProps) {
    const [view, setView] = useState<FunctionComponent<ScreenProps> | null>(() => loaded);
    useEffect(() => {
      if (view) return;
      let live = true;
      start().then(
        (v) => live && setView(() => v),
        (error: unknown) => {
          // Let the next showing try again; the view boundary's log tells what failed.
          pending = null;
          console.error("loading a view failed", error);
        },
      );
      return () => {
        live = false;
      };
    }, [view]);
    return view ? h(view, props) : null;
  }
  return LazyView;
}
