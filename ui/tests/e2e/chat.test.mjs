import { Buffer } from "node:buffer";
import { check, launchBrowser, seedStore, startStandin, startWeb, tempDir } from "./harness.mjs";

// Two people in one chat, each in their own client: a message sent by one arrives live at the other, and
// its edit and deletion follow.
const standin = await startStandin();
const browser = await launchBrowser();
const webs = [];
try {
  const erin = await standin.createUser("erin", "erin@example.com");
  const finn = await standin.createUser("finn", "finn@example.com");
  const response = await globalThis.fetch(`http://127.0.0.1:${standin.port}/api-general/chats/v1/chat/create/`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${erin.access}` },
    body: JSON.stringify({ chat_name: "Erin and Finn", chat_description: "", participants: ["finn"], is_public: false }),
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
    await page.locator(".chat-row .chat-name", { hasText: "Erin and Finn" }).click({ timeout: 20000 });
    await page.waitForURL((url) => url.pathname.startsWith("/chats/chat/"), { timeout: 10000 });
    await page.locator(".conversation-title", { hasText: "Erin and Finn" }).waitFor({ timeout: 15000 });
    await page.locator(".conversation-progress").waitFor({ state: "detached", timeout: 15000 });
    return { page, errors };
  };
  const a = await open(erin, "erin");
  const b = await open(finn, "finn");

  // Enter sends; Shift+Enter would not.
  const input = a.page.locator(".composer-input");
  await input.click();
  await input.pressSequentially("Hello Finn, see www.example.org");
  await input.press("Enter");
  await a.page.locator(".msg.own .msg-text", { hasText: "Hello Finn" }).waitFor({ timeout: 10000 });
  const arrived = b.page.locator(".msg:not(.own) .msg-text", { hasText: "Hello Finn" });
  await arrived.waitFor({ timeout: 10000 });
  check(
    (await b.page.locator(".msg-text a[href='http://www.example.org']").count()) === 1,
    "the address did not become a link",
  );
  check((await input.innerText()).trim() === "", "the composer was not cleared");

  // Finn reacts from the catalogue; the reaction shows on both sides.
  await arrived.click({ button: "right" });
  await b.page.locator(".sheet-button", { hasText: "Manage reactions" }).click();
  await b.page.locator(".reaction-pick", { hasText: "👍" }).click();
  await b.page.locator(".msg-reaction.mine", { hasText: "👍" }).waitFor({ timeout: 10000 });
  await a.page.locator(".msg-reaction", { hasText: "👍 1" }).waitFor({ timeout: 10000 });

  // Edit through the message menu.
  await a.page.locator(".msg.own .msg-bubble", { hasText: "Hello Finn" }).click({ button: "right" });
  await a.page.locator(".sheet-button", { hasText: "Edit message" }).click();
  await a.page.locator(".composer-mode", { hasText: "Message editing mode" }).waitFor({ timeout: 5000 });
  await input.click();
  await a.page.keyboard.press("Control+A");
  await input.pressSequentially("Hello again");
  await input.press("Enter");
  await b.page.locator(".msg-text", { hasText: "Hello again" }).waitFor({ timeout: 10000 });
  await b.page.locator(".msg-edited", { hasText: "Edited" }).waitFor({ timeout: 10000 });

  // Delete after the confirmation.
  await a.page.locator(".msg.own .msg-bubble", { hasText: "Hello again" }).click({ button: "right" });
  await a.page.locator(".sheet-button", { hasText: "Delete message" }).click();
  await a.page.locator(".alert button", { hasText: "Confirm" }).click();
  await a.page.locator(".msg.deleted", { hasText: "Deleted message" }).waitFor({ timeout: 10000 });
  await b.page.locator(".msg.deleted", { hasText: "Deleted message" }).waitFor({ timeout: 10000 });

  // A picture goes up after its message and shows at the other end once uploaded.
  const png = Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
    "base64",
  );
  await a.page.locator(".composer-attach").click();
  await a.page.locator("input[type=file][multiple]").setInputFiles({ name: "dot.png", mimeType: "image/png", buffer: png });
  await a.page.locator(".composer-attachments li", { hasText: "dot.png" }).waitFor({ timeout: 10000 });
  await input.click();
  await input.press("Enter");
  await b.page.locator(".msg-media img.msg-image").waitFor({ timeout: 15000 });
  const src = await b.page.locator(".msg-media img.msg-image").getAttribute("src");
  // Through the client's picture cache: the page never fetches the store's address itself.
  check(src && src.startsWith("/media/"), `the picture's address is ${src}`);
  await b.page.waitForFunction(
    "(() => { const img = document.querySelector('.msg-media img.msg-image'); return !!img && img.complete && img.naturalWidth === 1; })()",
    null,
    { timeout: 15000 },
  );

  // A file dropped from the file manager on the composer takes the attachment menu's way and arrives.
  const composer = a.page.locator(".composer");
  const dropped = await a.page.evaluateHandle(
    '(() => { const t = new DataTransfer(); t.items.add(new File(["meeting at noon"], "notes.txt", { type: "text/plain" })); return t; })()',
  );
  await composer.dispatchEvent("dragover", { dataTransfer: dropped });
  await a.page.locator(".composer.drop-over").waitFor({ timeout: 5000 });
  await composer.dispatchEvent("drop", { dataTransfer: dropped });
  await a.page.locator(".composer-attachments li", { hasText: "notes.txt" }).waitFor({ timeout: 10000 });
  await input.click();
  await input.press("Enter");
  await b.page.locator(".msg-media a.msg-file").waitFor({ timeout: 15000 });

  // A picture pasted from the clipboard (no name of its own) is named by the core and arrives as a picture.
  await input.click();
  await a.page.evaluate(
    `(() => {
      const bytes = Uint8Array.from(atob("${png.toString("base64")}"), (c) => c.charCodeAt(0));
      const t = new DataTransfer();
      t.items.add(new File([bytes], "", { type: "image/png" }));
      document.querySelector(".composer-input").dispatchEvent(new ClipboardEvent("paste", { clipboardData: t, bubbles: true, cancelable: true }));
    })()`,
  );
  await a.page.locator(".composer-attachments li", { hasText: "pasted.png" }).waitFor({ timeout: 10000 });
  check((await input.innerHTML()).indexOf("<img") < 0, "the pasted picture went into the text");
  await input.press("Enter");
  await b.page.locator(".msg-media img.msg-image").nth(1).waitFor({ timeout: 15000 });
  check(
    (await b.page.locator(".msg-media img.msg-image").last().getAttribute("draggable")) === "true",
    "a received picture cannot be dragged out",
  );

  // An abusive text is refused: the reason shows, the send button turns off, Enter sends nothing; editing
  // the text brings the button back.
  await input.click();
  await input.pressSequentially("you are a fucking idiot");
  await a.page.locator(".composer-blocked", { hasText: "This message looks abusive and cannot be sent" }).waitFor({ timeout: 10000 });
  check(await a.page.locator(".composer-send").isDisabled(), "the send button stayed on for an abusive text");
  await input.press("Enter");
  await a.page.keyboard.press("Control+A");
  await input.pressSequentially("you are great");
  await a.page.locator(".composer-send:not([disabled])").waitFor({ timeout: 10000 });
  check((await a.page.locator(".composer-blocked").count()) === 0, "the refusal stayed after the edit");
  check((await a.page.locator(".msg-text", { hasText: "fucking" }).count()) === 0, "the abusive text went out");

  // The picture message forwarded through the dialog arrives as a forward naming its chat.
  await a.page.locator(".msg.own .msg-bubble:has(img.msg-image)").first().click({ button: "right" });
  await a.page.locator(".sheet-button", { hasText: "Forward message" }).click();
  await a.page.locator(".forward-targets button", { hasText: "Erin and Finn" }).click();
  await a.page.locator(".forward-targets").waitFor({ state: "detached", timeout: 10000 });
  await b.page.locator(".msg-forward", { hasText: "Erin and Finn" }).waitFor({ timeout: 10000 });

  check(a.errors.length === 0 && b.errors.length === 0, `page errors: ${[...a.errors, ...b.errors].join("; ")}`);
} finally {
  for (const web of webs) web.stop();
  await browser.close();
  standin.stop();
}
console.log("chat e2e passed");
