import { check, launchBrowser, seedStore, startStandin, startWeb, tempDir } from "./harness.mjs";

// The chat list of a signed-in user: her chats arrive in their tabs, and the tab she picks is kept.
const standin = await startStandin();
const browser = await launchBrowser();
try {
  const user = await standin.createUser("erin", "erin@example.com");
  const finn = await standin.createUser("finn", "finn@example.com");
  const post = async (path, body, by = user) => {
    const response = await globalThis.fetch(`http://127.0.0.1:${standin.port}/api-general${path}`, {
      method: "POST",
      headers: { "content-type": "application/json", authorization: `Bearer ${by.access}` },
      body: JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`${path}: ${response.status} ${await response.text()}`);
    return response.json();
  };
  const create = (chat, by = user) => post("/chats/v1/chat/create/", chat, by);
  await create({ chat_name: "Garden club", chat_description: "Seeds and soil", participants: [], is_public: true });
  await create({ chat_name: "Book club", chat_description: "Novels", participants: [], is_public: true });
  await create({ chat_name: "Erin and Finn", chat_description: "", participants: ["finn"], is_public: false });
  // Finn invites Erin to a chat of his: her list says so, with its two buttons in her language.
  await standin.createUser("gail", "gail@example.com");
  const party = await create({ chat_name: "Finn's party", chat_description: "", participants: ["gail"], is_public: false }, finn);
  await post(`/invites/v1/chat/${party.chat_id}/send/batch/`, { participants: ["erin"] }, finn);

  const dataDir = tempDir("velmora-web-");
  seedStore(dataDir, {
    stored_system_are_default_settings_applied: true,
    stored_system_backend_ip: "",
    stored_account_access_token: user.access,
    stored_account_refresh_token: user.refresh,
    stored_account_username: "erin",
    stored_account_profile: { username: "erin" },
  });
  const web = await startWeb({ dataDir, standinPort: standin.port });
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error));
    await page.goto(web.url + "chats");
    await page.waitForURL((url) => url.pathname === "/chats", { timeout: 20000 });
    await page.locator(".chat-row .chat-name", { hasText: "Erin and Finn" }).waitFor({ timeout: 15000 });
    const notice = page.locator(".chats-invitations");
    await notice.waitFor({ timeout: 15000 });
    const buttons = await notice.locator("button").allInnerTexts();
    check(buttons.join("|") === "Ignore|View", `invitation buttons: ${buttons.join("|")}`);
    await notice.locator("button", { hasText: "Ignore" }).click();
    await notice.waitFor({ state: "detached", timeout: 5000 });

    await page.locator(".chats-tab[data-tab='public']").click();
    await page.locator(".chat-row .chat-name", { hasText: "Garden club" }).waitFor({ timeout: 10000 });
    check(
      (await page.locator(".chat-row .chat-name", { hasText: "Erin and Finn" }).count()) === 0,
      "a private chat shows in the public tab",
    );

    // Reopened, the list comes back on the tab last chosen.
    await page.locator("nav.bottom-menu").getByText("Events", { exact: true }).click();
    await page.waitForURL((url) => url.pathname === "/events", { timeout: 10000 });
    await page.locator("nav.bottom-menu").getByText("Chats", { exact: true }).click();
    await page.waitForURL((url) => url.pathname === "/chats", { timeout: 10000 });
    await page.locator(".chats-tab.selected[data-tab='public']").waitFor({ timeout: 15000 });
    await page.locator(".chat-row .chat-name", { hasText: "Book club" }).waitFor({ timeout: 10000 });

    // Ctrl+Tab opens the tab's first chat and moves on through the list, going round; Ctrl+Page Up and
    // Ctrl+Shift+Tab go back.
    const chatPath = async () => {
      await page.waitForURL((url) => /^\/chats\/chat\/[^/]+$/.test(url.pathname), { timeout: 10000 });
      await page.locator(".conversation-title").waitFor({ timeout: 15000 });
      return new URL(page.url()).pathname;
    };
    const moved = async (from) => {
      await page.waitForURL((url) => url.pathname !== from, { timeout: 10000 });
      return chatPath();
    };
    await page.keyboard.press("Control+Tab");
    const first = await chatPath();
    await page.keyboard.press("Control+PageDown");
    const second = await moved(first);
    await page.keyboard.press("Control+PageUp");
    check((await moved(second)) === first, "Ctrl+Page Up did not go back to the first chat");
    await page.keyboard.press("Control+Shift+Tab");
    check((await moved(first)) === second, "Ctrl+Shift+Tab did not go round to the last chat");
    check(errors.length === 0, `page errors: ${errors.join("; ")}`);
    await page.close();
  } finally {
    web.stop();
  }
} finally {
  await browser.close();
  standin.stop();
}
console.log("chats e2e passed");
