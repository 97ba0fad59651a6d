// "Blogs": the following feed with its tabs, banner and screen menu.
import { useMemo } from "preact/hooks";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Dialogs } from "./Dialogs";
import { PostList } from "./PostList";
import { type PostRow, type Tab, listOf } from "./types";
import "./blogs.css";
import { EllipsisVertical, RefreshCw } from "../components/icons";

export function Banner({ state, act, label }: { state: ScreenProps["state"]; act: ScreenProps["act"]; label: string }) {
  const banner = state.banner as { count?: number } | null;
  if (!banner) return null;
  return (
    <button type="button" class="blog-banner" onClick={() => void act("banner")}>
      {banner.count ?? 0} {t(label)}
    </button>
  );
}

export function Blogs({ state, lists, act }: ScreenProps) {
  const rows = useMemo(() => listOf<PostRow>(lists, "posts"), [lists.posts]);
  const tabs = (Array.isArray(state.tabs) ? state.tabs : []) as unknown as Tab[];
  return (
    <div class="blogs-home">
      <header class="blog-header-bar">
        <button type="button" class="blog-title" onClick={() => void act("title")}>
          <h1>{t(String(state.title ?? "blogs.blogs.blogs"))}</h1>
        </button>
        <button type="button" onClick={() => void act("refresh")} aria-label={t("app.controls.refresh")}>
          <RefreshCw />
        </button>
        <button type="button" onClick={() => void act("create_blog")} aria-label={t("app.controls.create")}>
          +
        </button>
        <button type="button" class="blog-screen-menu" onClick={() => void act("screen_menu")} aria-label={t("app.controls.menu")}>
          <EllipsisVertical />
        </button>
      </header>
      <nav class="blog-tabs" role="tablist">
        {tabs.map((tab) => (
          <button
            type="button"
            role="tab"
            key={tab.name}
            aria-selected={tab.name === "feed"}
            class={tab.name === "feed" ? "blog-tab selected" : "blog-tab"}
            onClick={() => void act("tab", { name: tab.name })}
          >
            {t(tab.label)}
            {tab.count !== 0 && ` (${tab.count})`}
          </button>
        ))}
      </nav>
      <Banner state={state} act={act} label="blogs.blogs.new_post_s" />
      {state.loaded !== true && rows.length === 0 && <progress class="blog-progress" />}
      <PostList rows={rows} state={state} act={act} empty={state.loaded === true ? <p>…</p> : null} />
      <Dialogs state={state} act={act} />
    </div>
  );
}
