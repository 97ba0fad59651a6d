import { useEffect, useRef, useState } from "preact/hooks";
import type { Json } from "../bridge";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import type { ScannedCard } from "../account/types";
import "./auth.css";

type Group = { [key: string]: Json };

function group(value: Json | undefined): Group | null {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? value : null;
}

function str(value: Json | undefined): string {
  return typeof value === "string" ? value : "";
}

// Frames go to the core this many times a second at most, one at a time, at most this wide or high.
const kFrameIntervalMs = 250;
const kFrameSide = 480;
// A picture the person opens is read at up to this size on its longer side (the core's limit).
const kPictureSide = 1920;

// One grey frame of a picture file, scaled down to the core's limit; null when it is no picture.
async function pictureFrame(file: File): Promise<{ width: number; height: number; data: string } | null> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    return null;
  }
  const scale = Math.min(1, kPictureSide / Math.max(bitmap.width, bitmap.height, 1));
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(bitmap.width * scale));
  canvas.height = Math.max(1, Math.round(bitmap.height * scale));
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) return null;
  context.fillStyle = "#fff";
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
  bitmap.close();
  const image = context.getImageData(0, 0, canvas.width, canvas.height);
  return { width: image.width, height: image.height, data: lumaBase64(image) };
}

// The grey values of a frame as Base64 (the core's reader works on luminance only).
function lumaBase64(image: ImageData): string {
  const { data, width, height } = image;
  const luma = new Uint8Array(width * height);
  for (let i = 0, p = 0; i < luma.length; i += 1, p += 4) {
    luma[i] = (data[p] * 77 + data[p + 1] * 150 + data[p + 2] * 29) >> 8;
  }
  let binary = "";
  for (let i = 0; i < luma.length; i += 0x8000) {
    binary += String.fromCharCode(...luma.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

function cameraFailure(error: unknown): { name: string; message: string } {
  if (error instanceof Error) return { name: error.name, message: error.message };
  return { name: "", message: String(error) };
}

function Outline({ outline }: { outline: Group }) {
  const width = typeof outline.width === "number" ? outline.width : 0;
  const height = typeof outline.height === "number" ? outline.height : 0;
  const codes = Array.isArray(outline.codes) ? outline.codes : [];
  if (width === 0 || height === 0) return null;
  return (
    <svg class="scan-outline" viewBox={`0 0 ${width} ${height}`} preserveAspectRatio="xMidYMid meet" aria-hidden="true">
      {codes.map((code, index) => (
        <polygon
          key={index}
          points={(Array.isArray(code) ? code : [])
            .map((point) => (Array.isArray(point) ? `${String(point[0])},${String(point[1])}` : ""))
            .join(" ")}
        />
      ))}
    </svg>
  );
}

export function ScanQR({ state, act }: ScreenProps) {
  const video = useRef<HTMLVideoElement>(null);
  const scanning = useRef(false);
  const [pasted, setPasted] = useState("");
  scanning.current = state.scanning === true;

  // The camera: rear camera preferred; frames are sampled while the core is scanning.
  useEffect(() => {
    let stream: MediaStream | null = null;
    let stopped = false;
    let inFlight = false;
    const canvas = document.createElement("canvas");
    const report = (failure: { name: string; message: string }) => void act("camera_error", failure);

    const start = async () => {
      if (!window.isSecureContext) {
        report({ name: "InsecureContextError", message: "" });
        return;
      }
      if (!navigator.mediaDevices || typeof navigator.mediaDevices.getUserMedia !== "function") {
        report({ name: "StreamApiNotSupportedError", message: "" });
        return;
      }
      try {
        stream = await navigator.mediaDevices.getUserMedia({
          audio: false,
          video: { facingMode: { ideal: "environment" } },
        });
      } catch (error) {
        if (!stopped) report(cameraFailure(error));
        return;
      }
      if (stopped || !video.current) {
        stream.getTracks().forEach((track) => track.stop());
        return;
      }
      video.current.srcObject = stream;
      await video.current.play().catch(() => undefined);
    };

    const sample = () => {
      const v = video.current;
      if (stopped || inFlight || !scanning.current || !v || v.readyState < 2 || v.videoWidth === 0) return;
      const scale = Math.min(1, kFrameSide / Math.max(v.videoWidth, v.videoHeight));
      canvas.width = Math.round(v.videoWidth * scale);
      canvas.height = Math.round(v.videoHeight * scale);
      const context = canvas.getContext("2d", { willReadFrequently: true });
      if (!context) return;
      context.drawImage(v, 0, 0, canvas.width, canvas.height);
      const image = context.getImageData(0, 0, canvas.width, canvas.height);
      inFlight = true;
      void act("frame", { width: image.width, height: image.height, data: lumaBase64(image) })
        .catch(() => undefined)
        .finally(() => {
          inFlight = false;
        });
    };

    void start();
    const timer = window.setInterval(sample, kFrameIntervalMs);
    return () => {
      stopped = true;
      window.clearInterval(timer);
      stream?.getTracks().forEach((track) => track.stop());
    };
    // The camera lives as long as the screen.
  }, []);

  const outline = group(state.outline);
  const cameraError = group(state.camera_error);
  const card = group(state.card) as unknown as ScannedCard | null;
  const busy = state.busy === true;

  return (
    <div class="scan-qr">
      <h1>{t(str(state.title) || "scanqr.scanqr.scan_qr")}</h1>
      <div class="scan-view">
        <video ref={video} class="scan-video" muted playsInline />
        {outline && <Outline outline={outline} />}
        {busy && <div class="spinner scan-spinner" role="progressbar" aria-label={t("app.controls.loading")} />}
      </div>
      <button type="button" onClick={() => void act("rescan")}>
        {t("scanqr.scanqr.rescan")}
      </button>
      <label class="scan-picture button">
        {t("scanqr.scanqr.open_a_picture")}
        <input
          type="file"
          accept="image/*"
          name="picture"
          disabled={state.scanning !== true || busy}
          onChange={(event) => {
            const input = event.currentTarget;
            const file = input.files?.[0];
            input.value = "";
            if (!file) return;
            void pictureFrame(file)
              .then((frame) => (frame ? act("frame", { ...frame, picture: true }) : act("picture_unreadable")))
              .catch(() => undefined);
          }}
        />
      </label>
      {typeof state.picture_error === "string" && state.picture_error !== "" && (
        <p class="scan-picture-error" role="alert">
          {t(state.picture_error)}
        </p>
      )}

      <form
        class="scan-paste"
        onSubmit={(event) => {
          event.preventDefault();
          const text = pasted.trim();
          if (text === "") return;
          setPasted("");
          void act("paste", { text });
        }}
      >
        <label>
          {t("scanqr.scanqr.no_camera_paste_the_scanned_text")}
          <input
            type="text"
            name="scanned"
            value={pasted}
            onInput={(event) => setPasted(event.currentTarget.value)}
          />
        </label>
        <button type="submit" disabled={state.scanning !== true || busy}>
          {t("scanqr.scanqr.use_text")}
        </button>
      </form>

      {card && (
        <div class="alert-backdrop sheet-backdrop" onClick={() => void act("card_close")}>
          <div class="sheet scan-card" role="dialog" aria-label={t(card.header)} onClick={(event) => event.stopPropagation()}>
            <h2>{t(card.header)}</h2>
            <img class="account-avatar" src={card.photo} alt="" width={72} height={72} />
            <p class="scan-card-name">{card.name}</p>
            <p>{card.username}</p>
            {card.buttons.map((button) => (
              <button type="button" key={button.action} class="sheet-button" onClick={() => void act(button.action)}>
                {t(button.text)}
              </button>
            ))}
          </div>
        </div>
      )}

      {cameraError && (
        <div class="alert-backdrop">
          <div class="alert" role="alertdialog" aria-modal="true" aria-label={t(str(cameraError.title))}>
            <h2>{t(str(cameraError.title))}</h2>
            <p>
              {`${t(str(cameraError.prefix))}: ${
                typeof cameraError.reason === "string" ? t(cameraError.reason) : str(cameraError.text)
              }`}
            </p>
            <div class="alert-buttons">
              {(Array.isArray(cameraError.buttons) ? cameraError.buttons : []).map((button) => (
                <button type="button" key={str(button)} onClick={() => void act("dismiss_error")}>
                  {t(str(button))}
                </button>
              ))}
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
