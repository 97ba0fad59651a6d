import { useEffect, useState } from "preact/hooks";
import { bridge, type Json } from "../bridge";
import { Placeholder } from "./Placeholder";
import { views } from "./registry";
import { currentScreen, watchScreen } from "./store";

export function App() {
  const [shown, setShown] = useState(currentScreen);

  useEffect(() => {
    setShown(currentScreen());
    return watchScreen(setShown);
  }, []);

  if (!shown) return null;
  const View = views[shown.name] ?? Placeholder;
  const act = (action: string, args: Json = {}) =>
    bridge.call("screen.act", { screen: shown.screen, action, args });
  return <View state={shown.state} lists={shown.lists} params={shown.params} act={act} />;
}
