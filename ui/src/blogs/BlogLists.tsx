// "MyBlogs", "FollowingList", "ExploreBlogs" and their three searches: one view over the core's blog rows.
import { useMemo } from "preact/hooks";
import { t } from "../i18n";
import { Share } from "../messaging/Chats";
import { obj } from "../messaging/rows";
import type { ScreenProps } from "../shell/screen";
import { goBack } from "./back";
import { type BlogRow, type Tab, listOf } from "./types";
import "./blogs.css";
import { ArrowLeft, EllipsisVertical, Lock, RefreshCw, Search } from "../components/icons";

const titles: { [kind: string]: string } = {
  my_blogs: "myblogs.myblogs.my_blogs",
  following: "followinglist.followinglist.following_list",
  explore: "exploreblogs.exploreblogs.explore_public_blogs",
};
const searchGroups: { [kind: string]: string } = {
  my_blogs: "myblogssearch.myblogssearch.",
  following: "followinglistsearch.followinglistsearch.",
  explore: "exploreblogssearch.exploreblogssearch.",
};

function Row({ row, kind, act }: { row: BlogRow; kind: string; act: ScreenProps["act"] }) {
  const open = () => void act("open", { blog_id: row.key });
  return (
    <li class="blog-row" data-blog={row.key}>
      <button type="button" class="blog-row-main" onClick={open}>
        <img src={row.avatar} alt="" loading="lazy" />
        <span class="blog-row-text">
          <strong>
            {row.name} {!row.public && <Lock />} {row.paid && "$"}
          </strong>
          <small>
            {t("exploreblogs.exploreblogs.posts")} {row.posts}
          </small>
        </span>
      </button>
      {kind === "explore" && !row.creator && (
        <button type="button" class="blog-follow" disabled={row.busy} onClick={() => void act("toggle_follow", { blog_id: row.key })}>
          {t(row.subscribed ? "exploreblogs.exploreblogs.unfollow" : "exploreblogs.exploreblogs.follow")}
        </button>
      )}
      <button type="button" class="blog-row-menu" aria-label={t("app.controls.menu")} onClick={() => void act("menu", { blog_id: row.key })}>
        <EllipsisVertical />
      </button>
    </li>
  );
}

export function BlogLists({ state, lists, act }: ScreenProps) {
  const rows = useMemo(() => listOf<BlogRow>(lists, "blogs"), [lists.blogs]);
  const kind = typeof state.kind === "string" ? state.kind : "my_blogs";
  const search = state.search === true;
  const tabs = (Array.isArray(state.tabs) ? state.tabs : []) as unknown as Tab[];
  const filter = typeof state.filter === "string" ? state.filter : "all";
  return (
    <div class="blog-lists">
      <header class="blog-header-bar">
        <button type="button" onClick={goBack} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        {search ? (
          <input
            class="blog-search-input"
            autoFocus
            value={typeof state.term === "string" ? state.term : ""}
            placeholder={t(`${searchGroups[kind]}search`)}
            onInput={(e) => void act("term", { text: (e.currentTarget as HTMLInputElement).value })}
          />
        ) : (
          <h1>{t(titles[kind] ?? titles.my_blogs)}</h1>
        )}
        {search ? (
          <button type="button" aria-label={t("app.controls.filter")} onClick={() => void act("filter_menu")}>
            <Search />
          </button>
        ) : (
          <>
            <button type="button" aria-label={t("app.controls.search")} onClick={() => void act("search")}>
              <Search />
            </button>
            <button type="button" aria-label={t("app.controls.refresh")} onClick={() => void act("refresh")}>
              <RefreshCw />
            </button>
          </>
        )}
        {kind === "my_blogs" && !search && (
          <button type="button" aria-label={t("app.controls.create")} onClick={() => void act("create")}>
            +
          </button>
        )}
      </header>
      {tabs.length > 0 && (
        <nav class="blog-tabs" role="tablist">
          {tabs.map((tab) => (
            <button
              type="button"
              role="tab"
              key={tab.name}
              aria-selected={tab.name === filter}
              class={tab.name === filter ? "blog-tab selected" : "blog-tab"}
              onClick={() => void act("tab", { name: tab.name })}
            >
              {t(tab.label)} ({tab.count})
            </button>
          ))}
        </nav>
      )}
      {state.loaded !== true && !search && <progress class="blog-progress" />}
      <ul class="blog-rows">
        {rows.map((row) => (
          <Row key={row.key} row={row} kind={kind} act={act} />
        ))}
      </ul>
      {state.share ? <Share share={obj(state.share)} act={act} /> : null}
    </div>
  );
}
