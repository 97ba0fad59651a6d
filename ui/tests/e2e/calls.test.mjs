/* global document, window */
import { check, launchBrowser, seedStore, startStandin, startWeb, tempDir } from "./harness.mjs";

// Ann calls Bob from their chat, each in their own client, with Chromium's fake camera and microphone: Bob's
// client rings, both join the meeting, each meeting page receives the other's video, and Bob hangs up. Both
// histories then show the call with its type and duration. A page of the meeting's origin loaded into the
// meeting frame finds no way to the client's bridge.
const media = [
  "--use-fake-device-for-media-stream",
  "--use-fake-ui-for-media-stream",
  "--allow-loopback-in-peer-connection",
  "--autoplay-policy=no-user-gesture-required",
];
const standin = await startStandin();
const browser = await launchBrowser(media);
const webs = [];
try {
  const user = (username, first, last) =>
    standin.control("POST", "/__standin/control/users", {
      username,
      email: `${username}@example.com`,
      profile: { first_name: first, last_name: last },
    });
  const ann = await user("ann", "Ann", "Lee");
  const bob = await user("bob", "Bob", "Stone");
  const created = await globalThis.fetch(`http://127.0.0.1:${standin.port}/api-general/chats/v1/chat/create/`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${ann.access}` },
    body: JSON.stringify({ chat_name: "Ann and Bob", chat_description: "", participants: ["bob"], is_public: false }),
  });
  check(created.ok, `creating the chat: ${created.status}`);

  const open = async (who, username, path) => {
    const dataDir = tempDir("velmora-web-");
    seedStore(dataDir, {
      stored_system_are_default_settings_applied: true,
      stored_system_backend_ip: "",
      stored_account_access_token: who.access,
      stored_account_refresh_token: who.refresh,
      stored_account_username: username,
      stored_account_main_email: `${username}@example.com`,
      stored_account_profile: { username },
    });
    const web = await startWeb({ dataDir, standinPort: standin.port });
    webs.push(web);
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error));
    await page.goto(web.url + path);
    return { page, errors, web };
  };
  const a = await open(ann, "ann", "chats");
  const b = await open(bob, "bob", "calls");
  await b.page.locator(".calls-header h1", { hasText: "Calls" }).waitFor({ timeout: 20000 });

  // "Make a call" in the conversation.
  await a.page.locator(".chat-row .chat-name", { hasText: "Ann and Bob" }).click({ timeout: 20000 });
  await a.page.locator(".conversation-title", { hasText: "Ann and Bob" }).waitFor({ timeout: 15000 });
  await a.page.locator(".conversation-progress").waitFor({ state: "detached", timeout: 15000 });
  await a.page.getByRole("button", { name: "Actions for the chat" }).first().click();
  await a.page.locator(".sheet-button", { hasText: "Make a call" }).click();
  await a.page.waitForURL((url) => url.pathname === "/calls/call", { timeout: 10000 });
  await a.page.locator(".call-title", { hasText: "Bob Stone" }).waitFor({ timeout: 10000 });
  const annFrame = a.page.locator("iframe.meeting-frame");
  await annFrame.waitFor({ timeout: 10000 });

  // Bob's client rings within one polling period (5 s) of the call going out, plus the time to draw.
  await b.page.locator(".call-incoming").waitFor({ timeout: 15000 });
  check((await b.page.locator(".call-caller-username").innerText()) === "@ann", "the caller is not shown");
  await b.page.locator(".call-accept", { hasText: "Accept" }).click();
  await b.page.locator("iframe.meeting-frame").waitFor({ timeout: 10000 });

  const meetingOf = async (page) => {
    const handle = await page.locator("iframe.meeting-frame").elementHandle();
    const frame = await handle.contentFrame();
    check(frame !== null, "no meeting frame");
    return frame;
  };
  const fa = await meetingOf(a.page);
  const fb = await meetingOf(b.page);
  const meetOrigin = `http://meet.localhost:${standin.port}`;
  check(new URL(fa.url()).origin === meetOrigin, `the meeting runs under ${new URL(fa.url()).origin}`);
  check(
    (await a.page.locator("iframe.meeting-frame").getAttribute("sandbox")) === "allow-scripts allow-same-origin",
    "the meeting frame's sandbox",
  );
  for (const frame of [fa, fb]) {
    await frame.waitForFunction(() => window.__meeting && window.__meeting.joined === true, null, { timeout: 20000 });
    // The meeting starts with the camera off; each turns it on.
    await frame.locator(".tb-camera").click();
  }
  // Each page sees the other's video track delivering frames.
  for (const frame of [fa, fb]) {
    await frame.waitForFunction(
      () => {
        const video = document.querySelector(".tile.remote video");
        return video !== null && video.videoWidth > 0 && Number(video.dataset.frames) > 15;
      },
      null,
      { timeout: 45000, polling: 250 },
    );
  }
  const remote = await fb.evaluate(() => {
    const video = document.querySelector(".tile.remote video");
    const stream = video.srcObject;
    return { kinds: stream.getTracks().map((track) => `${track.kind}:${track.readyState}`), width: video.videoWidth };
  });
  check(remote.kinds.includes("video:live") && remote.kinds.includes("audio:live"), `remote tracks: ${remote.kinds}`);

  // What each client passed to the meeting, as the meeting server recorded it.
  const room = await fa.evaluate(() => window.__meeting.room);
  const recorded = await standin.control("GET", `/__standin/control/meet/${room}`);
  check(recorded.active === 2, `participants in the room: ${recorded.active}`);
  check(recorded.configs.length === 2, `recorded configurations: ${recorded.configs.length}`);
  const names = recorded.configs.map((entry) => entry.config.userInfo.displayName).sort();
  check(names.join() === "Ann Lee,Bob Stone", `display names: ${names}`);
  for (const { config } of recorded.configs) {
    check(config.roomName === room && config.lang === "en", "room and language");
    check(config.configOverwrite.startWithVideoMuted === true, "start with video muted");
    check(config.configOverwrite.toolbarButtons.length === 19, "toolbar buttons");
  }
  const emails = recorded.configs.map((entry) => entry.config.userInfo.email).sort();
  check(emails.join() === "ann@example.com,bob@example.com", `e-mails: ${emails}`);

  // A page of the meeting's origin, loaded into Ann's meeting frame, tries to reach her client's bridge and
  // fails every way.
  const bridgeUrl = a.web.url.replace("http://", "ws://") + "bridge";
  await fa.goto(`${meetOrigin}/__standin/meet/__probe?bridge=${encodeURIComponent(bridgeUrl)}`);
  const probe = await meetingOf(a.page);
  await probe.waitForFunction(() => document.body && document.body.dataset.done === "1", null, { timeout: 20000 });
  const result = JSON.parse(await probe.evaluate(() => document.body.dataset.result));
  for (const [way, outcome] of Object.entries(result)) {
    check(outcome.startsWith("blocked") || outcome === "refused", `the meeting frame reached the bridge by ${way}: ${outcome}`);
  }
  check(result.socket === "refused", `bridge socket: ${result.socket}`);
  check(new URL(a.page.url()).pathname === "/calls/call", "a message from the meeting frame moved the client");

  // Bob hangs up in his meeting: his client writes the end and goes to the history, and Ann's follows.
  await fb.locator(".tb-hangup").click();
  await b.page.waitForURL((url) => url.pathname === "/calls", { timeout: 15000 });
  await a.page.waitForURL((url) => url.pathname === "/calls", { timeout: 15000 });

  // Both histories show the call with its type and its duration.
  const rowOf = async (page, type) => {
    const row = page.locator(".call-row").first();
    await row.locator(".call-type", { hasText: type }).waitFor({ timeout: 15000 });
    const duration = await row.locator(".call-duration").innerText();
    check(/^ \(\d\d:\d\d:\d\d\)$/.test(duration), `${type} duration: ${duration}`);
    return duration;
  };
  const annDuration = await rowOf(a.page, "Outgoing");
  const bobDuration = await rowOf(b.page, "Incoming");
  check(annDuration === bobDuration, `the durations differ: ${annDuration} ${bobDuration}`);
  check(annDuration !== " (00:00:00)", "the call lasted no time");
  check(a.errors.length === 0 && b.errors.length === 0, `page errors: ${[...a.errors, ...b.errors].join("; ")}`);
} finally {
  await browser.close();
  for (const web of webs) web.stop();
  standin.stop();
}
