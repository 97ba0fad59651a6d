// Sign-in in the browser: by e-mail code, by phone code, and by QR code approved from a second signed-in
// client through the scanner's paste field.
import { Buffer } from "node:buffer";
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { check, launchBrowser, seedStore, startStandin, startWeb, tempDir } from "./harness.mjs";

const standin = await startStandin();
const browser = await launchBrowser();

async function latestCode(to) {
  const list = await standin.control("GET", `/__standin/mailbox?to=${encodeURIComponent(to)}`);
  check(list.length > 0, `no code was sent to ${to}`);
  return list[list.length - 1].code;
}

async function createUser(username, fields) {
  return standin.control("POST", "/__standin/control/users", { username, ...fields });
}

// A fresh client in the browser, on the sign-in screen.
async function signInPage(web) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.goto(web.url);
  await page.waitForURL((url) => url.pathname === "/login", { timeout: 20000 });
  await page.getByText("Login", { exact: true }).waitFor({ timeout: 10000 });
  return { page, errors };
}

async function signInByCode({ contact, mailbox, landing, emailHint }) {
  const web = await startWeb({ standinPort: standin.port });
  try {
    const { page, errors } = await signInPage(web);
    await page.getByLabel("E-mail or phone number").fill(contact);
    await page.getByRole("button", { name: "Send code", exact: true }).click();
    await page.getByLabel("Code").waitFor({ timeout: 10000 });
    if (emailHint) {
      const toast = page.locator(".toast", { hasText: "Sometimes it takes a few minutes" });
      await toast.waitFor({ timeout: 5000 });
      await toast.getByRole("button", { name: "OK" }).click();
      await toast.waitFor({ state: "detached", timeout: 5000 });
    }
    // "Resend code" counts down from 90 s.
    const resend = page.getByRole("button", { name: /^Resend code \(\d+s\)$/ });
    check(await resend.isDisabled(), "resend was usable during the countdown");
    // Typed in lower case with blanks around it: shown in upper case, sent trimmed.
    const code = await latestCode(mailbox);
    await page.getByLabel("Code").fill(` ${code.toLowerCase()} `);
    const codeField = page.getByLabel("Code");
    for (let i = 0; i < 50 && (await codeField.inputValue()) !== ` ${code} `; i += 1) {
      await page.waitForTimeout(100);
    }
    check((await codeField.inputValue()) === ` ${code} `, "the code was not shown in upper case");
    await page.getByRole("button", { name: "Log in", exact: true }).click();
    await page.waitForURL((url) => url.pathname === landing, { timeout: 60000 });
    check(errors.length === 0, `page errors: ${errors.join("; ")}`);
    await page.close();
  } finally {
    web.stop();
  }
}

// A one-frame Y4M video of the QR code the view drew, for Chromium's fake camera: the SVG path's runs of
// dark modules, 6 pixels each, centred on a light 640x480 picture.
function qrVideo(path, size) {
  const width = 640;
  const height = 480;
  const scale = 6;
  const left = Math.floor((width - size * scale) / 2);
  const top = Math.floor((height - size * scale) / 2);
  const luma = Buffer.alloc(width * height, 235);
  for (const [, x, y, run] of path.matchAll(/M(\d+) (\d+)h(\d+)/g)) {
    for (let dy = 0; dy < scale; dy += 1) {
      const row = (top + Number(y) * scale + dy) * width;
      luma.fill(16, row + left + Number(x) * scale, row + left + (Number(x) + Number(run)) * scale);
    }
  }
  const chroma = Buffer.alloc((width / 2) * (height / 2) * 2, 128);
  const dir = tempDir("velmora-camera-");
  const file = join(dir, "qr.y4m");
  writeFileSync(
    file,
    Buffer.concat([Buffer.from(`YUV4MPEG2 W${width} H${height} F5:1 Ip A1:1 C420jpeg\nFRAME\n`), luma, chroma]),
  );
  return { dir, file };
}

// A signed-in client of `user` in its own data directory.
async function signedInWeb(user) {
  const dataDir = tempDir("velmora-web-");
  seedStore(dataDir, {
    stored_system_are_default_settings_applied: true,
    stored_system_backend_ip: "",
    stored_account_access_token: user.access,
    stored_account_refresh_token: user.refresh,
    stored_account_username: user.username,
    stored_account_profile: { username: user.username },
  });
  return startWeb({ dataDir, standinPort: standin.port });
}

// The new device's sign-in screen with its QR dialog open; returns the code's text and drawing.
async function showQr(page) {
  await page.getByRole("button", { name: "Scan QR to login" }).click();
  const dialog = page.getByRole("dialog", { name: "Login with QR code" });
  await dialog.getByText("Scan the QR code from the device on which you are already logged in.").waitFor();
  const qr = dialog.locator(".login-qr[data-qr-text]");
  await qr.locator("svg path").waitFor({ timeout: 15000 });
  return {
    text: await qr.getAttribute("data-qr-text"),
    path: await qr.locator("svg path").getAttribute("d"),
    size: Number((await qr.locator("svg").getAttribute("viewBox")).split(" ")[2]),
    box: await qr.locator("svg").boundingBox(),
  };
}

try {
  await createUser("ann", { email: "ann@example.com" });
  await createUser("ben", { phone: "+34612345010", profile: { showed_onboarding: true } });
  const dora = await createUser("dora", { email: "dora@example.com", profile: { showed_onboarding: true } });

  // E-mail: typed in capitals, sent in lower case; a new account goes on to the onboarding.
  await signInByCode({ contact: "Ann@Example.com", mailbox: "ann@example.com", landing: "/onboarding", emailHint: true });
  // Phone: an account that has seen the onboarding lands on the timeline.
  await signInByCode({ contact: "+34612345010", mailbox: "+34612345010", landing: "/timeline", emailHint: false });

  // A number of a country that gets no SMS: the warning names it and "Send code" is disabled.
  {
    const web = await startWeb({ standinPort: standin.port });
    try {
      const { page } = await signInPage(web);
      await page.getByLabel("E-mail or phone number").fill("+4915112345678");
      await page.getByText("unable to send SMS to your country (DE). Please use email instead.").waitFor({ timeout: 5000 });
      check(await page.getByRole("button", { name: "Send code", exact: true }).isDisabled(), "send stayed enabled");
      await page.close();
    } finally {
      web.stop();
    }
  }

  // QR: the new device shows its code; dora's signed-in client approves it through the scanner.
  {
    const fresh = await startWeb({ standinPort: standin.port });
    const approver = await signedInWeb(dora);
    try {
      const { page, errors } = await signInPage(fresh);
      const { text: qrText, box } = await showQr(page);
      check(box && Math.round(box.width) === 345 && Math.round(box.height) === 345, "the QR code is not 345 px");
      check(qrText.split("$").length === 3, `unexpected QR text ${qrText}`);

      const scanner = await browser.newPage();
      await scanner.goto(approver.url + "scan-qr");
      await scanner.waitForURL((url) => url.pathname === "/scan-qr", { timeout: 20000 });
      // A headless browser has no camera: the error names the reason, and the paste field takes over.
      const cameraError = scanner.getByRole("alertdialog").filter({ hasText: "There was an error" });
      await cameraError.waitFor({ timeout: 10000 });
      check((await cameraError.innerText()).includes("Error: "), "the camera error lacks its prefix");
      await cameraError.getByRole("button", { name: "OK" }).click();
      await scanner.getByLabel("No camera? Paste the scanned text").fill(qrText);
      await scanner.getByRole("button", { name: "Use text" }).click();
      const success = scanner.getByRole("alertdialog").filter({ hasText: "Login request was successful." });
      await success.waitFor({ timeout: 10000 });
      await success.getByRole("button", { name: "OK" }).click();

      // The new device signs in without a code and opens through the start-up screen.
      await page.waitForURL((url) => url.pathname === "/timeline", { timeout: 30000 });
      check(errors.length === 0, `page errors: ${errors.join("; ")}`);
      await scanner.close();
      await page.close();
    } finally {
      fresh.stop();
      approver.stop();
    }
  }

  // QR through a camera: Chromium's fake camera shows the new device's code to dora's scanner, which reads
  // it from the frames, outlines it and approves the sign-in.
  {
    const fresh = await startWeb({ standinPort: standin.port });
    const approver = await signedInWeb(dora);
    let cameraBrowser = null;
    let video = null;
    try {
      const { page, errors } = await signInPage(fresh);
      const { path, size } = await showQr(page);
      video = qrVideo(path, size);
      cameraBrowser = await chromium.launch({
        executablePath: "/usr/bin/chromium",
        headless: true,
        args: [
          "--no-sandbox",
          "--disable-gpu",
          "--use-fake-ui-for-media-stream",
          "--use-fake-device-for-media-stream",
          `--use-file-for-fake-video-capture=${video.file}`,
        ],
      });
      const scanner = await cameraBrowser.newPage();
      await scanner.goto(approver.url + "scan-qr");
      const success = scanner.getByRole("alertdialog").filter({ hasText: "Login request was successful." });
      await success.waitFor({ timeout: 30000 });
      check((await scanner.locator(".scan-outline polygon").count()) === 1, "the code was not outlined");
      await success.getByRole("button", { name: "OK" }).click();
      await page.waitForURL((url) => url.pathname === "/timeline", { timeout: 30000 });
      check(errors.length === 0, `page errors: ${errors.join("; ")}`);
    } finally {
      if (cameraBrowser) await cameraBrowser.close();
      if (video) rmSync(video.dir, { recursive: true, force: true });
      fresh.stop();
      approver.stop();
    }
  }
} finally {
  await browser.close();
  standin.stop();
}
console.log("login e2e passed");
