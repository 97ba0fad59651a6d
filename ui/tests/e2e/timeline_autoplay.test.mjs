/* global document */
import { readFileSync } from "node:fs";
import { check, launchBrowser, seedStore, startStandin, startWeb, tempDir } from "./harness.mjs";

// A home timeline of 2,000 posts, every seventh with a video, scrolled in a browser: after each scroll exactly
// the video of the item the core picks from the visible range plays (the third row of the range widened by
// 200 pixels each way, in the middle of the list), and none plays when that item has no video.
const kItems = 2000;
const kVideoEvery = 7;
const standin = await startStandin();
const browser = await launchBrowser();
let web;
try {
  const vera = await standin.createUser("vera", "vera@example.com");
  // A real video in the media store, so that the browser can play it.
  const form = new globalThis.FormData();
  form.append("uploadfile", new globalThis.Blob([readFileSync(new URL("../../../standin/demo_media/clip.webm", import.meta.url))], { type: "video/webm" }), "clip.webm");
  const uploaded = await globalThis.fetch(`http://127.0.0.1:${standin.port}/api-sfs/v1/app-media/upload`, {
    method: "POST",
    headers: { authorization: `Bearer ${vera.access}` },
    body: form,
  });
  check(uploaded.ok, `upload: ${uploaded.status}`);
  // Media addresses are on the configured storage host, which the page's content policy allows.
  const link = (await uploaded.json()).link.replace("//127.0.0.1:", "//test-api.localhost:");
  await standin.control("POST", "/__standin/control/timeline-items", {
    username: "vera",
    count: kItems,
    tag: "bulk",
    media: [{ type: "video", url: link, every: kVideoEvery }],
  });

  const dataDir = tempDir("velmora-web-");
  seedStore(dataDir, {
    stored_system_are_default_settings_applied: true,
    stored_system_backend_ip: "",
    stored_account_access_token: vera.access,
    stored_account_refresh_token: vera.refresh,
    stored_account_username: "vera",
    stored_account_do_not_show_autosubscribe_modal: true,
    stored_account_profile: { username: "vera" },
  });
  web = await startWeb({ dataDir, standinPort: standin.port });
  const page = await browser.newPage({ viewport: { width: 1000, height: 900 } });
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.goto(web.url + "timeline");
  await page.locator(".timeline-item").first().waitFor({ timeout: 90000 });
  // The whole feed is in the list (its height counts every row).
  await page.waitForFunction((n) => parseFloat(document.querySelector(".post-list > div")?.style.height ?? "0") > n * 42, kItems, {
    timeout: 60000,
  });

  // The list's visible range as the view reports it, the item the core's rule picks from it, and the videos
  // that play. Rows are keyed by their position in the feed (from 1); row i of the list is key i + 1.
  const observe = () =>
    page.evaluate(() => {
      const list = document.querySelector(".post-list");
      const rows = [...document.querySelectorAll(".post-list-row")].map((el) => ({
        key: el.dataset.row,
        top: parseFloat(el.style.top),
        bottom: parseFloat(el.style.top) + el.offsetHeight,
      }));
      rows.sort((a, b) => a.top - b.top);
      const at = (y) => rows.find((r) => r.bottom > y);
      const first = at(Math.max(0, list.scrollTop - 200));
      const last = at(list.scrollTop + list.clientHeight + 200) ?? rows[rows.length - 1];
      const playing = [...document.querySelectorAll(".post-list-row video")]
        .filter((v) => !v.paused)
        .map((v) => v.closest(".post-list-row").dataset.row);
      return {
        first: Number(first.key) - 1,
        last: Number(last.key) - 1,
        scrollTop: list.scrollTop,
        playing,
      };
    });
  // Scrolls so that row `index` is the first of the widened range, once the rows around it are laid out.
  const scrollTo = async (index) => {
    for (let attempt = 0; attempt < 80; attempt++) {
      const placed = await page.evaluate((i) => {
        const list = document.querySelector(".post-list");
        const rows = [...document.querySelectorAll(".post-list-row")]
          .map((el) => ({ key: Number(el.dataset.row), top: parseFloat(el.style.top), height: el.offsetHeight }))
          .sort((a, b) => a.key - b.key);
        const row = rows.find((r) => r.key === i + 1);
        if (!row) {
          // Not rendered yet: move towards it by the rendered rows' average height.
          const first = rows[0];
          const last = rows[rows.length - 1];
          const average = (last.top + last.height - first.top) / rows.length;
          list.scrollTop = i + 1 > last.key ? last.top + (i + 1 - last.key) * average : first.top - (first.key - i - 1) * average;
          return false;
        }
        const target = row.top + 200 + 1;
        if (Math.abs(list.scrollTop - target) < 1) return true;
        list.scrollTop = target;
        return false;
      }, index);
      if (placed) return;
      await page.waitForTimeout(100);
    }
    throw new Error(`row ${index} could not be scrolled into place`);
  };
  const kVideoRow = (i) => (kItems - i) % kVideoEvery === 0; // list index i shows "Item <kItems - i>"
  // Waits until what plays matches the core's rule for the current range.
  const expectAutoplay = async (where, first) => {
    let seen;
    const deadline = Date.now() + 30000;
    while (Date.now() < deadline) {
      seen = await observe();
      if (seen.first !== first) throw new Error(`${where}: the list rests at row ${seen.first}, not ${first}`);
      const expected = seen.first + 2; // the middle of the list: visible = first+1 .. last-1, the second plays
      const wanted = kVideoRow(expected) ? [String(expected + 1)] : [];
      if (JSON.stringify(seen.playing) === JSON.stringify(wanted)) return { expected, playing: seen.playing };
      await page.waitForTimeout(150);
    }
    const videos = await page.evaluate(() =>
      [...document.querySelectorAll(".post-list-row video")].map((v) => ({
        row: v.closest(".post-list-row").dataset.row,
        paused: v.paused,
        ready: v.readyState,
        error: v.error?.code ?? null,
        src: v.currentSrc,
      })),
    );
    throw new Error(`${where}: the wrong video plays: ${JSON.stringify({ first: seen.first, last: seen.last, playing: seen.playing, videos })}`);
  };

  // Row indexes whose autoplay item (index + 2) has a video, spread over the list, and some that have none.
  const videoStarts = [5, 96, 703, 1402, 1900].map((i) => {
    let k = i;
    while (!kVideoRow(k + 2)) k++;
    return k;
  });
  const plainStarts = videoStarts.map((k) => k + 1);
  let videosSeen = 0;
  for (let n = 0; n < videoStarts.length; n++) {
    await scrollTo(videoStarts[n]);
    const played = await expectAutoplay(`row ${videoStarts[n]}`, videoStarts[n]);
    if (played.playing.length === 1) videosSeen++;
    // One row further: the video scrolls out of the autoplay place and stops; nothing else plays.
    await scrollTo(plainStarts[n]);
    await expectAutoplay(`row ${plainStarts[n]}`, plainStarts[n]);
  }
  check(videosSeen === videoStarts.length, `only ${videosSeen} of ${videoStarts.length} videos played`);
  // Back up the list: the autoplay follows.
  await scrollTo(videoStarts[1]);
  await expectAutoplay("back up the list", videoStarts[1]);

  check(errors.length === 0, `page errors: ${errors.join("; ")}`);
} finally {
  web?.stop();
  await browser.close();
  standin.stop();
}
