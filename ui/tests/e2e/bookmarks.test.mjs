import { check, launchBrowser, seedStore, startStandin, startWeb, tempDir } from "./harness.mjs";

// A reader's bookmarks: two bookmarked posts show newest first; one is removed from its row menu and the
// other stays; "Clear all bookmarks" from the screen menu empties the list.
const standin = await startStandin();
const browser = await launchBrowser();
let web;
try {
  const erin = await standin.createUser("erin", "erin@example.com");
  const rest = async (method, path, body) => {
    const answer = await globalThis.fetch(`http://127.0.0.1:${standin.port}/api-general${path}`, {
      method,
      headers: { "content-type": "application/json", authorization: `Bearer ${erin.access}` },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    check(answer.ok, `${method} ${path}: ${answer.status}`);
    return answer.json();
  };
  const blog = await rest("POST", "/blogs/v1/blog/create/", { blog_name: "Kitchen", blog_description: "Bread" });
  const posts = [];
  for (const text of ["Rye loaf", "Spelt rolls"]) {
    const post = await rest("POST", `/posts/v1/${blog.blog_id}/post/create/`, { content: { text, media: [] } });
    await rest("POST", `/bookmarks/v1/post/${blog.blog_id}/${post.post_id}/add/`, {});
    posts.push(post);
    // Bookmarked a minute apart.
    await standin.control("POST", "/__standin/control/clock", { advance_seconds: 60 });
  }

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
  await page.goto(web.url + "account/bookmarks");

  const rows = page.locator(".bookmark-row");
  await rows.nth(1).waitFor({ timeout: 20000 });
  check((await rows.count()) === 2, `expected two bookmarks, saw ${await rows.count()}`);
  check((await rows.nth(0).innerText()).includes("Spelt rolls"), "the newest bookmark is not first");
  check((await rows.nth(1).innerText()).includes("Rye loaf"), "the older bookmark is not second");
  check((await rows.nth(0).innerText()).includes("Kitchen"), "the blog is not named");

  await rows.nth(0).locator(".bookmark-menu").click();
  await page.locator(".sheet-button", { hasText: "Remove from bookmarks" }).click();
  await page.locator(".bookmark-row", { hasText: "Spelt rolls" }).waitFor({ state: "detached", timeout: 15000 });
  check((await rows.count()) === 1, "removing one bookmark took another with it");

  await page.locator(".blog-screen-menu").click();
  await page.locator(".sheet-button", { hasText: "Clear all bookmarks" }).click();
  await rows.first().waitFor({ state: "detached", timeout: 15000 });
  const left = await rest("GET", "/bookmarks/v1/all/");
  check(Array.isArray(left) && left.length === 0, "the server still holds bookmarks");
  check(errors.length === 0, `page errors: ${errors.join("; ")}`);
} finally {
  web?.stop();
  await browser.close();
  standin.stop();
}
console.log("bookmarks e2e passed");
