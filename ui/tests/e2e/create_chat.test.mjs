import { check, launchBrowser, seedStore, startStandin, startWeb, tempDir } from "./harness.mjs";

// Creating a personal chat from the form: the button waits for a participant, the contact is picked from the
// saved contacts, and the new chat replaces the form.
const standin = await startStandin();
const browser = await launchBrowser();
try {
  const user = await standin.createUser("gina", "gina@example.com");
  await standin.createUser("hugo", "hugo@example.com");
  const dataDir = tempDir("velmora-web-");
  seedStore(dataDir, {
    stored_system_are_default_settings_applied: true,
    stored_system_backend_ip: "",
    stored_account_access_token: user.access,
    stored_account_refresh_token: user.refresh,
    stored_account_username: "gina",
    stored_account_profile: { username: "gina", first_name: "Gina" },
    stored_contacts_velmora: [{ username: "hugo", name: "hugo", phones: [], emails: [] }],
  });
  const web = await startWeb({ dataDir, standinPort: standin.port });
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error));
    await page.goto(web.url + "chats/chat/create?personal=true");
    await page.locator(".create-chat input[name='chat_name']").waitFor({ timeout: 20000 });
    check(await page.locator("input[name='personal']").isChecked(), "the personal switch is not preset");
    check(!(await page.locator("input[name='p2p']").isDisabled()), "the P2P switch is not offered");
    check(!(await page.locator("input[name='p2p']").isChecked()), "the P2P switch is preset");
    check(await page.locator("button.directory-create").isDisabled(), "create is enabled without participants");

    await page.locator("input[name='chat_name']").fill("Gina and Hugo");
    await page.locator("button.directory-add").click();
    await page.locator(".directory-contacts li[data-username='hugo'] button").click();
    await page.locator(".directory-chip[data-username='hugo']").waitFor({ timeout: 10000 });
    await page.keyboard.press("Escape");
    await page.locator(".directory-picker").waitFor({ state: "detached", timeout: 10000 });

    await page.locator("button.directory-create:not([disabled])").click();
    await page.waitForURL((url) => /^\/chats\/chat\/\d+$/.test(url.pathname), { timeout: 20000 });
    check(errors.length === 0, `page errors: ${errors.join("; ")}`);
    await page.close();
  } finally {
    web.stop();
  }
} finally {
  await browser.close();
  standin.stop();
}
console.log("create chat e2e passed");
