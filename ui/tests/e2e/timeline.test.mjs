import { check, launchBrowser, seedStore, startStandin, startWeb, tempDir } from "./harness.mjs";

// The home timeline in a browser: a post tagged with a tag the user follows shows as a timeline item with its
// header, tag and bookmark; the bookmark toggles, the item menu offers the post's entries, and "Jump to the
// post" opens it.
const standin = await startStandin();
const browser = await launchBrowser();
let web;
try {
  const gwen = await standin.createUser("gwen", "gwen@example.com");
  const api = async (method, path, body) => {
    const response = await globalThis.fetch(`http://127.0.0.1:${standin.port}/api-general${path}`, {
      method,
      headers: { "content-type": "application/json", authorization: `Bearer ${gwen.access}` },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    check(response.ok, `${method} ${path}: ${response.status}`);
    return response.json();
  };
  const blog = await api("POST", "/blogs/v1/blog/create/", { blog_name: "Gwen's garden", blog_description: "Green things" });
  const post = await api("POST", `/posts/v1/${blog.blog_id}/post/create/`, {
    content: { text: "The first tulips", media: [] },
  });
  await api("GET", `/posts/v1/post/${post.post_id}/tag/garden/add/`);
  await api("GET", "/tags/v1/tag/garden/add/");
  // Gwen has seen the auto-subscription settings: the account says so, and the client follows it.
  await api("PATCH", "/account/v1/info/edit/", { presubscribe_shown: true });

  const dataDir = tempDir("velmora-web-");
  seedStore(dataDir, {
    stored_system_are_default_settings_applied: true,
    stored_system_backend_ip: "",
    stored_account_access_token: gwen.access,
    stored_account_refresh_token: gwen.refresh,
    stored_account_username: "gwen",
    stored_account_do_not_show_autosubscribe_modal: true,
    stored_account_profile: { username: "gwen" },
  });
  web = await startWeb({ dataDir, standinPort: standin.port });
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.goto(web.url + "timeline");

  const item = page.locator(".timeline-item", { hasText: "The first tulips" });
  await item.waitFor({ timeout: 20000 });
  check((await item.locator(".timeline-source").innerText()).includes("Gwen's garden"), "the blog is not named");
  check((await item.locator(".tag").first().innerText()) === "#garden", "the tag is missing");

  // The bookmark toggles on the item itself.
  await item.locator(".post-bookmark").click();
  await item.locator(".post-bookmark[aria-pressed=true]").waitFor({ timeout: 10000 });

  // The item menu offers the post's entries, and the bookmark entry follows the toggle.
  await item.locator(".timeline-item-menu").click();
  const menu = page.locator(".sheet [role=menu]");
  await menu.waitFor({ timeout: 10000 });
  check((await menu.innerText()).includes("Remove from bookmarks"), "the bookmark entry is wrong");
  await menu.locator(".sheet-button", { hasText: "Jump to the post" }).click();
  await page.waitForURL((url) => url.pathname === `/blogs/blog/${blog.blog_id}/post/${post.post_id}`, { timeout: 10000 });

  check(errors.length === 0, `page errors: ${errors.join("; ")}`);
} finally {
  web?.stop();
  await browser.close();
  standin.stop();
}
