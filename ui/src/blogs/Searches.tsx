// "BlogSearch", "BlogsSearch" (posts), "PostSearch" (comments of a post) and "DeletePost".
import { useMemo } from "preact/hooks";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { goBack } from "./back";
import { Dialogs } from "./Dialogs";
import { Faces, PostBody } from "./PostRow";
import { PostList } from "./PostList";
import { RichText } from "./RichText";
import { type CommentRow, type DeletePostInfo, type PostRow, as, listOf } from "./types";
import "./blogs.css";
import { ArrowLeft, ArrowUpDown, EllipsisVertical } from "../components/icons";

function SearchBar({ state, act, group, menu }: { state: ScreenProps["state"]; act: ScreenProps["act"]; group: string; menu?: string }) {
  return (
    <header class="blog-header-bar">
      <button type="button" onClick={goBack} aria-label={t("app.controls.back")}>
        <ArrowLeft />
      </button>
      <input
        class="blog-search-input"
        autoFocus
        value={typeof state.term === "string" ? state.term : ""}
        placeholder={t(`${group}search`)}
        onInput={(e) => void act("term", { text: (e.currentTarget as HTMLInputElement).value })}
      />
      {menu && (
        <button type="button" aria-label={t("app.controls.sort")} onClick={() => void act(menu)}>
          <ArrowUpDown />
        </button>
      )}
    </header>
  );
}

export function PostSearch({ state, lists, act }: ScreenProps) {
  const rows = useMemo(() => listOf<PostRow>(lists, "posts"), [lists.posts]);
  return (
    <div class="post-search">
      <SearchBar state={state} act={act} group="blogssearch.blogssearch." menu="sort_menu" />
      <PostList rows={rows} state={state} act={act} />
      <Dialogs state={state} act={act} />
    </div>
  );
}

export function CommentSearch({ state, lists, act }: ScreenProps) {
  const rows = useMemo(() => listOf<CommentRow>(lists, "comments"), [lists.comments]);
  return (
    <div class="post-search">
      <SearchBar state={state} act={act} group="postsearch.postsearch." />
      <ul class="comment-results">
        {rows.map((row) => (
          <li key={row.key} class="comment">
            <p class="comment-text">
              {row.encrypted ? t("chats.chats.encrypted_message") : <RichText nodes={row.text} />}
            </p>
            <small>
              {t("postsearch.postsearch.by")}{" "}
              <button type="button" class="link" onClick={() => void act("open_link", { path: row.author_link })}>
                @{row.author}
              </button>
            </small>
            <Faces reactions={row.reactions} onClick={() => void act("comment_menu", { comment_id: row.key })} />
            <button type="button" aria-label={t("app.controls.menu")} onClick={() => void act("comment_menu", { comment_id: row.key })}>
              <EllipsisVertical />
            </button>
          </li>
        ))}
      </ul>
      <Dialogs state={state} act={act} />
    </div>
  );
}

export function DeletePost({ state, act }: ScreenProps) {
  const info = as<DeletePostInfo>(state.post);
  const row = info?.row ?? null;
  const g = "deletepost.deletepost.";
  return (
    <div class="blog-form delete">
      <header class="blog-header-bar">
        <button type="button" onClick={goBack} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        <h1>{t(`${g}delete_post`)}</h1>
      </header>
      {!info && <progress class="blog-progress" />}
      {info && row && (
        <>
          <div class="post-embedded">
            <PostBody row={row} act={act} compact />
          </div>
          <p>{t(`${g}blog_name`)} {info.blog_name}</p>
          <p>{t(`${g}post_views`)} {info.views}</p>
          <p>{t(`${g}commented`)} {info.comments}</p>
          <p>{t(`${g}reacted`)} {info.reactions}</p>
          <p>
            {t(`${g}exists_for`)} {info.exists_for} {t(`${g}days_months_years`)}
          </p>
          <p class="question">{t(`${g}do_you_really_want_to_delete_this_post`)}</p>
          <button type="button" class="primary" onClick={() => void act("no")}>
            {t(`${g}no_i_ve_changed_my_mind`)}
          </button>
          <button type="button" class="danger" onClick={() => void act("yes")}>
            {t(`${g}yes`)}
          </button>
        </>
      )}
    </div>
  );
}
