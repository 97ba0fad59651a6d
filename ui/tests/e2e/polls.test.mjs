import { check, launchBrowser, seedStore, startStandin, startWeb, tempDir } from "./harness.mjs";

// A poll put to a group chat: its creator builds it in the dialog and votes, another member votes from a
// second client, and the creator's bars move live.
const standin = await startStandin();
const browser = await launchBrowser();
const webs = [];
try {
  const erin = await standin.createUser("erin", "erin@example.com");
  const finn = await standin.createUser("finn", "finn@example.com");
  await standin.createUser("gus", "gus@example.com");
  const response = await globalThis.fetch(`http://127.0.0.1:${standin.port}/api-general/chats/v1/chat/create/`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${erin.access}` },
    body: JSON.stringify({ chat_name: "Trail crew", chat_description: "", participants: ["finn", "gus"], is_public: false }),
  });
  if (!response.ok) throw new Error(`creating a chat: ${response.status} ${await response.text()}`);

  const open = async (user, username) => {
    const dataDir = tempDir("velmora-web-");
    seedStore(dataDir, {
      stored_system_are_default_settings_applied: true,
      stored_system_backend_ip: "",
      stored_account_access_token: user.access,
      stored_account_refresh_token: user.refresh,
      stored_account_username: username,
      stored_account_profile: { username },
    });
    const web = await startWeb({ dataDir, standinPort: standin.port });
    webs.push(web);
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error));
    await page.goto(web.url + "chats");
    await page.locator(".chat-row .chat-name", { hasText: "Trail crew" }).click({ timeout: 20000 });
    await page.waitForURL((url) => url.pathname.startsWith("/chats/chat/"), { timeout: 10000 });
    await page.locator(".conversation-progress").waitFor({ state: "detached", timeout: 15000 });
    return { page, errors };
  };
  const a = await open(erin, "erin");
  const b = await open(finn, "finn");

  // The dialog: "Done" waits for a question and two options.
  await a.page.locator(".conversation-header button[aria-label='Actions for the chat']").click();
  await a.page.locator(".sheet-button", { hasText: "Create a poll" }).click();
  const form = a.page.locator(".poll-form");
  await form.waitFor({ timeout: 10000 });
  await form.locator(".poll-form-question").fill("Which trail?");
  const option = form.locator(".poll-form-option");
  for (const name of ["Ridge", "Valley"]) {
    await option.fill(name);
    await option.press("Enter");
    await form.locator(".poll-form-options li", { hasText: name }).waitFor({ timeout: 5000 });
  }
  await form.locator(".poll-form-done:not([disabled])").click({ timeout: 5000 });
  await form.waitFor({ state: "detached", timeout: 10000 });

  // Erin votes for the ridge; Finn sees the poll arrive and votes for the valley.
  const erinPoll = a.page.locator(".poll", { hasText: "Which trail?" });
  await erinPoll.locator(".poll-choice", { hasText: "Ridge" }).click({ timeout: 15000 });
  await erinPoll.locator(".poll-vote:not([disabled])").click({ timeout: 5000 });
  await erinPoll.locator(".poll-bar").first().waitFor({ timeout: 10000 });
  const finnPoll = b.page.locator(".poll", { hasText: "Which trail?" });
  await finnPoll.locator(".poll-choice", { hasText: "Valley" }).click({ timeout: 15000 });
  await finnPoll.locator(".poll-vote:not([disabled])").click({ timeout: 5000 });
  await finnPoll.locator(".poll-bar").first().waitFor({ timeout: 10000 });

  // Erin's bars follow without a reload: one vote each.
  await a.page.waitForFunction(
    "Array.from(document.querySelectorAll('.poll .poll-bar .poll-count')).map((n) => n.textContent).join(',') === '1,1'",
    null,
    { timeout: 15000 },
  );

  // The results sheet lists who chose what.
  await a.page.locator(".msg.own .msg-bubble", { hasText: "Which trail?" }).click({ button: "right" });
  await a.page.locator(".sheet-button", { hasText: "View poll results" }).click();
  const result = a.page.locator(".poll-result");
  await result.waitFor({ timeout: 10000 });
  await result.locator("img[alt='finn']").waitFor({ timeout: 5000 });

  check(a.errors.length === 0 && b.errors.length === 0, `page errors: ${[...a.errors, ...b.errors].join("; ")}`);
} finally {
  for (const web of webs) web.stop();
  await browser.close();
  standin.stop();
}
console.log("polls e2e passed");
