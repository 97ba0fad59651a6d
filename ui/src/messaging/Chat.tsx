// "Chat": one conversation. The core sends rows ready to draw (texts as element trees, never markup) and
// decides every rule; this view keeps only what is on screen rendered, reports what is visible and forwards
// the composer's text and keys.
import type { ComponentChildren } from "preact";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import type { Json } from "../bridge";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { type Row, arr, obj, rowsOf, str } from "./rows";
import { Share } from "./Chats";
import "./Chat.css";

const kEstimate = 72; // px: a row's height until it has been measured
const kOverscan = 800; // px rendered above and below the viewport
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

// Hands files to the core in parts; the core writes and prepares them.
async function sendFiles(files: FileList, act: ScreenProps["act"]) {
  for (const file of Array.from(files)) {
    const begun = obj(await act("attach_begin", { name: file.name, type: file.type || "application/octet-stream", size: file.size }));
    const id = str(begun.id);
    try {
      for (let offset = 0; offset < file.size; offset += kPart) {
        await act("attach_part", { id, data: await readBase64(file.slice(offset, offset + kPart)) });
      }
      await act("attach_end", { id });
    } catch (error) {
      await act("attach_abort", { id });
      throw error;
    }
  }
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

// An element tree from the core: only its tags and the attributes it kept are ever created.
function Nodes({ nodes }: { nodes: Json | undefined }): ComponentChildren {
  return arr(nodes).map((node, index) => {
    if (typeof node === "string") return node;
    const element = obj(node);
    const children = <Nodes nodes={element.children} />;
    const style = str(element.style) || undefined;
    switch (str(element.tag)) {
      case "a":
        return element.href ? (
          <a key={index} href={str(element.href)} target="_blank" rel="noopener noreferrer" style={style}>
            {children}
          </a>
        ) : (
          <span key={index}>{children}</span>
        );
      case "br":
        return <br key={index} />;
      case "p":
        return <p key={index} style={style}>{children}</p>;
      case "b":
        return <b key={index} style={style}>{children}</b>;
      case "strong":
        return <strong key={index} style={style}>{children}</strong>;
      case "i":
        return <i key={index} style={style}>{children}</i>;
      case "em":
        return <em key={index} style={style}>{children}</em>;
      case "u":
        return <u key={index} style={style}>{children}</u>;
      case "del":
        return <del key={index} style={style}>{children}</del>;
      default:
        return <span key={index} style={style}>{children}</span>;
    }
  });
}

function Media({ items }: { items: Json[] }) {
  return (
    <div class="msg-media">
      {items.map((value) => {
        const item = obj(value);
        const url = str(item.url);
        const state = str(item.state);
        if (state === "progress") {
          return (
            <div class="msg-upload" key={str(item.id)}>
              <progress max={1} value={Number(item.value) || 0} />
            </div>
          );
        }
        if (state === "others_uploading") {
          return <div class="msg-upload-other" key={str(item.id)}>{t("chat.chat.user_is_uploading_file")}</div>;
        }
        switch (str(item.type)) {
          case "image":
            return (
              <a key={str(item.id)} href={url} target="_blank" rel="noopener noreferrer">
                <img class="msg-image" src={url} alt="" loading="lazy" />
              </a>
            );
          case "video":
            return <video key={str(item.id)} class="msg-video" src={url} poster={str(item.poster) || undefined} controls preload="metadata" />;
          case "audio":
            return <audio key={str(item.id)} src={url} controls preload="none" />;
          default:
            return (
              <a key={str(item.id)} class="msg-file" href={url} download>
                {t("chat.chat.download_file")}
              </a>
            );
        }
      })}
    </div>
  );
}

function Quote({ quote }: { quote: Row }) {
  const name = str(quote.name) || str(quote.author);
  return (
    <blockquote class="msg-quote">
      <div class="msg-quote-author">
        {str(quote.avatar) && <img src={str(quote.avatar)} alt="" />}
        <span>{name}</span>
      </div>
      {quote.quote ? <Quote quote={obj(quote.quote)} /> : null}
      <div class="msg-text">
        <Nodes nodes={quote.text} />
      </div>
    </blockquote>
  );
}

function Previews({ items }: { items: Json[] }) {
  if (items.length === 0) return null;
  return (
    <div class={items.length === 1 ? "msg-previews one" : "msg-previews"}>
      {items.map((value, index) => {
        const p = obj(value);
        return (
          <a key={index} class="msg-preview" href={str(p.url)} target="_blank" rel="noopener noreferrer">
            {str(p.image) && <img src={str(p.image)} alt="" loading="lazy" />}
            <strong>{str(p.title)}</strong>
            <span>{str(p.description)}</span>
          </a>
        );
      })}
    </div>
  );
}

function Bubble({ row, act }: { row: Row; act: ScreenProps["act"] }) {
  const key = str(row.key);
  const own = row.own === true;
  const menu = (event: Event) => {
    event.preventDefault();
    if (row.menu === true) void act("message_menu", { message_id: key });
  };
  return (
    <div class={own ? "msg own" : "msg"} onContextMenu={menu}>
      <div class="msg-bubble">
        <Media items={arr(row.media)} />
        {!row.quote && <Previews items={arr(row.previews)} />}
        {row.quote ? <Quote quote={obj(row.quote)} /> : null}
        <div class="msg-text">
          <Nodes nodes={row.text} />
        </div>
        {row.forward ? (
          <div class="msg-forward">
            <span>{str(obj(row.forward).chat_name)}</span> <Nodes nodes={obj(row.forward).text} />
          </div>
        ) : null}
      </div>
      <div class="msg-meta">
        {row.edited === true && <span class="msg-edited">{t("chat.chat.edited")}</span>}
        {arr(row.readers).map((r) => (
          <img class="msg-reader" key={str(obj(r).username)} src={str(obj(r).avatar)} alt={str(obj(r).username)} />
        ))}
        {row.readers_more === true && <span>...</span>}
        <span class="msg-time">{str(row.time)}</span>
        {!own && (
          <button type="button" class="msg-author" onClick={() => void act("author", { username: str(row.author_username) })}>
            {str(row.author_avatar) && <img src={str(row.author_avatar)} alt="" />}
            {str(row.author)}
          </button>
        )}
        {arr(row.reactions).map((value) => {
          const r = obj(value);
          return (
            <button
              type="button"
              key={str(r.emoji)}
              class={r.mine === true ? "msg-reaction mine" : "msg-reaction"}
              onClick={() => r.mine === true && void act("reaction", { message_id: key })}
            >
              {str(r.emoji)} {Number(r.count) || 0}
            </button>
          );
        })}
        {row.menu === true && (
          <button type="button" class="msg-menu" aria-label={t("chat.chat.actions_for_the_message")} onClick={menu}>
            ⋮
          </button>
        )}
      </div>
    </div>
  );
}

function MessageRow({ row, act }: { row: Row; act: ScreenProps["act"] }) {
  switch (str(row.kind)) {
    case "action": {
      const a = obj(row.action);
      return (
        <div class="msg-action">
          {str(a.avatar) && <img src={str(a.avatar)} alt="" />}
          <span>
            <strong>{str(a.name)}</strong> {t(str(a.text))} <time>{str(a.time)}</time>
          </span>
        </div>
      );
    }
    case "deleted":
      return <div class="msg deleted">{t("chat.chat.deleted_message")}</div>;
    case "deleted_poll":
      return <div class="msg deleted">{t("chat.chat.deleted_poll")}</div>;
    case "bubble":
      return <Bubble row={row} act={act} />;
    default:
      return <div class="msg empty" />;
  }
}

function Composer({ state, act }: { state: ScreenProps["state"]; act: ScreenProps["act"] }) {
  const composer = obj(state.composer);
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
  const revision = Number(composer.revision) || 0;
  const blocked = str(composer.blocked);
  const busy = composer.busy === true;
  // Until the chat is loaded (and, for a secure chat, its key known) nothing can be written.
  const closed = !!blocked || composer.ready !== true;

  // The core sets the text itself only on a new revision (cleared, editing, replying); typing never waits
  // for it.
  useLayoutEffect(() => {
    if (!editor.current) return;
    editor.current.innerHTML = str(composer.html);
    editor.current.focus();
  }, [revision]);

  const changed = () => void act("composer", { html: editor.current?.innerHTML ?? "" });
  const send = () => {
    changed();
    void act("send");
  };
  const format = (command: string) => {
    document.execCommand(command);
    changed();
  };

  if (composer.join === true) {
    return (
      <div class="composer">
        <button type="button" class="composer-join" onClick={() => void act("join")}>
          {t("chat.chat.join_the_chat")}
        </button>
      </div>
    );
  }
  const quote = composer.quote ? obj(composer.quote) : null;
  return (
    <div class={large ? "composer large" : "composer"}>
      {composer.mode === "edit" && (
        <div class="composer-mode">
          {t("chat.chat.message_editing_mode")}
          <button type="button" onClick={() => void act("cancel")} aria-label={t("chat.chat.cancel")}>
            ✕
          </button>
        </div>
      )}
      {quote && (
        <div class="composer-mode">
          {t("chat.chat.quoting")} {str(quote.author)}: {str(quote.text)}
          <button type="button" onClick={() => void act("cancel")} aria-label={t("chat.chat.cancel")}>
            ✕
          </button>
        </div>
      )}
      {blocked && <div class="composer-blocked" role="status">{t(blocked)}</div>}
      {(arr(composer.attachments).length > 0 || composer.voice) && (
        <ul class="composer-attachments">
          {arr(composer.attachments).map((value) => {
            const a = obj(value);
            return (
              <li key={str(a.id)}>
                {str(a.type) === "image" ? "🖼" : str(a.type) === "video" ? "🎞" : str(a.type) === "audio" ? "🎵" : "📄"}{" "}
                {str(a.name)}
                <button type="button" aria-label={t("chat.chat.remove")} onClick={() => void act("detach", { id: str(a.id) })}>
                  ✕
                </button>
              </li>
            );
          })}
          {composer.voice ? (
            <li>
              🎤 {str(composer.voice)}
              <button type="button" aria-label={t("chat.chat.remove")} onClick={() => void act("voice_discard")}>
                ✕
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
          <button type="button" onClick={() => format("undo")}>↶</button>
          <button type="button" onClick={() => format("redo")}>↷</button>
          <button type="button" onClick={() => format("bold")}><b>B</b></button>
          <button type="button" onClick={() => format("italic")}><i>I</i></button>
          <button type="button" onClick={() => format("underline")}><u>U</u></button>
          <button type="button" onClick={() => format("strikeThrough")}><del>S</del></button>
          <button type="button" onClick={() => format("removeFormat")}>⌫</button>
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
        <button type="button" onClick={() => setBar(!bar)} aria-label="format">Aa</button>
        <button type="button" onClick={() => setEmoji(!emoji)} aria-label="emoji">☺</button>
        <button type="button" class="composer-attach" onClick={() => setAttachMenu(!attachMenu)} aria-label={t("chat.chat.select_attachment_option")} disabled={closed}>
          📎
        </button>
        <div
          ref={editor}
          class="composer-input"
          contentEditable={!closed}
          role="textbox"
          aria-multiline="true"
          data-placeholder={t("chat.chat.send_a_message")}
          onInput={changed}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !event.shiftKey) {
              event.preventDefault();
              if (!busy && !closed) send();
            } else if (event.key === "Escape") {
              void act("cancel");
            }
          }}
        />
        <button type="button" onClick={() => setLarge(!large)} aria-label="expand">⤢</button>
        {started ? (
          <>
            <span class="composer-timer">
              {String(Math.floor(elapsed / 60)).padStart(2, "0")}:{String(elapsed % 60).padStart(2, "0")}
            </span>
            <button type="button" onClick={() => void discard()} aria-label="discard">🗑</button>
          </>
        ) : null}
        <button type="button" class={started ? "composer-record on" : "composer-record"} onClick={() => void record()} aria-label="voice" disabled={closed}>
          {started ? "⏹" : "🎤"}
        </button>
        <button type="button" class="composer-send" disabled={busy || closed} onClick={send}>
          ➤
        </button>
      </div>
    </div>
  );
}

export function Chat({ state, lists, act }: ScreenProps) {
  const list = lists.messages;
  // Every list change brings a new map; sorting happens once per change, not per frame.
  const rows = useMemo(() => rowsOf(lists, "messages"), [list]);
  const scroller = useRef<HTMLDivElement>(null);
  const heights = useRef(new Map<string, number>());
  const [view, setView] = useState({ top: 0, height: 800 });
  const [measured, remeasured] = useState(0);
  const reported = useRef("");
  const chat = obj(state.chat);
  const divider = state.divider ? obj(state.divider) : null;
  const notice = state.notice ? obj(state.notice) : null;
  const [noticeShown, setNoticeShown] = useState(false);

  // Offsets from measured (or estimated) heights; only the rows near the viewport are rendered.
  const { offsets, total } = useMemo(() => {
    const offsets = new Float64Array(rows.length + 1);
    let total = 0;
    rows.forEach((row, i) => {
      offsets[i] = total;
      total += heights.current.get(str(row.key)) ?? kEstimate;
    });
    offsets[rows.length] = total;
    return { offsets, total };
  }, [rows, measured]);
  // The first row whose bottom is below `y` (binary search over the offsets).
  const rowAt = (y: number) => {
    let lo = 0;
    let hi = rows.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (offsets[mid + 1] <= y) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  const first = rowAt(view.top - kOverscan);
  const last = Math.min(rows.length, rowAt(view.top + view.height + kOverscan) + 1);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    let changed = false;
    for (const child of Array.from(el.querySelectorAll<HTMLElement>("[data-row]"))) {
      const key = child.dataset.row ?? "";
      const h = child.offsetHeight;
      if (h && heights.current.get(key) !== h) {
        heights.current.set(key, h);
        changed = true;
      }
    }
    if (changed) remeasured((n) => n + 1);
  });

  const report = () => {
    const el = scroller.current;
    if (!el) return;
    setView({ top: el.scrollTop, height: el.clientHeight });
    const bottom = el.scrollTop + el.clientHeight;
    const index = Math.min(rows.length - 1, rowAt(bottom - 1));
    const lastVisible = rows[index] ? str(rows[index].key) : "";
    const atBottom = el.scrollHeight - bottom < 24;
    const signature = `${lastVisible}|${atBottom}`;
    if (signature !== reported.current) {
      reported.current = signature;
      void act("visible", { last: lastVisible, at_bottom: atBottom });
    }
  };

  // Scroll requests from the core: a message or the bottom, after the delay, retried while not rendered.
  const scroll = state.scroll ? obj(state.scroll) : null;
  useEffect(() => {
    if (!scroll) return;
    let tries = Number(scroll.retries) || 0;
    let timer = 0;
    const attempt = () => {
      const el = scroller.current;
      const target = str(scroll.to);
      if (!el || rows.length === 0) {
        if (tries-- > 0) timer = window.setTimeout(attempt, 200);
        return;
      }
      const index = target === "bottom" ? -1 : rows.findIndex((r) => str(r.key) === target);
      el.scrollTop = index < 0 ? el.scrollHeight : offsets[index];
      report();
    };
    timer = window.setTimeout(attempt, Number(scroll.delay) || 0);
    return () => window.clearTimeout(timer);
  }, [Number(scroll?.seq) || 0]);

  useEffect(() => {
    if (!notice) return;
    setNoticeShown(true);
    const timer = window.setTimeout(() => setNoticeShown(false), Number(notice.ms) || 5000);
    return () => window.clearTimeout(timer);
  }, [Number(notice?.seq) || 0]);

  // The floating date: the last visible row's day, when it has one.
  const bottomIndex = Math.max(0, Math.min(rows.length - 1, last - 1));
  const floating = rows.length ? str(rows[bottomIndex].day) : "";
  const name = chat.name_is_key === true ? t(str(chat.name)) : str(chat.name);
  const background = obj(state.background);
  const backgroundStyle = background.image
    ? { backgroundImage: `url("${encodeURI(str(background.image))}")` }
    : background.color
      ? { background: str(background.color) }
      : undefined;

  return (
    <section class="conversation" onKeyDown={(e) => e.key === "F5" && (e.preventDefault(), void act("refresh"))}>
      <header class="conversation-header">
        <button type="button" class="conversation-title" onClick={() => void act("title")}>
          {chat.saved === true ? (
            <span class="chat-avatar-saved" aria-hidden="true">🔖</span>
          ) : (
            str(chat.avatar) && <img src={str(chat.avatar)} alt="" />
          )}
          <span>
            <strong>{name}</strong>
            {chat.subscribers !== null && chat.subscribers !== undefined && (
              <small>
                {Number(chat.subscribers) || 0} {t("chat.chat.joined")}
              </small>
            )}
          </span>
        </button>
        {chat.refreshable === true && (
          <button type="button" onClick={() => void act("refresh")} aria-label="refresh">
            ⟳
          </button>
        )}
        <button type="button" onClick={() => void act("menu")} aria-label={t("chat.chat.actions_for_the_chat")}>
          ⋮
        </button>
      </header>
      {state.loaded !== true && <progress class="conversation-progress" max={1} value={Number(state.progress) || 0} />}
      {floating && <div class="conversation-date">{floating}</div>}
      <div class="conversation-scroll" ref={scroller} onScroll={report} style={backgroundStyle}>
        <div style={{ height: `${total}px`, position: "relative" }}>
          {rows.slice(first, last).map((row, i) => {
            const key = str(row.key);
            return (
              <div key={key} data-row={key} class="conversation-row" style={{ top: `${offsets[first + i]}px` }}>
                {divider && str(divider.before) === key && (
                  <div class="msg-divider">
                    {t("chat.chat.unviewed_activity")} ({Number(divider.count) || 0})
                  </div>
                )}
                <MessageRow row={row} act={act} />
              </div>
            );
          })}
        </div>
      </div>
      {notice && noticeShown && (
        <div class="conversation-notice" role="alert">
          {t(str(notice.text))}
        </div>
      )}
      <Composer state={state} act={act} />
      {state.share ? <Share share={obj(state.share)} act={act} /> : null}
    </section>
  );
}
