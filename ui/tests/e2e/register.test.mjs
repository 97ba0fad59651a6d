// Functions given to page.evaluate and waitForFunction run in the page.
/* global document, HTMLImageElement, HTMLVideoElement, fetch */
import { check, launchBrowser, startStandin, startWeb } from "./harness.mjs";

const api = (path) => `/api-general${path}`;

const standin = await startStandin();
const web = await startWeb({ standinPort: standin.port });
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  const at = (path, timeout = 15000) => page.waitForURL((url) => url.pathname === path, { timeout });

  // The first start writes the defaults and lands on sign-in; registration is a deep link away.
  await page.goto(web.url);
  await at("/login", 20000);
  await page.goto(web.url + "register");
  await at("/register");

  const username = page.locator("input[name=username]");
  await username.fill("Zoe Kim");
  await page.waitForFunction(() => document.querySelector("input[name=username]")?.value === "@zoe_kim");
  await page.locator("input[name=contact]").fill("zoe@example.com");
  await page.getByRole("button", { name: "Send code", exact: true }).click();
  await page.locator("input[name=code]").waitFor({ timeout: 10000 });
  // The resend button counts down in seconds.
  await page.getByRole("button", { name: /^Resend code \(\d+s\)$/ }).waitFor({ timeout: 5000 });
  const mail = await standin.control("GET", "/__standin/mailbox?to=zoe@example.com");
  check(mail.length === 1, `expected one code, got ${JSON.stringify(mail)}`);
  await page.locator("input[name=code]").fill(mail[0].code.toLowerCase());
  await page.getByRole("button", { name: "Register", exact: true }).click();

  // The client restarts on the tour once the account is ready (a key pair is generated on the way).
  await at("/onboarding/welcome", 90000);
  await page.getByText("Hi there!", { exact: true }).waitFor({ timeout: 10000 });
  await page.waitForFunction(() => {
    const img = document.querySelector("img.onboarding-picture");
    return img instanceof HTMLImageElement && img.complete && img.naturalWidth > 0;
  });
  await page.getByRole("button", { name: "Play video presentation" }).click();
  await page.locator(".onboarding-presentation video").waitFor({ timeout: 5000 });
  await page.getByRole("button", { name: "Close", exact: true }).click();
  await page.getByRole("button", { name: "Start onboarding" }).click();

  const tour = [
    ["/onboarding/did", "Digital ID"],
    ["/onboarding/notifications", "Notifications"],
    ["/onboarding/tags", "Tags"],
    ["/onboarding/events", "Events"],
    ["/onboarding/chats", "Chats"],
    ["/onboarding/blogs", "Blogs"],
  ];
  for (const [path, title] of tour) {
    await at(path);
    await page.getByRole("heading", { name: title, exact: true }).waitFor({ timeout: 10000 });
    // Each feature page loops a silent clip the client serves itself.
    await page.waitForFunction(
      () => {
        const video = document.querySelector("video.onboarding-picture");
        return video instanceof HTMLVideoElement && video.loop && video.muted && video.readyState >= 2;
      },
      undefined,
      { timeout: 10000 },
    );
    await page.getByRole("button", { name: "Next", exact: true }).click();
  }
  await at("/onboarding/congratulations");
  const type = await page.evaluate(async () => (await fetch("/images/onboarding/tags.webm")).headers.get("content-type"));
  check(type === "video/webm", `clips are served as ${type}`);

  // Going back never returns into the tour: every page replaced the one before it.
  await page.goBack();
  check(!new URL(page.url()).pathname.startsWith("/onboarding"), `back went to ${page.url()}`);

  await page.goto(web.url + "onboarding/congratulations");
  await at("/onboarding/congratulations");
  await page.getByRole("button", { name: "Go to app" }).click();
  await at("/timeline");
  const requests = await standin.control("GET", "/__standin/control/requests");
  check(
    requests.some(
      (r) => r.method === "PATCH" && r.path === api("/account/v1/info/edit/") && JSON.parse(r.body).showed_onboarding,
    ),
    "the server was not told the tour was shown",
  );

  // Another device of the same account, for the session list.
  const post = async (path, body) => {
    const response = await globalThis.fetch(`http://127.0.0.1:${standin.port}${api(path)}`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify(body),
    });
    return response.json();
  };
  const { verify_id } = await post("/auth/v1/login-email/", { data: "zoe@example.com" });
  const codes = await standin.control("GET", "/__standin/mailbox?to=zoe@example.com");
  await post("/auth/v1/login-email/confirm/", {
    verify_id,
    verify_token: codes[codes.length - 1].code,
    session_name: "Phone",
    device_id: "phone",
    is_safe_login: false,
  });

  await page.goto(web.url + "account/session-management");
  await at("/account/session-management");
  await page.getByRole("heading", { name: "Session management" }).waitFor({ timeout: 10000 });
  await page.getByText("Current session", { exact: true }).waitFor({ timeout: 10000 });
  const others = page.locator(".session-others");
  await others.getByText("Phone", { exact: true }).waitFor({ timeout: 10000 });
  const currentName = await page.locator(".session-current .session-name").innerText();

  await others.getByText("Phone", { exact: true }).click();
  await page.getByRole("menuitem", { name: "Rename session" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByText("Enter new name for this session").waitFor({ timeout: 5000 });
  await dialog.getByPlaceholder("New session name").fill("Laptop");
  await dialog.getByRole("button", { name: "OK", exact: true }).click();
  await others.getByText("Laptop", { exact: true }).waitFor({ timeout: 10000 });
  check(
    (await page.locator(".session-current .session-name").innerText()) === currentName,
    "renaming another session changed the current one",
  );

  await others.getByText("Laptop", { exact: true }).click();
  await page.getByRole("menuitem", { name: "Close session" }).click();
  await others.getByText("Laptop", { exact: true }).waitFor({ state: "detached", timeout: 10000 });

  await page.locator(".session-current").getByRole("button", { name: "Close session" }).click();
  await at("/out");
  check(errors.length === 0, `page errors: ${errors.join("; ")}`);
} finally {
  await browser.close();
  web.stop();
  standin.stop();
}
console.log("register e2e passed");
