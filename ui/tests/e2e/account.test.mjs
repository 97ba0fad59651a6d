import { check, launchBrowser, seedStore, startStandin, startWeb, tempDir } from "./harness.mjs";

// The account screen leads to session management and to the edit screen, where an extra e-mail address is
// confirmed with the code the mailbox received.
const standin = await startStandin();
const browser = await launchBrowser();
try {
  const user = await standin.createUser("hana", "hana@example.com");
  const dataDir = tempDir("velmora-web-");
  seedStore(dataDir, {
    stored_system_are_default_settings_applied: true,
    stored_system_backend_ip: "",
    stored_account_access_token: user.access,
    stored_account_refresh_token: user.refresh,
    stored_account_username: "hana",
    stored_account_profile: { username: "hana" },
  });
  const web = await startWeb({ dataDir, standinPort: standin.port });
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error));
    await page.goto(web.url + "account");
    await page.waitForURL((url) => url.pathname === "/account", { timeout: 20000 });
    await page.locator(".account-username", { hasText: "@hana" }).waitFor({ timeout: 15000 });

    await page.locator(".account-entries [data-entry='session_management']").click();
    await page.waitForURL((url) => url.pathname === "/account/session-management", { timeout: 10000 });
    // The page keeps one history entry (the core owns the back stack), so the account is opened again.
    await page.goto(web.url + "account");
    await page.waitForURL((url) => url.pathname === "/account", { timeout: 10000 });

    await page.locator(".account-entries [data-entry='edit_profile']").click();
    await page.waitForURL((url) => url.pathname === "/account/settings", { timeout: 10000 });
    // Typing waits for the account as the server has it: its loading fills the fields again.
    const mainEmail = page.locator("input[name='main_email']");
    for (let tries = 0; (await mainEmail.inputValue()) !== "hana@example.com"; tries++) {
      check(tries < 100, "the account's e-mail address was never shown");
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await page.locator("input[name='new_email']").fill("hana.work@example.com");
    await page.locator("[data-apply='new_email']").click();
    const dialog = page.locator(".code-dialog");
    await dialog.waitFor({ timeout: 10000 });
    const mail = await standin.control("GET", "/__standin/mailbox?to=hana.work@example.com");
    check(mail.length === 1, "one code was sent to the new address");
    await dialog.locator("input[name='code']").fill(mail[0].code.toLowerCase());
    await dialog.locator("button[type='submit']").click();
    await dialog.waitFor({ state: "detached", timeout: 10000 });
    await page
      .locator("[data-contact='hana.work@example.com'] .verified", { hasText: "Added and verified email" })
      .waitFor({ timeout: 10000 });
    check(errors.length === 0, `page errors: ${errors.join("; ")}`);
    await page.close();
  } finally {
    web.stop();
  }
} finally {
  await browser.close();
  standin.stop();
}
console.log("account e2e passed");
