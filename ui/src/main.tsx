import { render } from "preact";
import { bridge } from "./bridge";
import { refuseStrayDrops } from "./components/fileDrop";
import { setCatalogue } from "./i18n";
import { App } from "./shell/App";
import { subscribeShell } from "./shell/shellStore";
import "./shell/platform";
import "./shell/store";
import "./styles.css";

interface Hello {
  version: string;
  build: string;
  language: string;
  catalogue: Parameters<typeof setCatalogue>[0];
  theme: "auto" | "light" | "dark";
  launch: string;
}

async function start(): Promise<void> {
  const hello = (await bridge.call("app.hello")) as unknown as Hello;
  setCatalogue(hello.catalogue);
  document.documentElement.lang = hello.language;
  document.documentElement.dataset.theme = hello.theme;
  refuseStrayDrops();
  render(<App />, document.getElementById("app") as HTMLElement);
  await subscribeShell();
  // The browser's (or the mouse's) back and forward move between addresses the core must follow.
  window.addEventListener("popstate", () => {
    void bridge.call("nav.go", { path: location.pathname + location.search + location.hash, replace: true });
  });
  // The core pauses the counters while the window is hidden and refreshes them when it shows again.
  document.addEventListener("visibilitychange", () => {
    void bridge.call("app.visibility", { visible: document.visibilityState === "visible" });
  });
  // The address the page was opened at decides the first screen (a deep link, or the page reloaded where it
  // was); at the bare start page the core's own screen, else "/" and the start-up screen.
  const here = location.pathname + location.search + location.hash;
  const launch = location.pathname !== "/" ? here : hello.launch;
  await bridge.call("nav.go", { path: launch, replace: true });
}

bridge.on("app.catalogue", (data) => {
  const d = data as { language: string; catalogue: Parameters<typeof setCatalogue>[0] };
  setCatalogue(d.catalogue);
  document.documentElement.lang = d.language;
});
bridge.on("app.theme", (data) => {
  document.documentElement.dataset.theme = String((data as { theme: string }).theme);
});

start().catch((error: unknown) => {
  document.body.textContent = `velmora could not start: ${String(error)}`;
});
