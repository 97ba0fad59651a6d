// Scrolling a conversation of many messages in Chromium: frame times while the view is scrolled from the
// newest message to the oldest and back, in steps of one screen per frame (the hardest case for the
// windowed list: every frame brings rows that were not rendered).
//
//   VELMORA_WEB=build/ci/host/velmora-web VELMORA_STANDIN=build/ci/standin/velmora-standin \
//   VELMORA_STORE_SEED=build/ci/client/velmora-store-seed node bench/chat_scroll.mjs [messages=10000]
import { launchBrowser, seedStore, startStandin, startWeb, tempDir } from "../ui/tests/e2e/harness.mjs";

const count = Number(process.argv[2] ?? 10000);
const standin = await startStandin();
const browser = await launchBrowser();
let web;
try {
  const erin = await standin.createUser("erin", "erin@example.com");
  const finn = await standin.createUser("finn", "finn@example.com");
  const api = `http://127.0.0.1:${standin.port}/api-general`;
  const post = async (path, token, body) => {
    const response = await globalThis.fetch(api + path, {
      method: "POST",
      headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
      body: JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`${path}: ${response.status} ${await response.text()}`);
    return response.json();
  };
  const created = await post("/chats/v1/chat/create/", erin.access, {
    chat_name: "Long talk",
    chat_description: "",
    participants: ["finn"],
    is_public: false,
  });
  const chatId = created.chat_id ?? created.data?.chat_id;
  // Messages of varied length and shape, eight requests at a time.
  const words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor".split(" ");
  let next = 0;
  const worker = async () => {
    while (next < count) {
      const i = next++;
      const text = Array.from({ length: 3 + (i % 40) }, (_, k) => words[(i + k) % words.length]).join(" ");
      const who = i % 3 === 0 ? finn : erin;
      await post(`/messages/v1/message/${chatId}/create/`, who.access, {
        content: { text: i % 10 === 0 ? `<b>${text}</b> www.example.org` : text },
      });
    }
  };
  const filled = performance.now();
  await Promise.all(Array.from({ length: 8 }, worker));
  console.log(`posted ${count} messages in ${((performance.now() - filled) / 1000).toFixed(1)} s`);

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
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  const opened = performance.now();
  await page.goto(`${web.url}chats/chat/${chatId}`);
  await page.locator(".conversation-progress").waitFor({ state: "detached", timeout: 60000 });
  await page.locator(".conversation-row").first().waitFor({ timeout: 60000 });
  console.log(`page load to rows shown: ${(performance.now() - opened).toFixed(0)} ms`);

  const result = await page.evaluate(async () => {
    const el = document.querySelector(".conversation-scroll");
    const frames = [];
    let last = performance.now();
    const frame = () =>
      new Promise((resolve) =>
        requestAnimationFrame((now) => {
          frames.push(now - last);
          last = now;
          resolve();
        }),
      );
    el.scrollTop = el.scrollHeight;
    await frame();
    await frame();
    frames.length = 0;
    for (let down = 0; down < 2; down++) {
      let steps = 0;
      while (steps++ < 2000) {
        const before = el.scrollTop;
        el.scrollTop += down ? el.clientHeight : -el.clientHeight;
        await frame();
        if (el.scrollTop === before) break;
      }
    }
    // A wheel-like scroll: 120 px per frame from the bottom, 1000 frames.
    const wheel = [];
    el.scrollTop = el.scrollHeight;
    await frame();
    for (let i = 0; i < 1000; i++) {
      el.scrollTop -= 120;
      const start = last;
      await frame();
      wheel.push(last - start);
    }
    const rendered = document.querySelectorAll(".conversation-row").length;
    return { frames, wheel, rendered };
  });
  const sorted = [...result.frames].sort((a, b) => a - b);
  const pick = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const wheel = [...result.wheel].sort((a, b) => a - b);
  console.log(
    `wheel-like scroll, ${wheel.length} frames: median ${wheel[wheel.length >> 1].toFixed(1)} ms, ` +
      `p95 ${wheel[Math.floor(wheel.length * 0.95)].toFixed(1)} ms, over 33 ms: ${wheel.filter((f) => f > 33.4).length}`,
  );
  const memory = await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);
  console.log(
    `screen-per-frame scroll, ${sorted.length} frames: median ${pick(0.5).toFixed(1)} ms, p95 ${pick(0.95).toFixed(1)} ms, ` +
      `max ${sorted[sorted.length - 1].toFixed(1)} ms, over 33 ms: ${sorted.filter((f) => f > 33.4).length}; ` +
      `rows in the document: ${result.rendered}; JS heap ${(memory / 1048576).toFixed(0)} MB`,
  );
} finally {
  web?.stop();
  await browser.close();
  standin.stop();
}
