// "BlogPost": the post, its comments and the comment box. Rows and every rule come from the core; this view
// reports which comments came into view (a fifth of a row is enough) and forwards the box's text and keys.
import { useEffect, useMemo, useRef } from "preact/hooks";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { goBack } from "./back";
import { Dialogs } from "./Dialogs";
import { CommentRow } from "./CommentRow";
import { PostRow } from "./PostRow";
import { RichText } from "./RichText";
import { type CommentRow as CommentRowData, type Composer, type PostRow as Row, type TextNode, as, listOf } from "./types";
import "./blogs.css";
import { ArrowLeft, RefreshCw, Search, X } from "../components/icons";

function ComposerBox({ composer, act, focus }: { composer: Composer; act: ScreenProps["act"]; focus: number }) {
  const box = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    if (box.current && box.current.value !== composer.text) box.current.value = composer.text;
  }, [composer.revision]);
  useEffect(() => {
    if (focus) box.current?.focus();
  }, [focus]);
  if (composer.follow_first) {
    return (
      <div class="comment-box">
        <button type="button" class="primary follow-first" onClick={() => void act("follow_first")}>
          {t("post.post.follow_first")}
        </button>
      </div>
    );
  }
  const send = () => void act("send");
  return (
    <div class="comment-box">
      {composer.blocked && <p class="blog-notice">{t(composer.blocked)}</p>}
      {(composer.mode === "edit" || composer.quote) && (
        <div class="comment-mode">
          {composer.mode === "edit" ? t("post.post.comment_editing_mode") : `${t("post.post.quoting")} @${composer.quote?.username ?? ""}`}
          <button type="button" aria-label={t("app.controls.cancel")} onClick={() => void act("cancel")}>
            <X />
          </button>
        </div>
      )}
      <textarea
        ref={box}
        class="comment-input"
        placeholder={t("post.post.leave_your_comment_here")}
        onInput={(e) => void act("composer", { text: (e.currentTarget as HTMLTextAreaElement).value })}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.shiftKey) {
            e.preventDefault();
            send();
          }
        }}
      />
      <button type="button" class="primary comment-send" disabled={composer.busy || composer.blocked !== null} onClick={send}>
        {t("post.post.post_comment")}
      </button>
    </div>
  );
}

function History({ state, act }: { state: ScreenProps["state"]; act: ScreenProps["act"] }) {
  const history = state.history as { entries: { date: string; text: TextNode[]; quote: string; encrypted: boolean }[] } | null;
  if (!history) return null;
  return (
    <div class="alert-backdrop sheet-backdrop" onClick={() => void act("history_close")}>
      <div class="sheet blog-dialog" role="dialog" aria-label={t("post.post.view_comment_history")} onClick={(e) => e.stopPropagation()}>
        <h2>{t("post.post.view_comment_history")}</h2>
        <ul class="comment-history">
          {history.entries.map((entry, i) => (
            <li key={i}>
              <small>{entry.date}</small>
              {entry.quote && <blockquote>{entry.quote}</blockquote>}
              {entry.encrypted ? t("chats.chats.encrypted_message") : <RichText nodes={entry.text} />}
            </li>
          ))}
        </ul>
        <button type="button" class="sheet-button" onClick={() => void act("history_close")}>
          {t("post.post.cancel")}
        </button>
      </div>
    </div>
  );
}

export function BlogPost({ state, lists, act }: ScreenProps) {
  const post = as<Row>(state.post);
  const blog = state.blog as { name?: string; link?: string } | null;
  const comments = useMemo(() => listOf<CommentRowData>(lists, "comments"), [lists.comments]);
  const composer = as<Composer>(state.composer);
  const focus = Number((state.focus as { seq?: number } | null)?.seq) || 0;
  const list = useRef<HTMLDivElement>(null);

  // A comment a fifth in view counts as seen; the core decides whether that is news.
  useEffect(() => {
    const root = list.current;
    if (!root) return;
    const observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          const id = (entry.target as HTMLElement).dataset.comment;
          if (entry.isIntersecting && id) void act("seen", { comment_id: id });
        }
      },
      { threshold: 0.2 },
    );
    root.querySelectorAll("[data-comment]").forEach((el) => observer.observe(el));
    return () => observer.disconnect();
  }, [comments]);

  const scroll = state.scroll as { seq?: number; to?: string; delay?: number } | null;
  useEffect(() => {
    if (!scroll?.to) return;
    const timer = window.setTimeout(() => {
      document.getElementById(`comment-${scroll.to}`)?.scrollIntoView({ block: "center", behavior: scroll.delay ? "smooth" : "auto" });
    }, scroll.delay ?? 0);
    return () => window.clearTimeout(timer);
  }, [scroll?.seq ?? 0]);

  return (
    <div class="post-page">
      <header class="blog-header-bar">
        <button type="button" onClick={goBack} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        {blog?.name ? (
          <button type="button" class="blog-bar-title link" onClick={() => blog.link && void act("open_link", { path: blog.link })}>
            {blog.name}
          </button>
        ) : (
          <span class="blog-bar-title" />
        )}
        <button type="button" onClick={() => void act("search")} aria-label={t("post.post.search_in_post")}>
          <Search />
        </button>
        <button type="button" onClick={() => void act("refresh")} aria-label={t("app.controls.refresh")}>
          <RefreshCw />
        </button>
      </header>
      <div class="post-page-scroll" ref={list}>
        {state.loaded !== true && !post && <progress class="blog-progress" />}
        {post && <PostRow row={post} act={act} page autoplay={false} />}
        <h2 class="comments-title">
          {t("post.post.comments")} ({Number(state.comments_count) || 0})
        </h2>
        {comments.map((row) => (
          <CommentRow key={row.key} row={row} act={act} />
        ))}
      </div>
      {composer && <ComposerBox composer={composer} act={act} focus={focus} />}
      <History state={state} act={act} />
      <Dialogs state={state} act={act} />
    </div>
  );
}
