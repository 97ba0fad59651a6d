// Signing out ends the server session, wipes everything the client kept, and the next start is a new
// installation that asks for sign-in.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { check, launchBrowser, seedStore, startStandin, startWeb, tempDir } from "./harness.mjs";

const installationId = (dataDir) => {
  const file = join(dataDir, "plain_settings.json");
  return existsSync(file) ? JSON.parse(readFileSync(file, "utf8")).installation_id : undefined;
};

const standin = await startStandin();
const browser = await launchBrowser();
try {
  const user = await standin.createUser("hal", "hal@example.com");
  const dataDir = tempDir("velmora-web-");
  seedStore(dataDir, {
    stored_system_are_default_settings_applied: true,
    stored_account_access_token: user.access,
    stored_account_refresh_token: user.refresh,
    stored_account_username: "hal",
    stored_account_profile: { username: "hal" },
  });
  const before = installationId(dataDir);
  check(typeof before === "string", "the seeded store has no installation id");
  const web = await startWeb({ dataDir, standinPort: standin.port });
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error));
    await page.goto(web.url + "timeline");
    await page.waitForURL((url) => url.pathname === "/timeline", { timeout: 20000 });
    await page.goto(web.url + "logout");
    await page.getByText("Are you sure?").waitFor({ timeout: 10000 });
    await page.getByRole("button", { name: "Yes, log me out" }).click();
    await page.getByText("The session was terminated").waitFor({ timeout: 20000 });
    check(new URL(page.url()).pathname === "/out", `after sign-out the page shows ${page.url()}`);

    // Back never returns to a signed-in screen.
    await page.goBack().catch(() => {});
    await page.getByText("The session was terminated").waitFor({ timeout: 10000 });

    await page.getByRole("button", { name: "Log in" }).click();
    await page.waitForURL((url) => url.pathname === "/login", { timeout: 20000 });
    const after = installationId(dataDir);
    check(after !== undefined && after !== before, "the next start kept the old installation id");
    check(errors.length === 0, `page errors: ${errors.join("; ")}`);

    // The server ended the session too.
    const answer = await globalThis.fetch(`http://127.0.0.1:${standin.port}/api-general/account/v1/info/`, {
      headers: { authorization: `Bearer ${user.access}` },
    });
    check(answer.status === 401, `the old token still opens the account (${answer.status})`);
    await page.close();
  } finally {
    web.stop();
  }
} finally {
  await browser.close();
  standin.stop();
}
console.log("logout e2e passed");
