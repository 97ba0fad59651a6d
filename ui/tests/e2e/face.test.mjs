import { accessibilityViolations, check, launchBrowser, seedStore, startStandin, startWeb, tempDir } from "./harness.mjs";

// How the client looks: a chat without a picture and one whose picture fails show initials on a colour,
// never a broken image; the person's own messages sit on their own side in their own colour; a wide window
// keeps the chat list beside the conversation, and a message sent from the conversation there arrives.
const standin = await startStandin();
const browser = await launchBrowser();
let web;
try {
  const erin = await standin.createUser("erin", "erin@example.com");
  const finn = await standin.createUser("finn", "finn@example.com");
  const call = async (user, path, body) => {
    const response = await globalThis.fetch(`http://127.0.0.1:${standin.port}/api-general${path}`, {
      method: body === undefined ? "GET" : "POST",
      headers: { "content-type": "application/json", authorization: `Bearer ${user.access}` },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`${path}: ${response.status} ${await response.text()}`);
    return response.json();
  };
  const create = (name, avatar) =>
    call(erin, "/chats/v1/chat/create/", {
      chat_name: name,
      chat_description: "",
      chat_avatar: avatar,
      participants: ["finn"],
      is_public: false,
    });
  const plain = (await create("Erin and Finn", "")).chat_id;
  const broken = (await create("Broken picture", `http://127.0.0.1:${standin.port}/media/picture.png`)).chat_id;
  await call(finn, `/messages/v1/message/${plain}/create/`, { content: { text: "Hi Erin" } });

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
  const page = await browser.newPage({ viewport: { width: 720, height: 800 } });
  // Every picture fails to load, as on a machine whose picture server is down.
  await page.route("**/media/**", (route) => route.fulfill({ status: 404, body: "" }));
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.goto(web.url + "chats");

  // Initials instead of pictures: the chat without one at once, the one whose picture fails after the error.
  const initials = (chat) => page.locator(`.chat-row[data-chat="${chat}"] .avatar-initials`);
  await initials(plain).waitFor({ timeout: 20000 });
  const shown = (locator) => locator.getAttribute("data-initials");
  check((await shown(initials(plain))) === "EA", `initials of "Erin and Finn": ${await shown(initials(plain))}`);
  await initials(broken).waitFor({ timeout: 15000 });
  check((await shown(initials(broken))) === "BP", "the failed picture did not give way to initials");
  const colour = await initials(broken).evaluate((node) => globalThis.getComputedStyle(node).backgroundColor);
  check(colour !== "rgba(0, 0, 0, 0)" && colour !== "transparent", "the initials have no colour of their own");
  check((await page.locator(`.chat-row[data-chat="${broken}"] img`).count()) === 0, "a broken image is still shown");

  // A narrow window shows one screen: the conversation replaces the list.
  await page.locator(".chat-row .chat-name", { hasText: "Erin and Finn" }).click();
  await page.waitForURL((url) => url.pathname === `/chats/chat/${plain}`, { timeout: 10000 });
  await page.locator(".conversation-progress").waitFor({ state: "detached", timeout: 15000 });
  check((await page.locator(".shell-pane").count()) === 0, "a narrow window shows the chat list beside the chat");
  check((await shown(page.locator(".conversation-title .avatar-initials"))) === "EA", "the header has no initials");

  // Own messages on the right in the accent colour, the others' on the left.
  const input = page.locator(".composer-input");
  await input.click();
  await input.pressSequentially("Hello Finn");
  await input.press("Enter");
  const own = page.locator(".msg.own", { hasText: "Hello Finn" });
  await own.waitFor({ timeout: 10000 });
  const other = page.locator(".msg:not(.own)", { hasText: "Hi Erin" });
  await other.waitFor({ timeout: 10000 });
  const scroller = await page.locator(".conversation-scroll").boundingBox();
  const ownBox = await own.locator(".msg-bubble").boundingBox();
  const otherBox = await other.locator(".msg-bubble").boundingBox();
  check(scroller.x + scroller.width - (ownBox.x + ownBox.width) < 40, "the own message is not on the right");
  check(otherBox.x - scroller.x < 40, "the other person's message is not on the left");
  const background = (locator) => locator.locator(".msg-bubble").evaluate((node) => globalThis.getComputedStyle(node).backgroundColor);
  check((await background(own)) !== (await background(other)), "own and other messages share one colour");

  // A wide window keeps the chat list beside the conversation, in a labelled region, with one main landmark.
  await page.setViewportSize({ width: 1280, height: 800 });
  const pane = page.getByRole("navigation", { name: "Chats" });
  await pane.locator(".chat-row .chat-name", { hasText: "Broken picture" }).waitFor({ timeout: 15000 });
  check((await page.locator("main").count()) === 1, "more than one main landmark");
  check((await page.locator("main .conversation-title", { hasText: "Erin and Finn" }).count()) === 1, "the conversation left");
  const found = await accessibilityViolations(page);
  check(found.length === 0, `accessibility violations beside the chat list:\n${found.join("\n")}`);

  // Choosing another chat in the list opens it on the right while the list stays; a message sent there arrives.
  await pane.locator(".chat-row .chat-name", { hasText: "Broken picture" }).click();
  await page.waitForURL((url) => url.pathname === `/chats/chat/${broken}`, { timeout: 10000 });
  await page.locator("main .conversation-title", { hasText: "Broken picture" }).waitFor({ timeout: 10000 });
  await page.locator(".conversation-progress").waitFor({ state: "detached", timeout: 15000 });
  check(await pane.isVisible(), "the chat list went away when another chat opened");
  await pane.locator(`.chat-row[data-chat="${broken}"][aria-current="true"]`).waitFor({ timeout: 5000 });
  await input.click();
  await input.pressSequentially("Sent from the wide window");
  await input.press("Enter");
  await page.locator("main .msg.own", { hasText: "Sent from the wide window" }).waitFor({ timeout: 10000 });
  for (let i = 0; ; i += 1) {
    const list = await call(finn, `/messages/v1/${broken}/all/`).catch(() => null);
    const texts = JSON.stringify(list ?? "");
    if (texts.includes("Sent from the wide window")) break;
    check(i < 50, "the message sent from the wide window did not reach the server");
    await page.waitForTimeout(200);
  }
  // The list follows: the chat's last message shows in its row.
  await pane.locator(`.chat-row[data-chat="${broken}"] .chat-preview`, { hasText: "Sent from the wide window" }).waitFor({ timeout: 20000 });

  // Narrowing the window again shows one screen.
  await page.setViewportSize({ width: 720, height: 800 });
  await pane.waitFor({ state: "detached", timeout: 5000 });
  check(errors.length === 0, `page errors: ${errors.join("; ")}`);
  await page.close();
} finally {
  await browser.close();
  web?.stop();
  standin.stop();
}
