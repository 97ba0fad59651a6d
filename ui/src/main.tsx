import { render } from "preact";
import { bridge } from "./bridge";
import { setCatalogue } from "./i18n";
import { App } from "./shell/App";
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
  render(<App />, document.getElementById("app") as HTMLElement);
  // The address the page was opened at decides the first screen; "/" leads to the start-up screen.
  const launch = hello.launch !== "/" ? hello.launch : location.pathname + location.search + location.hash;
  await bridge.call("nav.go", { path: launch, replace: true });
}

start().catch((error: unknown) => {
  document.body.textContent = `velmora could not start: ${String(error)}`;
});
