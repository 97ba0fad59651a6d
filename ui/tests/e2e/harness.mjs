// Starts velmora-web on a free loopback port and a headless Debian Chromium driven by playwright-core.
import { spawn } from "node:child_process";
import { chromium } from "playwright-core";

export async function startWeb() {
  const binary = process.env.VELMORA_WEB;
  if (!binary) throw new Error("VELMORA_WEB is not set");
  const child = spawn(binary, ["--port", "0"], { stdio: ["ignore", "pipe", "inherit"] });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("velmora-web did not start")), 20000);
    let seen = "";
    child.stdout.on("data", (chunk) => {
      seen += chunk;
      const match = /listening on (http:\/\/127\.0\.0\.1:\d+\/)/.exec(seen);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.on("exit", (code) => reject(new Error(`velmora-web exited with ${code}`)));
  });
  return { url, stop: () => child.kill("SIGTERM") };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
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
