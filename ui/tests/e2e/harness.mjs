// Starts velmora-web on a free loopback port and a headless Debian Chromium driven by playwright-core.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

// Starts `binary` with `args` and waits for the line `pattern` matches on its standard output.
async function startProcess(binary, args, pattern, name) {
  const child = spawn(binary, args, { stdio: ["ignore", "pipe", "inherit"] });
  const match = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${name} did not start`)), 20000);
    let seen = "";
    child.stdout.on("data", (chunk) => {
      seen += chunk;
      const found = pattern.exec(seen);
      if (found) {
        clearTimeout(timer);
        resolve(found);
      }
    });
    child.on("exit", (code) => reject(new Error(`${name} exited with ${code}`)));
  });
  return { child, match };
}

export function tempDir(prefix) {
  return mkdtempSync(join(tmpdir(), prefix));
}

// velmora-web over its own data directory, talking to the stand-in on `standinPort` when given.
export async function startWeb({ dataDir = tempDir("velmora-web-"), standinPort } = {}) {
  const binary = process.env.VELMORA_WEB;
  if (!binary) throw new Error("VELMORA_WEB is not set");
  const args = ["--port", "0", "--data", dataDir];
  if (standinPort) args.push("--standin-port", String(standinPort));
  const { child, match } = await startProcess(
    binary,
    args,
    /listening on (http:\/\/127\.0\.0\.1:\d+\/)/,
    "velmora-web",
  );
  return { url: match[1], dataDir, stop: () => child.kill("SIGTERM") };
}

// A stand-in back end on a free loopback port with its test controls.
export async function startStandin() {
  const binary = process.env.VELMORA_STANDIN;
  if (!binary) throw new Error("VELMORA_STANDIN is not set");
  const dataDir = tempDir("velmora-standin-");
  const { child, match } = await startProcess(
    binary,
    ["--port", "0", "--data", dataDir, "--test-control", "--exit-with-parent"],
    /listening on 127\.0\.0\.1:(\d+)/,
    "velmora-standin",
  );
  const port = Number(match[1]);
  const control = async (method, path, body) => {
    const response = await globalThis.fetch(`http://127.0.0.1:${port}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${await response.text()}`);
    return response.json();
  };
  return {
    port,
    control,
    createUser: (username, email) => control("POST", "/__standin/control/users", { username, email }),
    stop: () => {
      child.kill("SIGTERM");
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

// Writes store entries into a client data directory, as an earlier run would have left them.
export function seedStore(dataDir, entries) {
  const binary = process.env.VELMORA_STORE_SEED;
  if (!binary) throw new Error("VELMORA_STORE_SEED is not set");
  execFileSync(binary, [dataDir, JSON.stringify(entries)], { stdio: "inherit" });
}

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// Resolves once the page has not changed for a moment (the screen drew its state), or after a few seconds.
const settled = `new Promise((resolve) => {
  let timer = setTimeout(done, 400);
  const stop = setTimeout(done, 4000);
  const observer = new MutationObserver(() => { clearTimeout(timer); timer = setTimeout(done, 400); });
  observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  function done() { observer.disconnect(); clearTimeout(timer); clearTimeout(stop); resolve(true); }
})`;

// The serious and critical axe-core violations on the page as it is now, as "rule: target" lines.
async function violations(page, only) {
  // Evaluated through the debugging protocol, which the page's content policy does not restrict.
  if (await page.evaluate('typeof axe === "undefined"')) await page.evaluate(`${axeSource}\n;0`);
  const options = only ? `{ runOnly: ${JSON.stringify(only)}, resultTypes: ["violations"] }` : `{ resultTypes: ["violations"] }`;
  return page.evaluate(`axe.run(document, ${options}).then((result) => result.violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .flatMap((v) => v.nodes.map((n) => v.id + ": " + n.target.join(" ") + " (" + n.failureSummary.replace(/\\s+/g, " ").slice(0, 160) + ")")))`);
}

// The serious and critical findings on a page as it is now, for a test that changes a screen in place (a
// window resized) and wants that state checked too.
export async function accessibilityViolations(page) {
  for (let attempt = 0; ; attempt += 1) {
    await page.evaluate(settled);
    try {
      return await violations(page);
    } catch (error) {
      // The automatic check of the screen may be running; this one waits for it.
      if (attempt >= 20 || !String(error).includes("Axe is already running")) throw error;
    }
  }
}

// Every screen a page of the browser shows is checked by axe-core once it settles, in the light and the dark
// theme; serious or critical violations fail the test (reported when the browser closes).
function auditScreens(browser) {
  const found = new Set();
  const pending = [];
  const seen = new Set();
  const pages = [];
  const watch = (page) => {
    let queue = Promise.resolve();
    const audit = async () => {
      if (!page.url().startsWith("http")) return; // a page not yet opened (about:blank)
      if (new URL(page.url()).pathname.startsWith("/__standin/")) return; // the stand-in's own test pages
      const screen = new URL(page.url()).pathname.replace(/\/[0-9a-f-]{6,}|\/\d+/gi, "/:id");
      if (seen.has(screen) || page.isClosed()) return;
      const address = page.url();
      try {
        await page.evaluate(settled);
        const light = await violations(page);
        await page.emulateMedia({ colorScheme: "dark" });
        const dark = await violations(page, ["color-contrast"]);
        await page.emulateMedia({ colorScheme: null });
        // A page that moved on meanwhile was checked half-way; its next screen is checked on its own.
        if (page.url() !== address) return;
        seen.add(screen);
        for (const v of light) found.add(`${screen}: ${v}`);
        for (const v of dark) found.add(`${screen} (dark): ${v}`);
      } catch {
        // The page moved on or closed while it was being checked; its next screen is checked instead.
        await page.emulateMedia({ colorScheme: null }).catch(() => {});
      }
    };
    page.on("framenavigated", (frame) => {
      if (frame !== page.mainFrame()) return;
      queue = queue.then(audit);
      pending.push(queue);
    });
    // The screen a page ends on is checked before it closes, however quickly the test moved through it.
    const closePage = page.close.bind(page);
    page.close = async (...args) => {
      queue = queue.then(audit);
      await queue;
      return closePage(...args);
    };
    pages.push({ page, last: () => queue.then(audit) });
  };
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async (...args) => {
    const page = await newPage(...args);
    watch(page);
    return page;
  };
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await Promise.all(pages.filter(({ page }) => !page.isClosed()).map(({ last }) => last()));
    await Promise.all(pending);
    await close();
    console.log(`axe-core checked ${seen.size} screen(s): ${[...seen].join(" ")}`);
    if (found.size) {
      console.error(`accessibility violations (axe-core, serious or critical):\n${[...found].join("\n")}`);
      process.exitCode = 1;
    }
  };
  return browser;
}

// `extraArgs` adds switches (fake camera and microphone for the call tests).
export async function launchBrowser(extraArgs = []) {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      ...extraArgs,
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return auditScreens(browser);
}

// Runs `body(page, url)` against a fresh client and browser, always cleaning both up.
export async function withClient(body) {
  const web = await startWeb();
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error));
    await body(page, web.url, errors);
  } finally {
    await browser.close();
    web.stop();
  }
}

export function check(condition, message) {
  if (!condition) throw new Error(message);
}
