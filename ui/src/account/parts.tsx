// Pieces the account views share: the screen header, the desktop's pull-to-refresh, picking a file or a
// camera shot and handing it to the core, the square crop of avatars and the share sheet.
import { useEffect, useRef, useState } from "preact/hooks";
import type { ComponentChildren } from "preact";
import type { Json } from "../bridge";
import { t } from "../i18n";
import { ImageEditor, type PictureFrame } from "../components/ImageEditor";
import { Share } from "../messaging/Chats";
import type { ScreenProps } from "../shell/screen";
import type { ShareState } from "./types";
import "./account.css";
import { Ellipsis } from "../components/icons";

export type Act = ScreenProps["act"];

export interface Picked {
  name: string;
  type: string;
  data: string; // Base64
  [key: string]: Json;
}

export function Header({ title, act, menu, children }: { title: string; act: Act; menu?: string; children?: ComponentChildren }) {
  return (
    <header class="account-header">
      <h1>{title}</h1>
      {children}
      {menu && (
        <button type="button" class="account-icon" aria-label={menu} onClick={() => void act("menu")}>
          <Ellipsis />
        </button>
      )}
    </header>
  );
}

// F5 (or Ctrl+R) fetches again instead of reloading the page.
export function useRefreshKey(act: Act, action = "refresh") {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "F5" || ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "r")) {
        event.preventDefault();
        void act(action);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [act, action]);
}

function base64Of(dataUrl: string): string {
  const comma = dataUrl.indexOf(",");
  return comma < 0 ? "" : dataUrl.slice(comma + 1);
}

function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("read failed"));
    reader.readAsDataURL(file);
  });
}

// The image editor of avatars: the centre square, at most 512 pixels wide, as JPEG.
export async function squareCrop(source: Blob | string, name: string): Promise<Picked> {
  const url = typeof source === "string" ? source : URL.createObjectURL(source);
  try {
    const image = new Image();
    image.src = url;
    await image.decode();
    const side = Math.min(image.naturalWidth, image.naturalHeight);
    const out = Math.min(512, side);
    const canvas = document.createElement("canvas");
    canvas.width = out;
    canvas.height = out;
    const context = canvas.getContext("2d");
    if (!context) throw new Error("no canvas");
    context.drawImage(image, (image.naturalWidth - side) / 2, (image.naturalHeight - side) / 2, side, side, 0, 0, out, out);
    return { name, type: "image/jpeg", data: base64Of(canvas.toDataURL("image/jpeg", 0.9)) };
  } finally {
    if (typeof source !== "string") URL.revokeObjectURL(url);
  }
}

// Lets the user pick a file; its bytes as the core takes them, or null when nothing was chosen.
export function pickFile(accept: string): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = accept;
    input.onchange = () => resolve(input.files?.[0] ?? null);
    input.click();
  });
}

export async function pickedOf(file: File): Promise<Picked> {
  return { name: file.name, type: file.type || "application/octet-stream", data: base64Of(await readDataUrl(file)) };
}

// "Take a photo": the camera in a dialog; the shot as a JPEG data URL.
export function CameraShot({ onShot, onClose }: { onShot: (dataUrl: string) => void; onClose: () => void }) {
  const video = useRef<HTMLVideoElement>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let stream: MediaStream | null = null;
    let stopped = false;
    navigator.mediaDevices
      ?.getUserMedia({ video: true, audio: false })
      .then((s) => {
        stream = s;
        if (stopped || !video.current) return s.getTracks().forEach((track) => track.stop());
        video.current.srcObject = s;
        void video.current.play().catch(() => undefined);
      })
      .catch(() => setFailed(true));
    return () => {
      stopped = true;
      stream?.getTracks().forEach((track) => track.stop());
    };
  }, []);
  const shoot = () => {
    const v = video.current;
    if (!v || v.videoWidth === 0) return;
    const canvas = document.createElement("canvas");
    canvas.width = v.videoWidth;
    canvas.height = v.videoHeight;
    canvas.getContext("2d")?.drawImage(v, 0, 0);
    onShot(canvas.toDataURL("image/jpeg", 0.9));
  };
  return (
    <div class="alert-backdrop">
      <div class="alert camera-shot" role="dialog" aria-modal="true">
        {failed ? <p>{t("scanqr.error.there_was_an_error")}</p> : <video ref={video} muted playsInline />}
        <div class="alert-buttons">
          <button type="button" onClick={onClose}>
            {t("accountsettings.accountsettings.cancel")}
          </button>
          {!failed && (
            <button type="button" class="primary" onClick={shoot}>
              {t("accountsettings.accountsettings.take_a_photo")}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}

// "Take a photo" / "Choose from gallery" / "Cancel" for a picture; the chosen picture (square when asked)
// goes to the core through `send`.
export function PictureChooser({ square, edit, send, labels }: {
  square: boolean;
  // The picture editor opens first; its frame goes with the whole picture as `crop` (the core cuts it).
  edit?: boolean;
  send: (picked: Picked) => void;
  labels: { button: string; take: string; choose: string; cancel: string };
}) {
  const [open, setOpen] = useState(false);
  const [camera, setCamera] = useState(false);
  const [editing, setEditing] = useState<{ blob: Blob; name: string } | null>(null);
  const choose = async () => {
    setOpen(false);
    const file = await pickFile("image/*");
    if (!file) return;
    if (edit) setEditing({ blob: file, name: file.name });
    else send(square ? await squareCrop(file, "velmora") : await pickedOf(file));
  };
  const shot = async (dataUrl: string) => {
    setCamera(false);
    if (edit) setEditing({ blob: await (await fetch(dataUrl)).blob(), name: "velmora.jpg" });
    else send(square ? await squareCrop(dataUrl, "velmora") : { name: "velmora", type: "image/jpeg", data: base64Of(dataUrl) });
  };
  const apply = async (frame: PictureFrame) => {
    const chosen = editing;
    setEditing(null);
    if (!chosen) return;
    const data = base64Of(await readDataUrl(chosen.blob));
    send({ name: chosen.name, type: chosen.blob.type || "image/jpeg", data, crop: { ...frame } });
  };
  return (
    <>
      <button type="button" class="account-secondary" onClick={() => setOpen(true)}>
        {t(labels.button)}
      </button>
      {open && (
        <div class="alert-backdrop sheet-backdrop" onClick={() => setOpen(false)}>
          <div class="sheet" role="menu" onClick={(event) => event.stopPropagation()}>
            <button type="button" role="menuitem" class="sheet-button" onClick={() => { setOpen(false); setCamera(true); }}>
              {t(labels.take)}
            </button>
            <button type="button" role="menuitem" class="sheet-button" onClick={() => void choose()}>
              {t(labels.choose)}
            </button>
            <button type="button" role="menuitem" class="sheet-button" onClick={() => setOpen(false)}>
              {t(labels.cancel)}
            </button>
          </div>
        </div>
      )}
      {camera && <CameraShot onShot={(url) => void shot(url)} onClose={() => setCamera(false)} />}
      {editing && <ImageEditor source={editing.blob} onApply={(frame) => void apply(frame)} onCancel={() => setEditing(null)} />}
    </>
  );
}

export function ShareSheet({ share, act }: { share: ShareState | null | undefined; act: Act }) {
  if (!share) return null;
  return <Share share={share as unknown as { [key: string]: Json }} act={act} />;
}

export function Avatar({ url, size = 48 }: { url: string; size?: number }) {
  return <img class="account-avatar" src={url} alt="" width={size} height={size} />;
}

// A labelled text input whose value the core holds.
export function Field({ label, value, onInput, type = "text", name }: {
  label: string;
  value: string;
  onInput: (value: string) => void;
  type?: string;
  name: string;
}) {
  return (
    <label class="account-field">
      <span>{t(label)}</span>
      <input type={type} name={name} value={value} onInput={(event) => onInput(event.currentTarget.value)} />
    </label>
  );
}

// A yes/no screen (deleting the account, a specialist card, an enterprise).
export function Confirm({ question, sure, no, yes, busy, act, noAction, yesAction, children }: {
  question: string;
  sure?: string;
  no: string;
  yes: string;
  busy: boolean;
  act: Act;
  noAction: string;
  yesAction: string;
  children?: ComponentChildren;
}) {
  return (
    <div class="account confirm">
      <h1>{t(question)}</h1>
      {sure && <p>{t(sure)}</p>}
      {children}
      <div class="confirm-buttons">
        <button type="button" class="account-secondary" onClick={() => void act(noAction)}>
          {t(no)}
        </button>
        <button type="button" class="account-danger" disabled={busy} onClick={() => void act(yesAction)}>
          {t(yes)}
        </button>
      </div>
    </div>
  );
}
