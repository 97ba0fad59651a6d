// The feed category screens: the list (and its search), the create and edit forms with the blog picker, the
// delete question and a category's feed. The core decides what is listed, enabled and fetched.
import { useEffect, useMemo, useRef } from "preact/hooks";
import { t } from "../i18n";
import { Share } from "../messaging/Chats";
import { obj } from "../messaging/rows";
import type { ScreenProps } from "../shell/screen";
import { goBack } from "./back";
import { Banner } from "./Blogs";
import { AvatarPicker } from "./BlogForms";
import { Dialogs } from "./Dialogs";
import { PostList } from "./PostList";
import { type CategoryFormState, type CategoryRow, type PostRow, as, listOf } from "./types";
import "./blogs.css";
import { ArrowLeft, ChevronRight, EllipsisVertical, LayoutGrid, RefreshCw } from "../components/icons";

export function FeedCategories({ state, lists, act }: ScreenProps) {
  const rows = useMemo(() => listOf<CategoryRow>(lists, "categories"), [lists.categories]);
  const search = state.search === true;
  const group = search ? "feedcategoriessearch.feedcategoriessearch." : "feedcategories.feedcategories.";
  const selected = Array.isArray(state.selected) ? state.selected.length : 0;
  return (
    <div class="feed-categories">
      <header class="blog-header-bar">
        <button type="button" onClick={goBack} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        <h1>{t(String(state.title ?? group + "feed_categories"))}</h1>
        {!search && selected > 0 && (
          <button type="button" class="category-open-selected" onClick={() => void act("open_selected")}>
            <ChevronRight /> {selected}
          </button>
        )}
        {!search && (
          <button type="button" class="blog-screen-menu" onClick={() => void act("screen_menu")} aria-label={t("feedcategories.feedcategories.actions_in_feed_categories")}>
            <EllipsisVertical />
          </button>
        )}
      </header>
      {search && (
        <input
          class="category-search"
          type="search"
          placeholder={t("feedcategoriessearch.feedcategoriessearch.search_in_feed_categories")}
          onInput={(e) => void act("term", { text: (e.currentTarget as HTMLInputElement).value })}
        />
      )}
      {state.loaded !== true && !search && <progress class="blog-progress" />}
      <ul class="category-list">
        {rows.map((row) => (
          <li class={row.selected ? "category-row selected" : "category-row"} key={row.key} data-category={row.key}>
            {!search && (
              <input type="checkbox" checked={row.selected} aria-label={row.name} onChange={() => void act("select", { id: row.key })} />
            )}
            <button type="button" class="category-open" onClick={() => void act("open", { id: row.key })}>
              {row.avatar ? <img src={row.avatar} alt="" loading="lazy" /> : <span class="avatar-empty"><LayoutGrid /></span>}
              <strong>{row.name}</strong> <small>({row.blogs})</small>
            </button>
            <button type="button" class="category-menu" aria-label={t("feedcategories.feedcategories.actions_for_the_feed_category")} onClick={() => void act("menu", { id: row.key })}>
              <EllipsisVertical />
            </button>
          </li>
        ))}
      </ul>
      {state.share ? <Share share={obj(state.share)} act={act} /> : null}
    </div>
  );
}

function NameField({ value, onText }: { value: string; onText: (text: string) => void }) {
  const ref = useRef<HTMLInputElement>(null);
  const filled = useRef(false);
  useEffect(() => {
    // The loaded name fills the field once; afterwards it keeps what the user types.
    if (ref.current && !filled.current && value) {
      ref.current.value = value;
      filled.current = true;
    }
  }, [value]);
  return <input ref={ref} class="category-form-name" maxLength={50} onInput={(e) => onText((e.currentTarget as HTMLInputElement).value)} />;
}

export function CategoryForm({ state, act }: ScreenProps) {
  const form = as<CategoryFormState>(state.form);
  const group = String(state.group ?? "createfeedcategory.createfeedcategory.");
  const editing = state.editing === true;
  if (!form) return <div class="blog-form"><progress class="blog-progress" /></div>;
  return (
    <div class="blog-form category-form">
      <header class="blog-header-bar">
        <button type="button" onClick={goBack} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        <h1>{t(String(state.title ?? ""))}</h1>
      </header>
      <p>{t(group + "change_category_avatar")}</p>
      <AvatarPicker avatar={form.avatar} busy={form.busy} act={act} />
      <label>
        {t(group + "category_name")}
        <NameField value={form.name} onText={(text) => void act("name", { text })} />
      </label>
      <h2>{t(group + "add_blog_for_category")}</h2>
      <ul class="category-chosen">
        {form.blogs.map((blog) => (
          <li key={blog.key}>
            <button type="button" class="link" onClick={() => void act("open_blog", { id: blog.key })}>
              {blog.name}
            </button>
            <button type="button" class="link" onClick={() => void act("picker_toggle", { id: blog.key })}>
              {t("createfeedcategory.createfeedcategory.remove")}
            </button>
          </li>
        ))}
      </ul>
      <button type="button" class="category-pick" onClick={() => void act("picker_open")}>
        + {t(group + "add_blog_for_category")}
      </button>
      {form.picker && (
        <div class="category-picker" role="dialog" aria-label={t(group + "add_blog_for_category")}>
          <input
            type="search"
            aria-label={t(group + "search_blogs_for_feed_category")}
            placeholder={t(group + "search_blogs_for_feed_category")}
            onInput={(e) => void act("picker_term", { text: (e.currentTarget as HTMLInputElement).value })}
          />
          <ul>
            {form.picker.blogs.map((blog) => (
              <li key={blog.key} data-blog={blog.key}>
                <span>{blog.name}</span>
                <button type="button" class="link" onClick={() => void act("picker_toggle", { id: blog.key })}>
                  {t(blog.chosen ? "createfeedcategory.createfeedcategory.remove" : "createfeedcategory.createfeedcategory.add")}
                </button>
              </li>
            ))}
          </ul>
          <button type="button" onClick={() => void act("picker_close")}>
            {t("createfeedcategory.createfeedcategory.done")}
          </button>
          <button type="button" onClick={() => void act("picker_close")}>
            {t("createfeedcategory.createfeedcategory.close")}
          </button>
        </div>
      )}
      <button type="button" class="primary category-submit" disabled={!form.can_submit} onClick={() => void act("submit")}>
        {t(editing ? "editfeedcategory.editfeedcategory.update" : "createfeedcategory.createfeedcategory.create")}
      </button>
    </div>
  );
}

export function DeleteFeedCategory({ state, act }: ScreenProps) {
  const category = state.category ? (obj(state.category) as { name?: string; avatar?: string; exists_for?: string }) : null;
  const g = "deletefeedcategory.deletefeedcategory.";
  return (
    <div class="blog-form delete">
      <header class="blog-header-bar">
        <button type="button" onClick={goBack} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
      </header>
      {!category && <progress class="blog-progress" />}
      {category && (
        <>
          {category.avatar && <img class="blog-avatar" src={category.avatar} alt="" />}
          <h2>{category.name}</h2>
          <p>
            {t(g + "exists_for")} {category.exists_for} {t(g + "days_months_years")}
          </p>
          <p class="question">{t(g + "are_you_sure_you_want_to_delete_this_feed_category")}</p>
          <button type="button" class="primary" onClick={() => void act("no")}>
            {t(g + "no_i_ve_changed_my_mind")}
          </button>
          <button type="button" class="danger" disabled={state.busy === true} onClick={() => void act("yes")}>
            {t(g + "yes")}
          </button>
        </>
      )}
    </div>
  );
}

export function BlogCategory({ state, lists, act }: ScreenProps) {
  const rows = useMemo(() => listOf<PostRow>(lists, "posts"), [lists.posts]);
  const title = typeof state.title === "string" ? t(state.title) : String(state.title_text ?? "");
  return (
    <div class="blogs-home">
      <header class="blog-header-bar">
        <button type="button" onClick={goBack} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        <h1>{title}</h1>
        <button type="button" onClick={() => void act("refresh")} aria-label={t("app.controls.refresh")}>
          <RefreshCw />
        </button>
        <button type="button" class="blog-screen-menu" onClick={() => void act("screen_menu")} aria-label={t("blogscategory.blogscategory.actions_in_blogs_feed")}>
          <EllipsisVertical />
        </button>
      </header>
      <Banner state={state} act={act} label="blogscategory.blogscategory.new_post_s" />
      {state.loaded !== true && rows.length === 0 && <progress class="blog-progress" />}
      <PostList rows={rows} state={state} act={act} empty={state.loaded === true ? <p>…</p> : null} />
      <Dialogs state={state} act={act} />
    </div>
  );
}
