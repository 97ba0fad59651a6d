// "Chat": one conversation. The core sends rows ready to draw (texts as element trees, never markup) and
// decides every rule; this view keeps only what is on screen rendered, reports what is visible and forwards
// the composer's text and keys. The core publishes a window of the chat, not all of it: nearing either edge
// asks for the next rows, and the row at the top of the viewport stays where it is while rows come and go
// above it (or heights above it change once measured).
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { ForwardDialog, ReactionsDialog } from "../blogs/Dialogs";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Share } from "./Chats";
import { Composer } from "./Composer";
import { MessageRow } from "./Message";
import { HistorySheet, TagsSheet } from "./MessageSheets";
import { PollEditSheet, PollFormDialog, PollResultSheet } from "./Polls";
import { type ChatState, type ComposerState, type MessageRow as Row, listOf, stateOf } from "./types";
import "./Chat.css";
import { Bookmark, EllipsisVertical, RefreshCw } from "../components/icons";
import { Avatar } from "../components/Avatar";

const kEstimate = 72; // px: a row's height until it has been measured
const kOverscan = 800; // px rendered above and below the viewport
const kEdgeRows = 40; // rows left before a window edge when the next rows are asked for

const kNoComposer: ComposerState = {
  html: "",
  revision: 0,
  mode: "new",
  busy: false,
  ready: false,
  blocked: null,
  join: false,
  quote: null,
  attachments: [],
  voice: null,
  recording: false,
  refused: null,
  send_enabled: false,
};

export function Chat({ state, lists, act }: ScreenProps) {
  const s = stateOf<ChatState>({ state });
  const list = lists.messages;
  // Every list change brings a new map; sorting happens once per change, not per frame.
  const rows = useMemo(() => listOf<Row>(lists, "messages"), [list]);
  const scroller = useRef<HTMLDivElement>(null);
  const heights = useRef(new Map<string, number>());
  const [view, setView] = useState({ top: 0, height: 800 });
  const [measured, remeasured] = useState(0);
  const reported = useRef("");
  // The row at the top of the viewport and how far into it the viewport starts.
  const anchor = useRef<{ key: string; delta: number } | null>(null);
  const asked = useRef("");
  const indexOfKey = useMemo(() => new Map(rows.map((row, i) => [row.key, i])), [rows]);
  const windowEdges = s.window ?? null;
  const chat = s.chat ?? null;
  const divider = s.divider ?? null;
  const notice = s.notice ?? null;
  const [noticeShown, setNoticeShown] = useState(false);

  // Offsets from measured (or estimated) heights; only the rows near the viewport are rendered.
  const { offsets, total } = useMemo(() => {
    const offsets = new Float64Array(rows.length + 1);
    let total = 0;
    rows.forEach((row, i) => {
      offsets[i] = total;
      total += heights.current.get(row.key) ?? kEstimate;
    });
    offsets[rows.length] = total;
    return { offsets, total };
  }, [rows, measured]);
  // What the handlers read: the rows of the latest render, also in a timer set up by an earlier one.
  const live = useRef({ rows, offsets });
  live.current = { rows, offsets };
  // The first row whose bottom is below `y` (binary search over the offsets).
  const rowAt = (y: number) => {
    const { rows, offsets } = live.current;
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

  // Rows that came or went above the viewport, or heights measured there, leave what is read in place.
  useLayoutEffect(() => {
    const el = scroller.current;
    const a = anchor.current;
    if (!el || !a) return;
    const index = indexOfKey.get(a.key);
    if (index === undefined) return;
    const wanted = offsets[index] + a.delta;
    if (Math.abs(el.scrollTop - wanted) >= 1) el.scrollTop = wanted;
  }, [offsets]);

  // Nearing an edge of the window with more of the chat behind it: the core moves the window (once per edge
  // row, so a slow answer is not asked for again on every scroll event).
  const askForMore = (topIndex: number, bottomIndex: number) => {
    const { rows } = live.current;
    if (!windowEdges || rows.length === 0) return;
    let edge = "";
    if (windowEdges.before && topIndex < kEdgeRows) edge = `before|${rows[0].key}`;
    else if (windowEdges.after && bottomIndex >= rows.length - kEdgeRows) edge = `after|${rows[rows.length - 1].key}`;
    if (!edge || edge === asked.current) return;
    asked.current = edge;
    void act("window", { edge: edge.slice(0, edge.indexOf("|")) });
  };

  const report = () => {
    const el = scroller.current;
    if (!el) return;
    const { rows, offsets } = live.current;
    setView({ top: el.scrollTop, height: el.clientHeight });
    const topIndex = Math.min(rows.length - 1, rowAt(el.scrollTop));
    anchor.current = rows[topIndex] ? { key: rows[topIndex].key, delta: el.scrollTop - offsets[topIndex] } : null;
    const bottom = el.scrollTop + el.clientHeight;
    const index = Math.min(rows.length - 1, rowAt(bottom - 1));
    const lastVisible = rows[index] ? rows[index].key : "";
    const atBottom = el.scrollHeight - bottom < 24;
    askForMore(topIndex, index);
    const signature = `${lastVisible}|${atBottom}`;
    if (signature !== reported.current) {
      reported.current = signature;
      void act("visible", { last: lastVisible, at_bottom: atBottom });
    }
  };

  // Scroll requests from the core: a message or the bottom, after the delay, retried while not rendered.
  const scroll = s.scroll ?? null;
  useEffect(() => {
    if (!scroll) return;
    let tries = scroll.retries;
    let timer = 0;
    const attempt = () => {
      const el = scroller.current;
      const target = scroll.to;
      const { rows, offsets } = live.current;
      if (!el || rows.length === 0) {
        if (tries-- > 0) timer = window.setTimeout(attempt, 200);
        return;
      }
      const index = target === "bottom" ? -1 : rows.findIndex((r) => r.key === target);
      el.scrollTop = index < 0 ? el.scrollHeight : offsets[index];
      report();
    };
    timer = window.setTimeout(attempt, scroll.delay);
    return () => window.clearTimeout(timer);
  }, [scroll?.seq ?? 0]);

  useEffect(() => {
    if (!notice) return;
    setNoticeShown(true);
    const timer = window.setTimeout(() => setNoticeShown(false), notice.ms || 5000);
    return () => window.clearTimeout(timer);
  }, [notice?.seq ?? 0]);

  // "Copy message": the core chose the text; the page owns the clipboard.
  const clipboard = s.clipboard ?? null;
  useEffect(() => {
    if (!clipboard) return;
    void navigator.clipboard?.writeText(clipboard.text).catch(() => undefined);
  }, [clipboard?.seq ?? 0]);

  // A window that moved with the reader at its edge still (a short chat, a fast scroll): ask again.
  useEffect(() => {
    const el = scroller.current;
    if (!el || rows.length === 0) return;
    askForMore(Math.min(rows.length - 1, rowAt(el.scrollTop)), Math.min(rows.length - 1, rowAt(el.scrollTop + el.clientHeight - 1)));
  }, [rows, windowEdges?.before, windowEdges?.after]);

  // A click on a quote moves the conversation to the quoted message (the core brings its rows if needed).
  const jumpToQuote = (event: MouseEvent) => {
    const quoted = (event.target as HTMLElement | null)?.closest<HTMLElement>("[data-quoted]")?.dataset.quoted;
    if (quoted) void act("jump", { message_id: quoted });
  };

  // The floating date: the last visible row's day, when it has one.
  const bottomIndex = Math.max(0, Math.min(rows.length - 1, last - 1));
  const floating = rows.length ? rows[bottomIndex].day : "";
  const name = !chat ? "" : chat.name_is_key ? t(chat.name) : chat.name;
  const background = s.background ?? {};
  const backgroundStyle = background.image
    ? { backgroundImage: `url("${encodeURI(background.image)}")` }
    : background.color
      ? { background: background.color }
      : undefined;

  return (
    <section class="conversation" onKeyDown={(e) => e.key === "F5" && (e.preventDefault(), void act("refresh"))}>
      <header class="conversation-header">
        <button type="button" class="conversation-title" onClick={() => void act("title")}>
          {chat?.saved ? (
            <span class="chat-avatar-saved" aria-hidden="true"><Bookmark /></span>
          ) : (
            chat && <Avatar url={chat.avatar} mark={chat.mark} size={36} />
          )}
          <span>
            <strong>{name}</strong>
            {chat && chat.subscribers !== null && chat.subscribers !== undefined && (
              <small>
                {chat.subscribers} {t("chat.chat.joined")}
              </small>
            )}
          </span>
        </button>
        {chat?.refreshable === true && (
          <button type="button" onClick={() => void act("refresh")} aria-label={t("app.controls.refresh")}>
            <RefreshCw />
          </button>
        )}
        <button type="button" onClick={() => void act("menu")} aria-label={t("chat.chat.actions_for_the_chat")}>
          <EllipsisVertical />
        </button>
      </header>
      {s.loaded !== true && <progress class="conversation-progress" max={1} value={s.progress ?? 0} />}
      {floating && <div class="conversation-date">{floating}</div>}
      <div class="conversation-scroll" ref={scroller} onScroll={report} onClick={jumpToQuote} style={backgroundStyle}>
        <div style={{ height: `${total}px`, position: "relative" }}>
          {rows.slice(first, last).map((row, i) => {
            const key = row.key;
            return (
              <div key={key} data-row={key} class="conversation-row" style={{ top: `${offsets[first + i]}px` }}>
                {divider && divider.before === key && (
                  <div class="msg-divider">
                    {t("chat.chat.unviewed_activity")} ({divider.count})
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
          {t(notice.text)}
        </div>
      )}
      <Composer composer={s.composer ?? kNoComposer} act={act} />
      {s.history ? <HistorySheet history={s.history} act={act} /> : null}
      {s.tags ? <TagsSheet tags={s.tags} act={act} /> : null}
      {s.forward ? <ForwardDialog forward={s.forward} act={act} /> : null}
      {s.reactions ? <ReactionsDialog reactions={s.reactions} act={act} /> : null}
      {s.poll_form ? <PollFormDialog form={s.poll_form} act={act} /> : null}
      {s.poll_result ? <PollResultSheet result={s.poll_result} act={act} /> : null}
      {s.poll_edit ? <PollEditSheet edit={s.poll_edit} act={act} /> : null}
      {s.share ? <Share share={s.share as unknown as Parameters<typeof Share>[0]["share"]} act={act} /> : null}
    </section>
  );
}
