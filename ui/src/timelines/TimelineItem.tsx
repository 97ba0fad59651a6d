// One item of a timeline: what it is and where it lives ("Post in <blog> by @author", ...), its content (a
// post drawn as every post list draws it), its first three tags, the bookmark toggle and the reactions.
import { useState } from "preact/hooks";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Gallery } from "../blogs/Gallery";
import { Faces, Forwarded, PostBody } from "../blogs/PostRow";
import { RichText } from "../blogs/RichText";
import type { TimelineRow } from "./types";
import { EllipsisVertical, Star, Users } from "../components/icons";

export function TimelineItem({ row, group, act, autoplay, muted }: {
  row: TimelineRow;
  group: string;
  act: ScreenProps["act"];
  autoplay: boolean;
  muted: boolean;
}) {
  const [allTags, setAllTags] = useState(false);
  const go = (path: string | null | undefined) => () => path && void act("open_link", { path });
  const head = row.head;
  const tags = allTags ? row.all_tags : row.tags;
  return (
    <article class="timeline-item" data-item={row.key} data-type={row.type}>
      <header class="timeline-item-head">
        <button type="button" class="link strong" onClick={go(head.link)}>{t(group + head.word)}</button>
        {head.joiner === "on" && (
          <>
            {" "}{t(group + "on")}{" "}
            <button type="button" class="link" onClick={go(head.post_link)}>{t(group + "post").toLowerCase()}</button>
          </>
        )}
        {head.joiner !== "" && <> {t(group + "in")} </>}
        {row.type !== "event" && (
          <button type="button" class="timeline-source" onClick={go(head.source_link)}>
            <img src={head.source_avatar} alt="" loading="lazy" width={24} height={24} />
            <span>{head.source_name}</span>
          </button>
        )}
        {head.author && (
          <>
            {" "}{t(group + "by")}{" "}
            <button type="button" class="link" onClick={go(head.author_link)}>@{head.author}</button>
          </>
        )}
        <button type="button" class="timeline-item-menu" aria-label={t("app.controls.menu")} onClick={() => void act("item_menu", { id: row.key })}>
          <EllipsisVertical />
        </button>
      </header>
      <div class="timeline-item-body">
        {row.post && <PostBody row={row.post} act={act} autoplay={autoplay} muted={muted} />}
        {row.comment && (row.comment.forward ? <Forwarded frame={row.comment.forward} act={act} /> : <div class="post-text"><RichText nodes={row.comment.text} /></div>)}
        {row.message && (
          <>
            <Gallery media={row.message.media} autoplay={autoplay} muted={muted} onMute={(value) => void act("video_mute", { muted: value })} />
            <div class="post-text"><RichText nodes={row.message.text} /></div>
            <div class="post-date">{row.message.date}</div>
          </>
        )}
        {row.event && (
          <button type="button" class="timeline-event" onClick={go(head.link)}>
            <strong>{row.event.name}</strong>
            <span class="timeline-event-when">{row.event.start}{row.event.end && ` – ${row.event.end}`}</span>
            {row.event.location && <span class="timeline-event-where">{row.event.location}</span>}
            <span class="post-text"><RichText nodes={row.event.description} /></span>
            <span class="timeline-event-people"><Users /> {row.event.participants}</span>
          </button>
        )}
      </div>
      {row.all_tags.length > 0 && (
        <div class="post-tags">
          {tags.map((tag) => (
            <button type="button" key={tag} class="tag" onClick={() => void act("item_tag", { id: row.key, tag })}>#{tag}</button>
          ))}
          {row.all_tags.length > row.tags.length && (
            <button type="button" class="tag more" aria-expanded={allTags} onClick={() => setAllTags(!allTags)}>…</button>
          )}
        </div>
      )}
      <footer class="post-foot">
        <button
          type="button"
          class={row.bookmarked ? "post-bookmark on" : "post-bookmark"}
          aria-pressed={row.bookmarked}
          aria-label={t("app.controls.bookmark")}
          onClick={() => void act("item_bookmark", { id: row.key })}
        >
          <Star fill={row.bookmarked ? "currentColor" : "none"} />
        </button>
        {row.reactions && <Faces reactions={row.reactions} onClick={() => void act("item_reactions", { id: row.key })} />}
      </footer>
    </article>
  );
}
