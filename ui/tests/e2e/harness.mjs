// Starts velmora-web on a free loopback port and a headless Debian Chromium driven by playwright-core.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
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

// `extraArgs` adds switches (fake camera and microphone for the call tests).
export async function launchBrowser(extraArgs = []) {
  return chromium.launch({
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
