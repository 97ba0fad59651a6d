/* global document, window */
import { check, launchBrowser, seedStore, startStandin, startWeb, tempDir } from "./harness.mjs";

const standin = await startStandin();
const browser = await launchBrowser();
try {
  // First start on an empty store: the defaults are written, the client restarts once and asks for sign-in.
  {
    const web = await startWeb({ standinPort: standin.port });
    try {
      const page = await browser.newPage();
      const errors = [];
      page.on("pageerror", (error) => errors.push(error));
      await page.goto(web.url);
      await page.waitForURL((url) => url.pathname === "/login", { timeout: 20000 });
      await page.getByText("Login", { exact: true }).waitFor({ timeout: 10000 });
      check(errors.length === 0, `page errors: ${errors.join("; ")}`);
      await page.close();
    } finally {
      web.stop();
    }
  }

  // A signed-in start: the section screen carries the bottom menu, and the stand-in's counters reach it.
  {
    const user = await standin.createUser("erin", "erin@example.com");
    // Erin has seen the auto-subscription settings of the home timeline already.
    const seen = await globalThis.fetch(`http://127.0.0.1:${standin.port}/api-general/account/v1/info/edit/`, {
      method: "PATCH",
      headers: { "content-type": "application/json", authorization: `Bearer ${user.access}` },
      body: JSON.stringify({ presubscribe_shown: true }),
    });
    check(seen.ok, `PATCH /account/v1/info/edit/: ${seen.status}`);
    await standin.control("POST", "/__standin/control/notifications", {
      username: "erin",
      record: { chat_invite: { invite_id: 1, chat_id: 5, is_public: true, chat_avatar: "", sender: "ann" } },
    });
    const dataDir = tempDir("velmora-web-");
    seedStore(dataDir, {
      stored_system_are_default_settings_applied: true,
      stored_system_backend_ip: "",
      stored_account_access_token: user.access,
      stored_account_refresh_token: user.refresh,
      stored_account_username: "erin",
      stored_account_profile: { username: "erin" },
      stored_settings_restoreApplicationState: true,
    });
    const web = await startWeb({ dataDir, standinPort: standin.port });
    try {
      const page = await browser.newPage();
      await page.goto(web.url);
      await page.waitForURL((url) => url.pathname === "/timeline", { timeout: 20000 });
      const menu = page.locator("nav.bottom-menu");
      await menu.waitFor({ timeout: 10000 });
      for (const label of ["Menu", "Timeline", "Events", "Chats", "Blogs", "Calls"]) {
        await menu.getByText(label, { exact: true }).waitFor({ timeout: 5000 });
      }
      // One unread notification: the "Menu" item carries its mark.
      await menu.locator(".mark").waitFor({ timeout: 15000 });

      // The side menu opens from "Menu", shows the user and the notifications counter, and navigates.
      await menu.getByText("Menu", { exact: true }).click();
      const side = page.locator("nav.side-menu");
      await side.getByText("@erin").waitFor({ timeout: 10000 });
      check((await side.locator(".badge").innerText()) === "1", "notifications counter missing in the side menu");
      await side.getByText("Settings", { exact: true }).click();
      await page.waitForURL((url) => url.pathname === "/settings", { timeout: 10000 });
      // The menu closes with the move; its state arrives just after the new address.
      await page
        .locator("nav.side-menu")
        .waitFor({ state: "detached", timeout: 5000 })
        .catch(() => check(false, "side menu stayed open"));

      // A deep link opens its screen; the bottom menu replaces it with another section.
      await page.goto(web.url + "chats");
      await page.waitForURL((url) => url.pathname === "/chats", { timeout: 10000 });
      await page.locator("nav.bottom-menu").getByText("Events", { exact: true }).click();
      await page.waitForURL((url) => url.pathname === "/events", { timeout: 10000 });

      // Keyboard shortcuts move as the menus do: settings, chat search, a new chat, back, and refresh (the
      // screen starts anew, the page does not reload).
      const at = (path) => page.waitForURL((url) => url.pathname === path, { timeout: 10000 });
      await page.keyboard.press("Control+Comma");
      await at("/settings");
      await page.keyboard.press("Control+k");
      await at("/chats/search");
      await page.keyboard.press("Control+n");
      await at("/chats/chat/create");
      await page.keyboard.press("Alt+ArrowLeft");
      await at("/chats/search");
      await page.evaluate(() => (window.__samePage = true));
      await page.keyboard.press("F5");
      await at("/chats/search");
      check(await page.evaluate(() => window.__samePage === true), "F5 reloaded the whole page");
      // Ctrl+? lists them in a dialog that has the focus and closes with Escape.
      await page.keyboard.press("Control+Shift+Slash");
      const list = page.getByRole("dialog", { name: "Keyboard shortcuts" });
      await list.getByText("Search chats", { exact: true }).waitFor({ timeout: 5000 });
      check(
        await list.evaluate((dialog) => dialog.contains(document.activeElement)),
        "the shortcuts dialog does not have the focus",
      );
      await page.keyboard.press("Escape");
      await list.waitFor({ state: "detached", timeout: 5000 });
      await page.close();
    } finally {
      web.stop();
    }
  }
} finally {
  await browser.close();
  standin.stop();
}
console.log("shell e2e passed");
