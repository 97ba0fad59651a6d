// The audio bar at the foot of the window. It runs the waveform player and follows the state of the core's
// "AudioBar" view-model: which clip to load, whether to play, where to seek. It reports back what only the
// player knows: the clip is ready (and how long it is), the position, the end of the clip.
import { useEffect, useRef, useState } from "preact/hooks";
import WaveSurfer from "wavesurfer.js";
import type { Json } from "../bridge";
import { t } from "../i18n";
import { actOn, useShellModel } from "./shellStore";
import "./AudioBar.css";

const act = actOn("AudioBar");

// Position reports are frequent while playing; a quarter of a second is finer than the bar shows.
const kTimeStep = 0.25;

function send(action: string, args: Json = {}): void {
  act(action, args).catch(() => null);
}

function Icon({ d }: { d: string }) {
  return (
    <svg viewBox="0 0 24 24" width="24" height="24" aria-hidden="true">
      <path d={d} fill="currentColor" />
    </svg>
  );
}

const kPlay = "M8 5v14l11-7z";
const kPause = "M6 5h4v14H6zm8 0h4v14h-4z";
const kReplay = "M12 5V1L7 6l5 5V7a6 6 0 1 1-6 6H4a8 8 0 1 0 8-8z";
const kClose = "M19 6.4 17.6 5 12 10.6 6.4 5 5 6.4 10.6 12 5 17.6 6.4 19l5.6-5.6 5.6 5.6 1.4-1.4-5.6-5.6z";

export function AudioBar() {
  const { state } = useShellModel("AudioBar");
  const url = typeof state.url === "string" ? state.url : "";
  const visible = state.visible === true;
  const playing = state.playing === true;
  const finished = state.finished === true;
  const seek = (state.seek ?? null) as { seq?: number; time?: number } | null;

  const container = useRef<HTMLDivElement>(null);
  const player = useRef<WaveSurfer | null>(null);
  const loaded = useRef("");
  const lastSeek = useRef(0);
  const lastTime = useRef(-1);
  const [ready, setReady] = useState(false);

  // One waveform player for the life of the page.
  useEffect(() => {
    if (!container.current) return;
    const styles = getComputedStyle(document.documentElement);
    const ws = WaveSurfer.create({
      container: container.current,
      height: 48,
      barWidth: 1,
      barGap: 1,
      barRadius: 3,
      cursorWidth: 0,
      normalize: true,
      waveColor: styles.getPropertyValue("--muted").trim() || "#6b6b80",
      progressColor: styles.getPropertyValue("--accent").trim() || "#6c4cf1",
    });
    ws.on("ready", (duration) => {
      setReady(true);
      lastTime.current = -1;
      send("ready", { url: loaded.current, duration });
    });
    ws.on("timeupdate", (time) => {
      if (Math.abs(time - lastTime.current) < kTimeStep) return;
      lastTime.current = time;
      send("time", { time, duration: ws.getDuration() });
    });
    ws.on("finish", () => send("finished"));
    player.current = ws;
    return () => {
      ws.destroy();
      player.current = null;
    };
  }, []);

  // A new clip (or none) is loaded as soon as the core names it, shown or not.
  useEffect(() => {
    const ws = player.current;
    if (!ws || url === loaded.current) return;
    loaded.current = url;
    setReady(false);
    if (url) ws.load(url).catch(() => null);
    else ws.empty();
  }, [url]);

  useEffect(() => {
    const ws = player.current;
    if (!ws || !ready || !seek || typeof seek.seq !== "number" || seek.seq === lastSeek.current) return;
    lastSeek.current = seek.seq;
    ws.setTime(typeof seek.time === "number" ? seek.time : 0);
  }, [ready, seek?.seq, seek?.time]);

  useEffect(() => {
    const ws = player.current;
    if (!ws || !ready) return;
    if (playing && visible) ws.play().catch(() => null);
    else ws.pause();
  }, [ready, playing, visible]);

  return (
    <div class={visible ? "audio-bar" : "audio-bar audio-bar-hidden"} aria-hidden={!visible}>
      <div class="audio-bar-controls">
        {finished ? (
          <button class="audio-bar-button" aria-label={t("components.audio-bar.replay")} onClick={() => send("replay")}>
            <Icon d={kReplay} />
          </button>
        ) : playing ? (
          <button class="audio-bar-button" aria-label={t("components.audio-bar.pause")} onClick={() => send("pause")}>
            <Icon d={kPause} />
          </button>
        ) : (
          <button class="audio-bar-button" aria-label={t("components.audio-bar.play")} onClick={() => send("play")}>
            <Icon d={kPlay} />
          </button>
        )}
      </div>
      <div class="audio-bar-wave" ref={container} />
      <div class="audio-bar-times">
        <span>{typeof state.elapsed === "string" ? state.elapsed : "00:00"}</span>
        <span class="audio-bar-total">{typeof state.total === "string" ? state.total : "00:00"}</span>
      </div>
      <button class="audio-bar-button" aria-label={t("calls.calls.close")} onClick={() => send("close")}>
        <Icon d={kClose} />
      </button>
    </div>
  );
}
