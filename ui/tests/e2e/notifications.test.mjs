import { check, launchBrowser, seedStore, startStandin, startWeb, tempDir } from "./harness.mjs";

// A mention from Finn shows in Erin's notification centre under "Mentions" and opens the message.
const standin = await startStandin();
const browser = await launchBrowser();
let web;
try {
  const erin = await standin.createUser("erin", "erin@example.com");
  const finn = await standin.createUser("finn", "finn@example.com");
  const call = async (user, path, body) => {
    const response = await globalThis.fetch(`http://127.0.0.1:${standin.port}/api-general${path}`, {
      method: "POST",
      headers: { "content-type": "application/json", authorization: `Bearer ${user.access}` },
      body: JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`${path}: ${response.status} ${await response.text()}`);
    return response.json();
  };
  const { chat_id: chatId } = await call(finn, "/chats/v1/chat/create/", {
    chat_name: "Trail crew",
    chat_description: "",
    participants: ["erin"],
    is_public: false,
  });
  await call(finn, `/messages/v1/message/${chatId}/create/`, { content: { text: "Lunch at noon" } });
  await call(finn, `/messages/v1/message/${chatId}/create/`, { content: { text: "Look at the trail map @erin" } });

  const dataDir = tempDir("velmora-web-");
  seedStore(dataDir, {
    stored_system_are_default_settings_applied: true,
    stored_system_backend_ip: "",
    stored_account_access_token: erin.access,
    stored_account_refresh_token: erin.refresh,
    stored_account_username: "erin",
    stored_account_profile: { username: "erin" },
  });
  web = await startWeb({ dataDir, standinPort: standin.port });
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.goto(web.url + "notifications");
  await page.waitForURL((url) => url.pathname === "/notifications", { timeout: 20000 });
  const rows = page.locator(".notification-row");
  await rows.filter({ hasText: "Lunch at noon" }).waitFor({ timeout: 15000 });
  await rows.filter({ hasText: "Look at the trail map" }).waitFor({ timeout: 15000 });

  // Only the mention is left under "Mentions", labelled as one.
  await page.locator(".notifications-filter").click();
  await page.locator(".sheet-button", { hasText: "Mentions" }).click();
  await page.locator(".notifications-filter", { hasText: "Mentions" }).waitFor({ timeout: 10000 });
  await rows.filter({ hasText: "Lunch at noon" }).waitFor({ state: "detached", timeout: 10000 });
  const mention = rows.filter({ hasText: "Look at the trail map" });
  await mention.locator(".notification-label", { hasText: "mentioned you" }).waitFor({ timeout: 10000 });
  check((await rows.count()) === 1, `rows under Mentions: ${await rows.count()}`);

  // A tap opens the message's chat, where the message is shown.
  await mention.locator(".contact-text").click();
  await page.waitForURL((url) => url.pathname === `/chats/chat/${chatId}`, { timeout: 10000 });
  await page.locator(".msg-text", { hasText: "Look at the trail map @erin" }).waitFor({ timeout: 15000 });
  check(errors.length === 0, `page errors: ${errors.join("; ")}`);
} finally {
  web?.stop();
  await browser.close();
  standin.stop();
}
console.log("notifications e2e passed");
