// One comment as the post page draws it (and, later, the timelines and bookmarks): author, date, the quoted
// comment, the text or forwarded item, link previews, and the reactions summary.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Faces, Forwarded } from "./PostRow";
import { RichText } from "./RichText";
import type { CommentRow as Row } from "./types";
import { EllipsisVertical, Star } from "../components/icons";

export function CommentRow({ row, act }: { row: Row; act: ScreenProps["act"] }) {
  return (
    <article class={row.own ? "comment own" : "comment"} id={`comment-${row.key}`} data-comment={row.key}>
      <header class="comment-head">
        <button type="button" class="comment-author" onClick={() => void act("open_link", { path: row.author_link })}>
          <img src={row.author_avatar} alt="" loading="lazy" />
          <span>@{row.author}</span>
        </button>
        <span class="comment-date">{row.date}</span>
        <button
          type="button"
          class="comment-menu"
          aria-label={t("post.post.actions_for_the_comment")}
          onClick={() => void act("comment_menu", { comment_id: row.key })}
        >
          <EllipsisVertical />
        </button>
      </header>
      {row.quote && (
        <button type="button" class="comment-quote" onClick={() => document.getElementById(`comment-${row.quote?.target}`)?.scrollIntoView({ block: "center", behavior: "smooth" })}>
          <strong>{row.quote.author}</strong> <RichText nodes={row.quote.text} />
        </button>
      )}
      {row.encrypted ? (
        <p class="post-encrypted">{t("chats.chats.encrypted_message")}</p>
      ) : row.forward ? (
        <Forwarded frame={row.forward} act={act} />
      ) : (
        <p class="comment-text">
          <RichText nodes={row.text} />
        </p>
      )}
      {row.ogp.length === 1 && (
        <a class="ogp-card" href={row.ogp[0].url} target="_blank" rel="noopener noreferrer">
          {row.ogp[0].image && <img src={row.ogp[0].image} alt="" loading="lazy" />}
          <strong>{row.ogp[0].title}</strong>
          <span>{row.ogp[0].description}</span>
        </a>
      )}
      {row.ogp.length > 1 && (
        <ul class="ogp-list">
          {row.ogp.map((o) => (
            <li key={o.url}>
              <a href={o.url} target="_blank" rel="noopener noreferrer">
                {o.title || o.url}
              </a>
            </li>
          ))}
        </ul>
      )}
      <footer class="comment-foot">
        {row.edited && <span class="comment-edited">{t("post.post.edited")}</span>}
        {row.bookmarked && <span aria-label={t("app.controls.bookmarked")}><Star /></span>}
        <Faces reactions={row.reactions} onClick={() => void act("comment_reactions", { comment_id: row.key })} />
      </footer>
    </article>
  );
}

