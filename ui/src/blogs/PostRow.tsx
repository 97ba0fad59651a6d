// One post as every list draws it (feeds, searches, the post page, later the timelines): the blog and the
// menu, the embedded post (or the framed copy of what it forwards), the author and date, and the footer with
// views, the bookmark toggle, comments and the reactions summary. Everything shown was decided by the core.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Gallery } from "./Gallery";
import { RichText } from "./RichText";
import type { ForwardFrame, PostRow as Row, ReactionsSummary } from "./types";
import { EllipsisVertical, Eye, MessageCircle, Star } from "../components/icons";

const faces: { [face: string]: string } = { positive: "😊", negative: "😠", neutral: "😐", none: "🙂", blank: "○" };

export function Faces({ reactions, onClick }: { reactions: ReactionsSummary; onClick: () => void }) {
  return (
    <button type="button" class={`reactions-summary face-${reactions.face}`} onClick={onClick}>
      <span aria-hidden="true">{faces[reactions.face] ?? "🙂"}</span> {reactions.total}
      <span class="sr-only"> {t("app.controls.reactions")}</span>
    </button>
  );
}

const labels: { [kind: string]: { forwarded: string; from: string; author: string } } = {
  post: { forwarded: "components.fwdpost.forwarded", from: "components.fwdpost.post_from", author: "components.fwdpost.original_author" },
  comment: {
    forwarded: "components.fwdcomment.forwarded",
    from: "components.fwdcomment.comment_from",
    author: "components.fwdcomment.original_author",
  },
  message: {
    forwarded: "components.fwdmessage.forwarded",
    from: "components.fwdmessage.message_from",
    author: "components.fwdmessage.original_author",
  },
  event: { forwarded: "components.fwdevent.forwarded", from: "components.fwdevent.event_from", author: "components.fwdevent.original_creator" },
};

export function Forwarded({ frame, act }: { frame: ForwardFrame; act: ScreenProps["act"] }) {
  const label = labels[frame.kind] ?? labels.post;
  const go = (path: string | undefined) => () => path && void act("open_link", { path });
  return (
    <div class="forwarded">
      <div class="forwarded-head">
        {t(label.forwarded)} <button type="button" class="link" onClick={go(frame.item_link)}>{t(label.from)}</button>{" "}
        <button type="button" class="link strong" onClick={go(frame.source_link)}>{frame.source_name}</button>
      </div>
      {frame.kind === "comment" && frame.post_link && (
        <div class="forwarded-post">
          <button type="button" class="link" onClick={go(frame.post_link)}>{t("components.fwdcomment.post_in")}</button>{" "}
          {frame.source_name}
        </div>
      )}
      {frame.kind === "event" && (
        <div class="forwarded-event">
          {t(frame.recurring ? "components.fwdevent.recurring_event" : "components.fwdevent.one_time_event")} ·{" "}
          {t("components.fwdevent.participants")} {frame.participants ?? 0}
        </div>
      )}
      <Gallery media={frame.media} />
      <div class="post-text"><RichText nodes={frame.text} /></div>
      <div class="forwarded-author">
        {t(label.author)} <button type="button" class="link" onClick={go(frame.author_link)}>@{frame.author}</button>
      </div>
    </div>
  );
}

export function PostBody({ row, act, autoplay = false, muted = true, compact = false }: {
  row: Row;
  act: ScreenProps["act"];
  autoplay?: boolean;
  muted?: boolean;
  compact?: boolean;
}) {
  if (row.encrypted) return <p class="post-encrypted">{t("chats.chats.encrypted_message")}</p>;
  if (row.forward) return <Forwarded frame={row.forward} act={act} />;
  return (
    <>
      <Gallery
        media={row.media}
        autoplay={autoplay}
        muted={muted}
        compact={compact}
        onMute={(value) => void act("video_mute", { muted: value })}
      />
      {row.text.length > 0 && (
        <div class={compact ? "post-text compact" : "post-text"}>
          <RichText nodes={row.text} />
        </div>
      )}
    </>
  );
}

export function PostRow({ row, act, autoplay = false, muted = true, page = false }: {
  row: Row;
  act: ScreenProps["act"];
  autoplay?: boolean;
  muted?: boolean;
  page?: boolean;
}) {
  const id = row.key;
  return (
    <article class="post-row" data-post={id}>
      <header class="post-head">
        <button type="button" class="post-blog" onClick={() => void act("open_link", { path: row.blog_link })}>
          <img src={row.blog_avatar} alt="" loading="lazy" />
          <span>{row.blog_name}</span>
        </button>
        <button type="button" class="post-menu" aria-label={t("app.controls.menu")} onClick={() => void act("post_menu", { post_id: id })}>
          <EllipsisVertical />
        </button>
      </header>
      <PostBody row={row} act={act} autoplay={autoplay} muted={muted} />
      {row.tags.length > 0 && (
        <div class="post-tags">
          {row.tags.map((tag) => (
            <span key={tag} class="tag">#{tag}</span>
          ))}
        </div>
      )}
      <div class="post-byline">
        <button type="button" class="link" onClick={() => void act("open_link", { path: row.author_link })}>@{row.author}</button>
        <span class="post-date">{row.date}</span>
      </div>
      <footer class="post-foot">
        <span class="post-views" title="views"><Eye /> {row.views}</span>
        <button
          type="button"
          class={row.bookmarked ? "post-bookmark on" : "post-bookmark"}
          aria-pressed={row.bookmarked}
          aria-label={t("app.controls.bookmark")}
          onClick={() => void act("post_bookmark", { post_id: id })}
        >
          <Star fill={row.bookmarked ? "currentColor" : "none"} />
        </button>
        <button
          type="button"
          class="post-comments"
          disabled={page}
          onClick={() => void act("post_open", { post_id: id })}
        >
          <span aria-hidden="true"><MessageCircle /></span> {row.comments}
          <span class="sr-only"> {t("app.controls.comments")}</span>
        </button>
        <Faces reactions={row.reactions} onClick={() => void act("post_reactions", { post_id: id })} />
      </footer>
    </article>
  );
}
