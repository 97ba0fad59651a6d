// Makes the onboarding tour's pictures under ui/public/images/onboarding: welcome.png (ImageMagick) and the
// short looping clips (a canvas animation per page, recorded as VP8 WebM by headless Chromium's
// MediaRecorder). Every clip is drawn from its phase alone, so its last frame leads back into its first.
//
//   node tools/onboarding_media/make_onboarding_media.mjs [convert binary]
//
// Needs the UI's node_modules (playwright-core) and /usr/bin/chromium.
import { execFileSync } from "node:child_process";
import { mkdirSync, statSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const { chromium } = await import(join(root, "ui", "node_modules", "playwright-core", "index.mjs"));
const out = join(root, "ui", "public", "images", "onboarding");
mkdirSync(out, { recursive: true });

const convert = process.argv[2] ?? "/usr/local/bin/convert";

// ---- welcome.png: the logo's gradient, speech bubbles and a waving hand of circles ----
execFileSync(convert, [
  "-size", "640x640", "gradient:#6c4cf1-#19b3c8",
  "-fill", "#ffffff33", "-draw", "circle 120,110 120,40",
  "-fill", "#ffffff22", "-draw", "circle 540,560 540,460",
  "-fill", "#ffffff", "-draw", "roundrectangle 90,190 390,330 40,40",
  "-fill", "#ffffff", "-draw", "polygon 140,320 120,380 200,325",
  "-fill", "#ffffffdd", "-draw", "roundrectangle 250,360 560,480 40,40",
  "-fill", "#ffffffdd", "-draw", "polygon 500,470 540,530 470,478",
  "-fill", "#6c4cf1", "-draw", "circle 160,260 160,242", "-draw", "circle 240,260 240,242",
  "-draw", "circle 320,260 320,242",
  "-fill", "#19b3c8", "-draw", "roundrectangle 290,400 520,418 9,9", "-draw", "roundrectangle 290,428 450,446 9,9",
  "-stroke", "#ffffff", "-strokewidth", "26", "-fill", "none",
  "-draw", "path 'M 250,520 L 320,600 L 390,520'",
  "-strip", "-define", "png:compression-level=9", "-colors", "64",
  join(out, "welcome.png"),
]);

// ---- the clips ----
const clips = [
  { name: "did", width: 360, height: 360, seconds: 4 },
  { name: "notifications", width: 360, height: 360, seconds: 4 },
  { name: "tags", width: 360, height: 360, seconds: 4 },
  { name: "events", width: 360, height: 360, seconds: 4 },
  { name: "chats", width: 360, height: 360, seconds: 4 },
  { name: "blogs", width: 360, height: 360, seconds: 4 },
  { name: "presentation", width: 640, height: 360, seconds: 9 },
];

// Runs in the page: draws scene `name` at phase p (0..1) of its loop.
function scenes() {
  const TAU = Math.PI * 2;
  const rounded = (g, x, y, w, h, r) => {
    g.beginPath();
    g.moveTo(x + r, y);
    g.arcTo(x + w, y, x + w, y + h, r);
    g.arcTo(x + w, y + h, x, y + h, r);
    g.arcTo(x, y + h, x, y, r);
    g.arcTo(x, y, x + w, y, r);
    g.closePath();
  };
  const backdrop = (g, w, h, p) => {
    const grad = g.createLinearGradient(0, 0, w, h);
    grad.addColorStop(0, "#6c4cf1");
    grad.addColorStop(1, "#19b3c8");
    g.fillStyle = grad;
    g.fillRect(0, 0, w, h);
    g.fillStyle = "rgba(255,255,255,0.12)";
    for (let i = 0; i < 5; i++) {
      const a = TAU * (p + i / 5);
      g.beginPath();
      g.arc(w / 2 + Math.cos(a) * w * 0.42, h / 2 + Math.sin(a) * h * 0.42, 18 + 10 * i, 0, TAU);
      g.fill();
    }
  };
  const lines = (g, x, y, widths, color) => {
    g.fillStyle = color;
    widths.forEach((w, i) => {
      rounded(g, x, y + i * 16, w, 8, 4);
      g.fill();
    });
  };
  const draw = {
    did(g, w, h, p) {
      backdrop(g, w, h, p);
      g.save();
      g.translate(w / 2, h / 2);
      g.rotate(Math.sin(TAU * p) * 0.05);
      g.fillStyle = "#fff";
      rounded(g, -130, -85, 260, 170, 18);
      g.fill();
      g.fillStyle = "#6c4cf1";
      g.beginPath();
      g.arc(-80, -30, 28, 0, TAU);
      g.fill();
      lines(g, -115, 12, [90, 70, 100], "#c9c3f5");
      // A code that fills in cell by cell and empties again.
      const cells = 7;
      const lit = Math.floor((0.5 - 0.5 * Math.cos(TAU * p)) * cells * cells);
      for (let i = 0; i < cells * cells; i++) {
        const on = (i * 37) % 5 < 3 && i <= lit;
        g.fillStyle = on ? "#1b1b24" : "#eceaf7";
        g.fillRect(10 + (i % cells) * 14, -60 + Math.floor(i / cells) * 14, 12, 12);
      }
      // The scanning line.
      const y = -60 + (0.5 - 0.5 * Math.cos(TAU * p * 2)) * 98;
      g.fillStyle = "rgba(25,179,200,0.8)";
      g.fillRect(4, y, 108, 3);
      g.restore();
    },
    notifications(g, w, h, p) {
      backdrop(g, w, h, p);
      g.save();
      g.translate(w / 2, 120);
      g.rotate(Math.sin(TAU * p * 3) * 0.25 * Math.max(0, Math.cos(TAU * p)));
      g.fillStyle = "#fff";
      g.beginPath();
      g.moveTo(-40, 30);
      g.quadraticCurveTo(-40, -45, 0, -48);
      g.quadraticCurveTo(40, -45, 40, 30);
      g.lineTo(50, 42);
      g.lineTo(-50, 42);
      g.closePath();
      g.fill();
      g.beginPath();
      g.arc(0, 50, 10, 0, TAU);
      g.fill();
      g.restore();
      g.fillStyle = "#ff5a5f";
      g.beginPath();
      g.arc(w / 2 + 38, 82, 14 + 3 * Math.sin(TAU * p * 2), 0, TAU);
      g.fill();
      for (let i = 0; i < 3; i++) {
        const t = (p + i / 3) % 1;
        const x = w - t * w * 1.6 + w * 0.3;
        g.globalAlpha = Math.min(1, Math.sin(Math.PI * t) * 1.5);
        g.fillStyle = "#fff";
        rounded(g, Math.max(30, x), 200 + i * 46, 300, 36, 12);
        g.fill();
        lines(g, Math.max(30, x) + 14, 210 + i * 46, [120], "#6c4cf1");
        g.globalAlpha = 1;
      }
    },
    tags(g, w, h, p) {
      backdrop(g, w, h, p);
      const words = ["#music", "#travel", "#tech", "#food", "#art", "#sport"];
      g.font = "bold 22px DejaVu Sans, sans-serif";
      g.textAlign = "center";
      g.textBaseline = "middle";
      words.forEach((word, i) => {
        const a = TAU * (p + i / words.length);
        const x = w / 2 + Math.cos(a) * 115;
        const y = h / 2 + Math.sin(a) * 115 * 0.8;
        const width = g.measureText(word).width + 28;
        g.fillStyle = "#fff";
        rounded(g, x - width / 2, y - 18, width, 36, 18);
        g.fill();
        g.fillStyle = i % 2 ? "#19b3c8" : "#6c4cf1";
        g.fillText(word, x, y + 1);
      });
      g.fillStyle = "#fff";
      g.font = "bold 72px DejaVu Sans, sans-serif";
      g.fillText("#", w / 2, h / 2 + 4 + Math.sin(TAU * p * 2) * 6);
    },
    events(g, w, h, p) {
      backdrop(g, w, h, p);
      g.fillStyle = "#fff";
      rounded(g, 40, 50, 280, 260, 18);
      g.fill();
      g.fillStyle = "#6c4cf1";
      rounded(g, 40, 50, 280, 50, 18);
      g.fill();
      g.fillRect(40, 80, 280, 20);
      const day = Math.floor(p * 35) % 35;
      for (let i = 0; i < 35; i++) {
        const x = 56 + (i % 7) * 36;
        const y = 118 + Math.floor(i / 7) * 36;
        g.fillStyle = i === day ? "#19b3c8" : [3, 11, 19, 26].includes(i) ? "#c9c3f5" : "#f0eff8";
        rounded(g, x, y, 30, 30, 8);
        g.fill();
      }
      g.fillStyle = "#ff5a5f";
      const pin = 118 + Math.floor(day / 7) * 36;
      g.beginPath();
      g.arc(71 + (day % 7) * 36, pin - 6 - Math.abs(Math.sin(TAU * p * 35)) * 6, 7, 0, TAU);
      g.fill();
    },
    chats(g, w, h, p) {
      backdrop(g, w, h, p);
      const gap = 64;
      const shift = p * gap * 6;
      for (let i = -1; i < 8; i++) {
        const y = h - 40 - i * gap + (shift % (gap * 6)) - gap * 3;
        const mine = i % 2 === 0;
        const width = [170, 120, 200, 150, 180, 110][(i + 6) % 6];
        const x = mine ? w - 30 - width : 30;
        g.fillStyle = mine ? "#fff" : "rgba(255,255,255,0.75)";
        rounded(g, x, y, width, 44, 16);
        g.fill();
        lines(g, x + 14, y + 12, [width - 40, width - 70], mine ? "#6c4cf1" : "#19b3c8");
      }
    },
    blogs(g, w, h, p) {
      backdrop(g, w, h, p);
      const card = 190;
      const offset = (p * card * 2) % (card * 2);
      for (let i = -1; i < 3; i++) {
        const y = 30 + i * card - offset + card;
        g.fillStyle = "#fff";
        rounded(g, 50, y, 260, 170, 16);
        g.fill();
        g.fillStyle = i % 2 ? "#19b3c8" : "#c9c3f5";
        rounded(g, 62, y + 12, 236, 90, 10);
        g.fill();
        lines(g, 62, y + 112, [200, 150, 90], "#d8d6e8");
        g.fillStyle = "#ff5a5f";
        const beat = 1 + 0.25 * Math.max(0, Math.sin(TAU * p * 4));
        g.save();
        g.translate(282, y + 150);
        g.scale(beat, beat);
        g.beginPath();
        g.moveTo(0, 6);
        g.bezierCurveTo(-12, -4, -6, -14, 0, -6);
        g.bezierCurveTo(6, -14, 12, -4, 0, 6);
        g.fill();
        g.restore();
      }
    },
    presentation(g, w, h, p) {
      backdrop(g, w, h, p);
      const names = ["Digital ID", "Notifications", "Tags", "Events", "Chats", "Blogs"];
      const part = Math.floor(p * names.length);
      const local = p * names.length - part;
      // The logo, then each feature's own scene in a rounded window beside its name.
      g.save();
      g.translate(110, h / 2);
      g.fillStyle = "#fff";
      g.beginPath();
      g.arc(0, 0, 62, 0, TAU);
      g.fill();
      g.strokeStyle = "#6c4cf1";
      g.lineWidth = 14;
      g.lineCap = "round";
      g.lineJoin = "round";
      g.beginPath();
      g.moveTo(-28, -22);
      g.lineTo(0, 30);
      g.lineTo(28, -22);
      g.stroke();
      g.restore();
      g.save();
      g.beginPath();
      rounded(g, 250, 40, 280, 280, 24);
      g.clip();
      g.translate(250, 40);
      g.scale(280 / 360, 280 / 360);
      draw[["did", "notifications", "tags", "events", "chats", "blogs"][part]](g, 360, 360, local);
      g.restore();
      g.globalAlpha = Math.min(1, Math.sin(Math.PI * local) * 3);
      g.fillStyle = "#fff";
      g.font = "bold 26px DejaVu Sans, sans-serif";
      g.textAlign = "center";
      g.fillText(names[part], 110, h / 2 + 110);
      g.globalAlpha = 1;
    },
  };
  return draw;
}

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
try {
  const page = await browser.newPage();
  await page.setContent("<!doctype html><canvas id=c></canvas>");
  for (const clip of clips) {
    const base64 = await page.evaluate(
      async ({ clip, source }) => {
        const draw = new Function(`return (${source})();`)();
        const canvas = document.getElementById("c");
        canvas.width = clip.width;
        canvas.height = clip.height;
        const g = canvas.getContext("2d");
        const length = clip.seconds * 1000;
        draw[clip.name](g, clip.width, clip.height, 0);
        const stream = canvas.captureStream(30);
        const recorder = new MediaRecorder(stream, {
          mimeType: "video/webm;codecs=vp8",
          videoBitsPerSecond: clip.name === "presentation" ? 260000 : 360000,
        });
        const chunks = [];
        recorder.ondataavailable = (event) => chunks.push(event.data);
        const stopped = new Promise((resolve) => (recorder.onstop = resolve));
        const start = performance.now();
        recorder.start();
        await new Promise((resolve) => {
          const timer = setInterval(() => {
            const elapsed = performance.now() - start;
            if (elapsed >= length) {
              clearInterval(timer);
              resolve();
              return;
            }
            draw[clip.name](g, clip.width, clip.height, elapsed / length);
          }, 1000 / 30);
        });
        recorder.stop();
        await stopped;
        const blob = new Blob(chunks, { type: "video/webm" });
        const bytes = new Uint8Array(await blob.arrayBuffer());
        let text = "";
        for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(text);
      },
      { clip, source: scenes.toString() },
    );
    const file = join(out, `${clip.name}.webm`);
    writeFileSync(file, Buffer.from(base64, "base64"));
    console.log(`${clip.name}.webm: ${statSync(file).size} bytes`);
  }
} finally {
  await browser.close();
}
console.log(`welcome.png: ${statSync(join(out, "welcome.png")).size} bytes`);
