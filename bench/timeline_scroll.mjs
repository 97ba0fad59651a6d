/* global document */
// The home timeline with 2,000 items in Chromium: how soon the timeline shows its cached items when it is
// opened again (the feed request held back, so that only the cache can answer), frame times while the list
// is scrolled (requestAnimationFrame deltas), and the memory of the client process (velmora-web: the core
// with its store and the published state) and of the page.
//
//   VELMORA_WEB=build/ci/web/velmora-web VELMORA_STANDIN=build/ci/standin/velmora-standin \
//   VELMORA_STORE_SEED=build/ci/client/velmora-store-seed node bench/timeline_scroll.mjs [items=2000]
import { readFileSync } from "node:fs";
import { launchBrowser, seedStore, startStandin, startWeb, tempDir } from "../ui/tests/e2e/harness.mjs";

const count = Number(process.argv[2] ?? 2000);
const standin = await startStandin();
const browser = await launchBrowser();
let web;
const rssOf = (pid) => {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const kb = (name) => Number(new RegExp(`${name}:\\s+(\\d+)`).exec(status)?.[1] ?? 0);
  return { rss: kb("VmRSS") / 1024, hwm: kb("VmHWM") / 1024 };
};
const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `${sorted.length} frames: p50 ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms, over 33 ms: ${sorted.filter((f) => f > 33.4).length}`;
};
try {
  const rita = await standin.createUser("rita", "rita@example.com");
  const upload = async (file, type) => {
    const form = new globalThis.FormData();
    form.append("uploadfile", new globalThis.Blob([readFileSync(new URL(`../standin/demo_media/${file}`, import.meta.url))], { type }), file);
    const response = await globalThis.fetch(`http://127.0.0.1:${standin.port}/api-sfs/v1/app-media/upload`, {
      method: "POST",
      headers: { authorization: `Bearer ${rita.access}` },
      body: form,
    });
    // Media addresses are on the configured storage host, which the page's content policy allows.
    return (await response.json()).link.replace("//127.0.0.1:", "//test-api.localhost:");
  };
  // Mixed items: text only, pictures, videos and sounds.
  const media = [
    { type: "video", url: await upload("clip.webm", "video/webm"), poster: await upload("poster.jpg", "image/jpeg"), every: 7 },
    { type: "audio", url: await upload("tune.mp3", "audio/mpeg"), every: 5 },
    { type: "image", url: await upload("forest.jpg", "image/jpeg"), every: 3 },
  ];
  // Rita has seen the auto-subscription settings already.
  await globalThis.fetch(`http://127.0.0.1:${standin.port}/api-general/account/v1/info/edit/`, {
    method: "PATCH",
    headers: { "content-type": "application/json", authorization: `Bearer ${rita.access}` },
    body: JSON.stringify({ presubscribe_shown: true }),
  });
  const seeded = performance.now();
  await standin.control("POST", "/__standin/control/timeline-items", { username: "rita", count, tag: "bulk", media });
  console.log(`seeded ${count} items in ${(performance.now() - seeded).toFixed(0)} ms`);

  const dataDir = tempDir("velmora-web-");
  seedStore(dataDir, {
    stored_system_are_default_settings_applied: true,
    stored_system_backend_ip: "",
    stored_account_access_token: rita.access,
    stored_account_refresh_token: rita.refresh,
    stored_account_username: "rita",
    stored_account_do_not_show_autosubscribe_modal: true,
    stored_account_profile: { username: "rita" },
  });
  web = await startWeb({ dataDir, standinPort: standin.port });
  const page = await browser.newPage({ viewport: { width: 1000, height: 900 } });
  const rows = () => page.locator(".timeline-item").first().waitFor({ timeout: 120000 });
  let started = performance.now();
  await page.goto(web.url + "timeline");
  await rows();
  console.log(`first visit (no cache; the feed fetched): ${(performance.now() - started).toFixed(0)} ms to the first row`);
  await page.waitForFunction((n) => parseFloat(document.querySelector(".post-list > div")?.style.height ?? "0") > n * 42, count, { timeout: 120000 });
  // The items are cached once shown; leave, hold the feed back, and come again.
  await page.waitForTimeout(1000);
  await standin.control("POST", "/__standin/control/faults", { method: "POST", path: ".*/tags/v1/feed/", count: 100, stall_ms: 60000 });
  const times = [];
  // Through the bottom menu (after its "Menu" item: the timeline, the events, the chats), as a person goes.
  const items = page.locator(".bottom-menu .bottom-item");
  for (let i = 0; i < 7; i++) {
    await items.nth(3).click();
    await page.locator(".timeline-item").first().waitFor({ state: "detached", timeout: 20000 });
    await page.waitForTimeout(300);
    started = performance.now();
    await items.nth(1).click();
    await rows();
    times.push(performance.now() - started);
  }
  times.sort((a, b) => a - b);
  console.log(
    `opened again from the cache (click to the first row drawn), ${times.length} runs: median ${times[times.length >> 1].toFixed(0)} ms, ` +
      `min ${times[0].toFixed(0)} ms, max ${times[times.length - 1].toFixed(0)} ms`,
  );
  await page.waitForFunction((n) => parseFloat(document.querySelector(".post-list > div")?.style.height ?? "0") > n * 42, count, { timeout: 120000 });
  await standin.control("DELETE", "/__standin/control/faults");

  const result = await page.evaluate(async () => {
    const el = document.querySelector(".post-list");
    let last = performance.now();
    const frame = () =>
      new Promise((resolve) =>
        requestAnimationFrame((now) => {
          const delta = now - last;
          last = now;
          resolve(delta);
        }),
      );
    el.scrollTop = 0;
    await frame();
    await frame();
    // A wheel-like scroll: 120 px per frame, down through 1,500 frames, then back up.
    const wheel = [];
    for (let i = 0; i < 1500; i++) {
      el.scrollTop += 120;
      wheel.push(await frame());
    }
    for (let i = 0; i < 1500; i++) {
      el.scrollTop -= 120;
      wheel.push(await frame());
    }
    // A screen per frame, top to bottom: every frame brings rows that were not rendered.
    const screens = [];
    el.scrollTop = 0;
    await frame();
    for (let steps = 0; steps < 5000; steps++) {
      const before = el.scrollTop;
      el.scrollTop += el.clientHeight;
      screens.push(await frame());
      if (el.scrollTop === before) break;
    }
    return { wheel, screens, rendered: document.querySelectorAll(".post-list-row").length, heap: performance.memory?.usedJSHeapSize ?? 0 };
  });
  console.log(`wheel-like scroll (120 px a frame), ${stats(result.wheel)}`);
  console.log(`a screen a frame, ${stats(result.screens)}; rows in the document: ${result.rendered}`);
  const memory = rssOf(web.pid);
  console.log(`client process (velmora-web) resident: ${memory.rss.toFixed(0)} MB now, ${memory.hwm.toFixed(0)} MB peak; page JS heap ${(result.heap / 1048576).toFixed(0)} MB`);
} finally {
  web?.stop();
  await browser.close();
  standin.stop();
}
