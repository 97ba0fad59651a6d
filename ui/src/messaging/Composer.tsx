// The conversation's composer: the editor (its text lives in the core, which sets it only on a new
// revision), formatting, emoji, attachments handed to the core in parts, and voice recording.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { useFileDrop } from "../components/fileDrop";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import type { ComposerState } from "./types";
import { Maximize2, Mic, Paperclip, Redo2, RemoveFormatting, SendHorizontal, Smile, Square, Trash2, Undo2, X } from "../components/icons";
import { MediaIcon } from "../components/MediaIcon";

const kEmoji = ["😀", "😂", "😍", "👍", "🙏", "🎉", "❤️", "😢", "😮", "🔥", "👋", "✅"];
const kPart = 768 * 1024; // bytes of a file sent to the core per call

// The payload of a data URL read from part of a file.
function readBase64(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ""));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

// Hands one file to the core in parts under `prefix` ("attach", "avatar"); the core writes and prepares it.
export async function sendFile(file: File, act: ScreenProps["act"], prefix: string) {
  const begun = (await act(`${prefix}_begin`, { name: file.name, type: file.type || "application/octet-stream", size: file.size })) as {
    id?: string;
  } | null;
  const id = begun?.id ?? "";
  try {
    for (let offset = 0; offset < file.size; offset += kPart) {
      await act(`${prefix}_part`, { id, data: await readBase64(file.slice(offset, offset + kPart)) });
    }
    await act(`${prefix}_end`, { id });
  } catch (error) {
    await act(`${prefix}_abort`, { id });
    throw error;
  }
}

async function sendFiles(files: FileList | File[], act: ScreenProps["act"]) {
  for (const file of Array.from(files)) await sendFile(file, act, "attach");
}

function toBase64(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// Microphone samples as 16-bit PCM, sent to the core about once a second while recording.
class VoiceRecorder {
  private context: AudioContext | null = null;
  private stream: MediaStream | null = null;
  private buffer: Int16Array[] = [];
  private timer = 0;
  constructor(private act: ScreenProps["act"]) {}

  async start() {
    this.stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    this.context = new AudioContext();
    await this.act("voice_begin", { sample_rate: this.context.sampleRate });
    const source = this.context.createMediaStreamSource(this.stream);
    const processor = this.context.createScriptProcessor(4096, 1, 1);
    processor.onaudioprocess = (event) => {
      const input = event.inputBuffer.getChannelData(0);
      const samples = new Int16Array(input.length);
      for (let i = 0; i < input.length; i++) samples[i] = Math.max(-1, Math.min(1, input[i])) * 0x7fff;
      this.buffer.push(samples);
    };
    source.connect(processor);
    processor.connect(this.context.destination);
    this.timer = window.setInterval(() => void this.flush(), 1000);
  }

  private async flush() {
    const parts = this.buffer;
    this.buffer = [];
    const length = parts.reduce((n, p) => n + p.length, 0);
    if (length === 0) return;
    const all = new Int16Array(length);
    let at = 0;
    for (const p of parts) {
      all.set(p, at);
      at += p.length;
    }
    await this.act("voice_part", { data: toBase64(new Uint8Array(all.buffer)) });
  }

  async stop(keep: boolean) {
    window.clearInterval(this.timer);
    this.stream?.getTracks().forEach((track) => track.stop());
    await this.context?.close();
    if (keep) await this.flush();
    await this.act(keep ? "voice_end" : "voice_discard");
  }
}

export function Composer({ composer, act }: { composer: ComposerState; act: ScreenProps["act"] }) {
  const editor = useRef<HTMLDivElement>(null);
  const [bar, setBar] = useState(false);
  const [emoji, setEmoji] = useState(false);
  const [large, setLarge] = useState(false);
  const [attachMenu, setAttachMenu] = useState(false);
  const [started, setStarted] = useState(0);
  const [, tick] = useState(0);
  const recorder = useRef<VoiceRecorder | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const photoInput = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (!started) return;
    const timer = window.setInterval(() => tick((n) => n + 1), 500);
    return () => window.clearInterval(timer);
  }, [started]);
  const elapsed = started ? Math.floor((Date.now() - started) / 1000) : 0;
  const record = async () => {
    if (recorder.current) {
      const r = recorder.current;
      recorder.current = null;
      setStarted(0);
      await r.stop(true);
      return;
    }
    const r = new VoiceRecorder(act);
    recorder.current = r;
    try {
      await r.start();
      setStarted(Date.now());
    } catch {
      recorder.current = null;
    }
  };
  const discard = async () => {
    const r = recorder.current;
    recorder.current = null;
    setStarted(0);
    if (r) await r.stop(false);
  };
  const picked = (input: HTMLInputElement | null) => {
    if (input?.files?.length) void sendFiles(input.files, act).finally(() => (input.value = ""));
    setAttachMenu(false);
  };
  const revision = composer.revision;
  const blocked = composer.blocked ?? "";
  const busy = composer.busy;
  // Until the chat is loaded (and, for a secure chat, its key known) nothing can be written.
  const closed = !!blocked || !composer.ready;
  // Files dropped on the composer or pasted into it take the attachment menu's way.
  const drop = useFileDrop((files) => void sendFiles(files, act), !closed && !composer.join);
  // Why the core refuses to send this text (its screening said "deny"), and whether the button may send.
  const refused = composer.refused ?? "";
  const sendEnabled = composer.send_enabled;

  // The core sets the text itself only on a new revision (cleared, editing, replying); typing never waits
  // for it.
  useLayoutEffect(() => {
    if (!editor.current) return;
    editor.current.innerHTML = composer.html;
    editor.current.focus();
  }, [revision]);

  const changed = () => void act("composer", { html: editor.current?.innerHTML ?? "" });
  const send = (enter = false) => {
    changed();
    void act("send", enter ? { enter: true } : {});
  };
  const format = (command: string) => {
    document.execCommand(command);
    changed();
  };

  if (composer.join) {
    return (
      <div class="composer">
        <button type="button" class="composer-join" onClick={() => void act("join")}>
          {t("chat.chat.join_the_chat")}
        </button>
      </div>
    );
  }
  const quote = composer.quote;
  return (
    <div class={`composer${large ? " large" : ""}${drop.over ? " drop-over" : ""}`} {...drop.handlers}>
      {composer.mode === "edit" && (
        <div class="composer-mode">
          {t("chat.chat.message_editing_mode")}
          <button type="button" onClick={() => void act("cancel")} aria-label={t("chat.chat.cancel")}>
            <X />
          </button>
        </div>
      )}
      {quote && (
        <div class="composer-mode">
          {t("chat.chat.quoting")} {quote.author}: {quote.text}
          <button type="button" onClick={() => void act("cancel")} aria-label={t("chat.chat.cancel")}>
            <X />
          </button>
        </div>
      )}
      {blocked && <div class="composer-blocked" role="status">{t(blocked)}</div>}
      {refused && <div class="composer-blocked" role="alert">{t(refused)}</div>}
      {(composer.attachments.length > 0 || composer.voice) && (
        <ul class="composer-attachments">
          {composer.attachments.map((a) => {
            return (
              <li key={a.id}>
                <MediaIcon type={a.type} />{" "}
                {a.name}
                <button type="button" aria-label={t("chat.chat.remove")} onClick={() => void act("detach", { id: a.id })}>
                  <X />
                </button>
              </li>
            );
          })}
          {composer.voice ? (
            <li>
              <Mic /> {composer.voice}
              <button type="button" aria-label={t("chat.chat.remove")} onClick={() => void act("voice_discard")}>
                <X />
              </button>
            </li>
          ) : null}
        </ul>
      )}
      {attachMenu && (
        <div class="composer-attach-menu" role="menu">
          <strong>{t("chat.chat.select_attachment_option")}</strong>
          <button type="button" role="menuitem" onClick={() => photoInput.current?.click()}>
            {t("chat.chat.take_a_photo")}
          </button>
          <button type="button" role="menuitem" onClick={() => fileInput.current?.click()}>
            {t("chat.chat.choose_file")}
          </button>
          <button type="button" role="menuitem" onClick={() => setAttachMenu(false)}>
            {t("chat.chat.cancel")}
          </button>
        </div>
      )}
      <input ref={fileInput} type="file" multiple hidden onChange={() => picked(fileInput.current)} />
      <input ref={photoInput} type="file" accept="image/*" capture="environment" hidden onChange={() => picked(photoInput.current)} />
      {bar && (
        <div class="composer-bar">
          <button type="button" aria-label={t("app.controls.undo")} onClick={() => format("undo")}><Undo2 /></button>
          <button type="button" aria-label={t("app.controls.redo")} onClick={() => format("redo")}><Redo2 /></button>
          <button type="button" aria-label={t("app.controls.bold")} onClick={() => format("bold")}><b>B</b></button>
          <button type="button" aria-label={t("app.controls.italic")} onClick={() => format("italic")}><i>I</i></button>
          <button type="button" aria-label={t("app.controls.underline")} onClick={() => format("underline")}><u>U</u></button>
          <button type="button" aria-label={t("app.controls.strikethrough")} onClick={() => format("strikeThrough")}><del>S</del></button>
          <button type="button" aria-label={t("app.controls.clear_formatting")} onClick={() => format("removeFormat")}><RemoveFormatting /></button>
        </div>
      )}
      {emoji && (
        <div class="composer-emoji">
          {kEmoji.map((e) => (
            <button
              type="button"
              key={e}
              onClick={() => {
                if (editor.current) editor.current.innerHTML += e;
                changed();
              }}
            >
              {e}
            </button>
          ))}
        </div>
      )}
      <div class="composer-row">
        <button type="button" onClick={() => setBar(!bar)} aria-label={t("app.controls.formatting")}>Aa</button>
        <button type="button" onClick={() => setEmoji(!emoji)} aria-label={t("app.controls.emoji")}><Smile /></button>
        <button type="button" class="composer-attach" onClick={() => setAttachMenu(!attachMenu)} aria-label={t("chat.chat.select_attachment_option")} disabled={closed}>
          <Paperclip />
        </button>
        <div
          ref={editor}
          class="composer-input"
          contentEditable={!closed}
          role="textbox"
          aria-multiline="true"
          aria-label={t("chat.chat.send_a_message")}
          aria-disabled={closed || undefined}
          data-placeholder={t("chat.chat.send_a_message")}
          onInput={changed}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !event.shiftKey) {
              event.preventDefault();
              if (!busy && !closed) send(true);
            } else if (event.key === "Escape") {
              void act("cancel");
            }
          }}
        />
        <button type="button" onClick={() => setLarge(!large)} aria-label={t("app.controls.expand")}><Maximize2 /></button>
        {started ? (
          <>
            <span class="composer-timer">
              {String(Math.floor(elapsed / 60)).padStart(2, "0")}:{String(elapsed % 60).padStart(2, "0")}
            </span>
            <button type="button" onClick={() => void discard()} aria-label={t("app.controls.discard")}><Trash2 /></button>
          </>
        ) : null}
        <button type="button" class={started ? "composer-record on" : "composer-record"} onClick={() => void record()} aria-label={t(started ? "app.controls.stop_recording" : "app.controls.record_a_voice_message")} disabled={closed}>
          {started ? <Square /> : <Mic />}
        </button>
        <button type="button" class="composer-send" aria-label={t("app.controls.send")} disabled={!sendEnabled || closed} onClick={() => send()}>
          <SendHorizontal />
        </button>
      </div>
    </div>
  );
}
