import { check, withClient } from "./harness.mjs";

await withClient(async (page, url, errors) => {
  const response = await page.goto(url);
  check(response.headers()["content-security-policy"]?.includes("script-src 'self'"), "no CSP on the page");
  // Without a session the start-up screen hands over to sign-in (after the first start's one restart).
  await page.waitForURL((address) => address.pathname === "/login", { timeout: 20000 });
  check(errors.length === 0, `page errors: ${errors.join("; ")}`);

  // A client route reloads into the single page rather than a 404.
  const deep = await page.goto(url + "chats/123");
  check(deep.status() === 200 && deep.headers()["content-type"] === "text/html", "deep link not served");

  // A page of any other origin must not reach the bridge.
  await page.goto("about:blank");
  const refused = await page.evaluate(async (wsUrl) => {
    return await new Promise((resolve) => {
      const socket = new WebSocket(wsUrl);
      socket.onopen = () => resolve(false);
      socket.onerror = () => resolve(true);
    });
  }, url.replace("http://", "ws://") + "bridge");
  check(refused, "bridge accepted a connection from another origin");
});
console.log("splash e2e passed");
