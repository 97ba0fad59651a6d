import { Buffer } from "node:buffer";
import { check, launchBrowser, seedStore, startStandin, startWeb, tempDir } from "./harness.mjs";

// Two people, each in their own client: one makes a blog and posts a picture into it, the other follows it,
// sees the post arrive on the blog page and comments back, and the comment arrives at the author's post page.
const standin = await startStandin();
const browser = await launchBrowser();
const webs = [];
try {
  const erin = await standin.createUser("erin", "erin@example.com");
  const finn = await standin.createUser("finn", "finn@example.com");

  const open = async (user, username, path) => {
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
    await page.goto(web.url + path.replace(/^\//, ""));
    return { page, errors };
  };

  // Erin makes a blog from the blogs home.
  const a = await open(erin, "erin", "/blogs");
  await a.page.locator(".blogs-home").waitFor({ timeout: 20000 });
  await a.page.getByRole("button", { name: "Create", exact: true }).click();
  await a.page.waitForURL((url) => url.pathname === "/blogs/blog/create", { timeout: 10000 });
  await a.page.locator(".blog-form-name").fill("Erin's kitchen");
  await a.page.locator(".blog-form-description").fill("Bread, mostly");
  await a.page.locator(".blog-form-create").click();
  await a.page.waitForURL((url) => /^\/blogs\/blog\/\d+$/.test(url.pathname), { timeout: 15000 });
  const blogPath = new URL(a.page.url()).pathname;
  await a.page.locator(".blog-names h1", { hasText: "Erin's kitchen" }).waitFor({ timeout: 15000 });
  check((await a.page.locator(".blog-handle").innerText()) === "@erin'skitchen", "the handle is wrong");

  // Finn follows it and waits on its page.
  const blogId = blogPath.split("/").pop();
  const follow = await globalThis.fetch(`http://127.0.0.1:${standin.port}/api-general/blogs/v1/blog/${blogId}/follow/`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${finn.access}` },
    body: "{}",
  });
  check(follow.ok, `following: ${follow.status}`);
  const b = await open(finn, "finn", blogPath);
  await b.page.locator(".blog-names h1", { hasText: "Erin's kitchen" }).waitFor({ timeout: 20000 });
  // The live channel must be up before Erin posts, or its hint would pass unseen.
  for (let i = 0; i < 100; i++) {
    const live = await standin.control("GET", "/__standin/control/channels");
    if ((live["new-blog-posts"] ?? 0) >= 1) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }

  // Erin posts a picture with a few words.
  const png = Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
    "base64",
  );
  await a.page.locator(".blog-fab").click();
  await a.page.waitForURL((url) => url.pathname.endsWith("/post/create"), { timeout: 10000 });
  await a.page.locator(".post-form-blog", { hasText: "Erin's kitchen" }).waitFor({ timeout: 15000 });
  await a.page.locator(".post-form input[type=file]").setInputFiles({ name: "loaf.png", mimeType: "image/png", buffer: png });
  await a.page.locator(".post-form-media li", { hasText: "loaf.png" }).waitFor({ timeout: 10000 });
  // A picture pasted into the text joins the post's media the same way (named by the core); it is taken off again.
  await a.page.locator(".post-form-text textarea").focus();
  await a.page.evaluate(
    `(() => {
      const bytes = Uint8Array.from(atob("${png.toString("base64")}"), (c) => c.charCodeAt(0));
      const t = new DataTransfer();
      t.items.add(new File([bytes], "", { type: "image/png" }));
      document.querySelector(".post-form-text textarea").dispatchEvent(new ClipboardEvent("paste", { clipboardData: t, bubbles: true, cancelable: true }));
    })()`,
  );
  const pasted = a.page.locator(".post-form-media li", { hasText: "pasted.png" });
  await pasted.waitFor({ timeout: 10000 });
  await pasted.getByRole("button", { name: "Remove" }).click();
  await pasted.waitFor({ state: "detached", timeout: 10000 });
  await a.page.locator(".post-form-text textarea").fill("Today's sourdough");
  await a.page.locator(".post-form-submit:not([disabled])").click({ timeout: 10000 });
  await a.page.waitForURL((url) => url.pathname === blogPath, { timeout: 15000 });

  // Finn is told, opens the new post from the banner, and sees the picture.
  await b.page.locator(".blog-banner").click({ timeout: 15000 });
  const row = b.page.locator(".post-row", { hasText: "Today's sourdough" });
  await row.waitFor({ timeout: 15000 });
  const src = await row.locator("img.post-image").getAttribute("src");
  // The page gets the picture from the client's cache, never from the server's address.
  check(src && src.startsWith("/media/"), `the picture's address is ${src}`);
  await row.locator("img.post-image").evaluate((img) => img.decode());

  // Erin opens her post; Finn comments back from his side and it arrives at hers.
  await a.page.locator(".post-row", { hasText: "Today's sourdough" }).locator(".post-comments").click({ timeout: 15000 });
  await a.page.waitForURL((url) => url.pathname.includes("/post/"), { timeout: 10000 });
  await a.page.locator(".comments-title").waitFor({ timeout: 15000 });
  for (let i = 0; i < 100; i++) {
    const live = await standin.control("GET", "/__standin/control/channels");
    if ((live.comments ?? 0) >= 1) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await row.locator(".post-comments").click();
  await b.page.waitForURL((url) => url.pathname.includes("/post/"), { timeout: 10000 });
  const input = b.page.locator(".comment-input");
  await input.waitFor({ timeout: 15000 });
  await input.fill("Looks delicious!");
  await b.page.locator(".comment-send").click();
  await b.page.locator(".comment .comment-text", { hasText: "Looks delicious!" }).waitFor({ timeout: 15000 });
  await a.page.locator(".comment .comment-text", { hasText: "Looks delicious!" }).waitFor({ timeout: 15000 });
  check(
    (await a.page.locator(".comments-title").innerText()).includes("(1)"),
    "the comment count did not follow",
  );

  check(a.errors.length === 0 && b.errors.length === 0, `page errors: ${[...a.errors, ...b.errors].join("; ")}`);
} finally {
  for (const web of webs) web.stop();
  await browser.close();
  standin.stop();
}
console.log("blogs e2e passed");
