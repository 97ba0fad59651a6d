// The personal files in a browser: the stores' files are listed, a picture's details show it through the
// client's own cache address (never the remote one), a file chosen in the upload panel lands in the simple
// store, and a setting changed on the settings screen survives the restart it causes.
import { Buffer } from "node:buffer";
import { check, launchBrowser, seedStore, startStandin, startWeb, tempDir } from "./harness.mjs";

// A 1 x 1 PNG.
const png = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgqPgPAAIDAYBfmp5FAAAAAElFTkSuQmCC",
  "base64",
);

const standin = await startStandin();
const browser = await launchBrowser();
try {
  const user = await standin.createUser("fay", "fay@example.com");
  // A picture already in the distributed store.
  const form = new globalThis.FormData();
  form.append("uploadfiles", new globalThis.Blob([png], { type: "image/png" }), "sunset.png");
  const stored = await globalThis.fetch(`http://127.0.0.1:${standin.port}/api-dfs/v1/file/upload/batch`, {
    method: "POST",
    headers: { authorization: `Bearer ${user.access}` },
    body: form,
  });
  check(stored.ok, `storing the picture failed: ${stored.status}`);
  const remote = (await stored.json())[0].link;

  const dataDir = tempDir("velmora-web-");
  seedStore(dataDir, {
    stored_system_are_default_settings_applied: true,
    stored_settings_language: "en",
    stored_settings_replaceCallsWithContacts: false,
    stored_account_access_token: user.access,
    stored_account_refresh_token: user.refresh,
    stored_account_username: "fay",
    stored_account_profile: { username: "fay" },
  });
  const web = await startWeb({ dataDir, standinPort: standin.port });
  try {
    const page = await browser.newPage();
    const errors = [];
    const remoteRequests = [];
    page.on("pageerror", (error) => errors.push(error));
    page.on("request", (request) => {
      if (request.url() === remote) remoteRequests.push(request.url());
    });
    await page.goto(web.url + "account/files");
    await page.locator(".file-name", { hasText: "sunset.png" }).waitFor({ timeout: 20000 });
    check((await page.locator(".file-meta").first().textContent()).includes("∞"), "a DFS file does not expire");

    // Details: the picture comes from the client's cache.
    await page.getByRole("button", { name: "Actions for the file" }).first().click();
    await page.getByRole("menuitem", { name: "Details" }).click();
    const preview = page.locator(".file-preview");
    await preview.waitFor({ timeout: 10000 });
    await page.waitForFunction(
      "(() => { const img = document.querySelector('.file-preview'); return !!img && img.complete && img.naturalWidth === 1; })()",
    );
    const src = await preview.getAttribute("src");
    check(src.startsWith("/media/"), `the preview's address is ${src}`);
    check(remoteRequests.length === 0, "the page fetched the remote picture itself");
    await page.getByRole("button", { name: "Close" }).click();

    // Upload a text file to the simple store.
    await page.getByRole("button", { name: "Actions in file list" }).click();
    await page.getByRole("menuitem", { name: "Upload new file" }).click();
    await page.locator(".files-upload input[type=file]").setInputFiles({
      name: "notes.txt",
      mimeType: "text/plain",
      buffer: Buffer.from("written in the browser"),
    });
    await page.locator(".files-chosen", { hasText: "notes.txt" }).waitFor({ timeout: 10000 });
    await page.getByRole("button", { name: "Upload to SFS" }).click();
    await page.locator(".files-list .file-name", { hasText: "notes.txt" }).waitFor({ timeout: 20000 });
    check((await page.locator(".files-upload").count()) === 0, "the upload panel stayed open");

    // A setting: stored, the client starts again on the settings screen, and the value is in force.
    await page.goto(web.url + "settings");
    const contacts = page.getByRole("switch", { name: "Replace 'Calls' with 'Contacts' in the bottom menu" });
    await contacts.waitFor({ timeout: 20000 });
    check(!(await contacts.isChecked()), "the setting starts on");
    // The client starts again: the page loads anew on the same screen.
    await Promise.all([page.waitForEvent("load", { timeout: 20000 }), contacts.click()]);
    await contacts.waitFor({ timeout: 20000 });
    await page.waitForFunction(
      "document.querySelector(\"input[id='setting-stored_settings_replaceCallsWithContacts']\")?.checked === true",
      null,
      { timeout: 20000 },
    );
    check(new URL(page.url()).pathname === "/settings", `after the change the page shows ${page.url()}`);
    check(errors.length === 0, `page errors: ${errors.join("; ")}`);
    await page.close();
  } finally {
    web.stop();
  }
} finally {
  await browser.close();
  standin.stop();
}
console.log("files e2e passed");
