// The page's side of the platform services in velmora-web (a plain browser has no native dialogs the core can
// reach): the core asks with the event "platform.request" and the page answers with "platform.answer".
// Importing this module installs the listener.
import { bridge, type Json } from "../bridge";

interface PlatformRequest {
  id?: number;
  kind: "save" | "open" | "confirm" | "external" | "notify";
  name?: string;
  type?: string;
  data?: string;
  title?: string;
  message?: string;
  url?: string;
  tag?: string;
  body?: string;
  click_data?: Json;
  buttons?: { action_id: string; label: string }[];
}

function bytesOfBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function base64OfBytes(bytes: Uint8Array): string {
  let binary = "";
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  }
  return btoa(binary);
}

function save(request: PlatformRequest): boolean {
  const blob = new Blob([bytesOfBase64(request.data ?? "") as BlobPart], {
    type: request.type ?? "application/octet-stream",
  });
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = request.name ?? "download";
  link.rel = "noopener";
  link.style.display = "none";
  document.body.appendChild(link);
  link.click();
  link.remove();
  // Revoked later: the browser reads the blob after the click returns.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
  return true;
}

function open(): Promise<Json> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.style.display = "none";
    let settled = false;
    const finish = (value: Json) => {
      if (settled) return;
      settled = true;
      input.remove();
      resolve(value);
    };
    input.addEventListener("change", () => {
      const file = input.files?.[0];
      if (!file) {
        finish(null);
        return;
      }
      file.arrayBuffer().then(
        (buffer) => finish({ name: file.name, data: base64OfBytes(new Uint8Array(buffer)) }),
        () => finish(null),
      );
    });
    input.addEventListener("cancel", () => finish(null));
    document.body.appendChild(input);
    input.click();
  });
}

function confirmDialog(request: PlatformRequest): Promise<boolean> {
  const text = request.message ?? "";
  return Promise.resolve(window.confirm(request.title ? `${request.title}\n\n${text}` : text));
}

function external(request: PlatformRequest): void {
  const url = request.url ?? "";
  if (!/^https?:\/\//i.test(url)) return;
  window.open(url, "_blank", "noopener,noreferrer");
}

function notify(request: PlatformRequest): void {
  if (!("Notification" in window) || Notification.permission !== "granted") return;
  const shown = new Notification(request.title ?? "", { body: request.body ?? "", tag: request.tag });
  shown.onclick = () => {
    window.focus();
    void bridge.call("platform.notificationClicked", { click_data: request.click_data ?? null, action_id: "" });
    shown.close();
  };
}

async function handle(request: PlatformRequest): Promise<void> {
  let result: Json = null;
  switch (request.kind) {
    case "save":
      result = save(request);
      break;
    case "open":
      result = await open();
      break;
    case "confirm":
      result = await confirmDialog(request);
      break;
    case "external":
      external(request);
      return;
    case "notify":
      notify(request);
      return;
  }
  if (request.id !== undefined) await bridge.call("platform.answer", { id: request.id, result });
}

bridge.on("platform.request", (data) => {
  void handle(data as unknown as PlatformRequest).catch(() => {
    // A request the page could not serve is answered as refused, so the core never waits for ever.
    const id = (data as unknown as PlatformRequest).id;
    if (id !== undefined) void bridge.call("platform.answer", { id, result: null });
  });
});
