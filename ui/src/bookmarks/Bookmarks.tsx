// "Bookmarks": the bookmarked posts, comments, messages and events, newest bookmark first, with the kind
// filter, the screen menu and each row's menu. The core decides the rows, their order and their menus.
import { useMemo } from "preact/hooks";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { goBack } from "../blogs/back";
import { Dialogs } from "../blogs/Dialogs";
import { Gallery } from "../blogs/Gallery";
import { Faces, PostBody } from "../blogs/PostRow";
import { RichText } from "../blogs/RichText";
import { listOf } from "../blogs/types";
import type { BookmarkRow } from "./types";
import "../blogs/blogs.css";
import "./bookmarks.css";
import { ArrowLeft, EllipsisVertical, ListFilter, RefreshCw } from "../components/icons";

const g = "bookmarks.bookmarks.";

function Body({ row, act }: { row: BookmarkRow; act: ScreenProps["act"] }) {
  if (row.post) return <PostBody row={row.post} act={act} compact />;
  if (row.comment) {
    return row.comment.encrypted ? (
      <p class="post-encrypted">{t("chats.chats.encrypted_message")}</p>
    ) : (
      <p class="comment-text">
        <RichText nodes={row.comment.text} />
      </p>
    );
  }
  if (row.message) {
    return row.message.encrypted ? (
      <p class="post-encrypted">{t("chats.chats.encrypted_message")}</p>
    ) : (
      <>
        <Gallery media={row.message.media} compact />
        <p class="bookmark-text">
          <RichText nodes={row.message.text} />
        </p>
      </>
    );
  }
  if (row.event) {
    const link = row.event.link;
    return (
      <button type="button" class="bookmark-event" onClick={() => void act("open_link", { path: link })}>
        <img src={row.event.avatar} alt="" loading="lazy" />
        <span>
          <strong>{row.event.name}</strong>
          {row.event.location && <small>{row.event.location}</small>}
        </span>
      </button>
    );
  }
  return null;
}

function Row({ row, act }: { row: BookmarkRow; act: ScreenProps["act"] }) {
  const place = row.in;
  return (
    <li class="bookmark-row" data-bookmark={row.key} data-type={row.type}>
      <header class="bookmark-head">
        <strong>{t(g + row.label)}</strong>
        {place && (
          <>
            {" "}
            {t(g + "in")}{" "}
            <button type="button" class="link bookmark-place" onClick={() => void act("open_link", { path: place.link })}>
              <img src={place.avatar} alt="" loading="lazy" />
              {place.name_is_key ? t(place.name) : place.name}
            </button>
          </>
        )}
        {row.by && (
          <>
            {" "}
            {t(g + "by")}{" "}
            <button type="button" class="link" onClick={() => void act("open_link", { path: row.by_link })}>
              @{row.by}
            </button>
          </>
        )}
        <span class="bookmark-date">{row.date}</span>
        <button
          type="button"
          class="bookmark-menu"
          aria-label={t(g + "actions_for_the_bookmarked_" + row.type)}
          onClick={() => void act("row_menu", { key: row.key })}
        >
          <EllipsisVertical />
        </button>
      </header>
      <Body row={row} act={act} />
      <footer class="bookmark-foot">
        {row.reactions && <Faces reactions={row.reactions} onClick={() => void act("row_reactions", { key: row.key })} />}
        {row.tags.map((tag) => (
          <span class="tag-chip" key={tag}>
            #{tag}
          </span>
        ))}
      </footer>
    </li>
  );
}

export function Bookmarks({ state, lists, act }: ScreenProps) {
  const rows = useMemo(() => listOf<BookmarkRow>(lists, "bookmarks"), [lists.bookmarks]);
  return (
    <div class="bookmarks">
      <header class="blog-header-bar">
        <button type="button" onClick={goBack} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        <h1>{t(String(state.title ?? g + "bookmarks"))}</h1>
        <button type="button" onClick={() => void act("refresh")} aria-label={t("app.controls.refresh")}>
          <RefreshCw />
        </button>
        <button type="button" class="bookmarks-filter" onClick={() => void act("filter")} aria-label={t(g + "select_the_bookmark_types_to_be_shown")}>
          <ListFilter />
        </button>
        <button type="button" class="blog-screen-menu" onClick={() => void act("screen_menu")} aria-label={t(g + "actions_with_an_information_item")}>
          <EllipsisVertical />
        </button>
      </header>
      {state.loaded !== true && rows.length === 0 && <progress class="blog-progress" />}
      <ul class="bookmark-list">
        {rows.map((row) => (
          <Row key={row.key} row={row} act={act} />
        ))}
      </ul>
      <Dialogs state={state} act={act} />
    </div>
  );
}
