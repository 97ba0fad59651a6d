// "Blog": one blog's header, its feed or grid, the banner, the blog menu and the payment sheet.
import { useMemo } from "preact/hooks";
import { t } from "../i18n";
import { goBack } from "./back";
import type { ScreenProps } from "../shell/screen";
import { Banner } from "./Blogs";
import { Dialogs } from "./Dialogs";
import { PostBody } from "./PostRow";
import { PostList } from "./PostList";
import { type BlogHeader, type PostRow, as, listOf } from "./types";
import "./blogs.css";
import { ArrowLeft, EllipsisVertical, Lock, RefreshCw } from "../components/icons";

function Payment({ state, act }: { state: ScreenProps["state"]; act: ScreenProps["act"] }) {
  const payment = state.payment as { method?: string | null; busy?: boolean } | null;
  if (!payment) return null;
  const method = payment.method ?? "";
  return (
    <div class="alert-backdrop sheet-backdrop" onClick={() => void act("payment_close")}>
      <div class="sheet blog-dialog" role="dialog" aria-label={t("blog.blog.please_choose_a_payment_method")} onClick={(e) => e.stopPropagation()}>
        <h2>{t("blog.blog.please_choose_a_payment_method")}</h2>
        {(["card", "wallet"] as const).map((m) => (
          <label key={m} class="payment-method">
            <input type="radio" name="payment" checked={method === m} onChange={() => void act("payment_method", { method: m })} />
            {t(m === "card" ? "blog.blog.by_card" : "blog.blog.velmora_wallet")}
          </label>
        ))}
        <button type="button" class="sheet-button primary" disabled={!method || payment.busy === true} onClick={() => void act("payment_buy")}>
          {t("blog.blog.buy")}
        </button>
        <button type="button" class="sheet-button" onClick={() => void act("payment_close")}>
          {t("blog.blog.cancel")}
        </button>
      </div>
    </div>
  );
}

function Header({ blog, act }: { blog: BlogHeader; act: ScreenProps["act"] }) {
  return (
    <section class="blog-header">
      <img class="blog-avatar" src={blog.avatar} alt="" />
      <div class="blog-names">
        <h1>{blog.name}</h1>
        <span class="blog-handle">{blog.handle}</span>
        {blog.private && <span class="blog-lock" title={t("blogsettings.blogsettings.private")}><Lock /></span>}
      </div>
      <dl class="blog-counts">
        <div>
          <dt>{t("blog.blog.posts")}</dt>
          <dd>{blog.posts}</dd>
        </div>
        <div>
          <dt>{t("blog.blog.moments")}</dt>
          <dd>{blog.moments}</dd>
        </div>
        <div>
          <dt>{t("blog.blog.followers")}</dt>
          <dd>{blog.followers}</dd>
        </div>
      </dl>
      <p class="blog-description">
        {blog.description}
        {blog.description_cut && (
          <button type="button" class="link" onClick={() => void act("description_toggle")}>
            {t(blog.description_expanded ? "blog.blog.show_less" : "blog.blog.read_more")}
          </button>
        )}
      </p>
      {blog.key_missing && <p class="blog-notice">{t("blog.blog.no_key_for_this_private_blog")}</p>}
    </section>
  );
}

export function Blog({ state, lists, act }: ScreenProps) {
  const rows = useMemo(() => listOf<PostRow>(lists, "posts"), [lists.posts]);
  const blog = as<BlogHeader>(state.blog);
  const tab = state.tab === "grid" ? "grid" : "feed";
  return (
    <div class="blog-page">
      <header class="blog-header-bar">
        <button type="button" onClick={goBack} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        <span class="blog-bar-title">{blog?.name ?? ""}</span>
        <button type="button" onClick={() => void act("refresh")} aria-label={t("app.controls.refresh")}>
          <RefreshCw />
        </button>
        <button type="button" class="blog-screen-menu" onClick={() => void act("menu")} aria-label={t("blog.blog.actions_for_the_blog_main_menu")}>
          <EllipsisVertical />
        </button>
      </header>
      {blog && <Header blog={blog} act={act} />}
      <nav class="blog-tabs" role="tablist">
        {(["feed", "grid"] as const).map((name) => (
          <button
            type="button"
            role="tab"
            key={name}
            aria-selected={tab === name}
            class={tab === name ? "blog-tab selected" : "blog-tab"}
            onClick={() => void act("tab", { name })}
          >
            {t(`blog.blog.${name}`)}
          </button>
        ))}
      </nav>
      <Banner state={state} act={act} label="blog.blog.new_posts" />
      {state.loaded !== true && rows.length === 0 && <progress class="blog-progress" />}
      {tab === "feed" ? (
        <PostList rows={rows} state={state} act={act} />
      ) : (
        <div class="post-grid">
          {rows.map((row) => (
            <button type="button" key={row.key} class="post-grid-cell" onClick={() => void act("post_open", { post_id: row.key })}>
              <PostBody row={row} act={act} compact />
            </button>
          ))}
        </div>
      )}
      {blog?.is_creator && (
        <button type="button" class="blog-fab" aria-label={t("app.controls.create_post")} onClick={() => void act("create_post")}>
          +
        </button>
      )}
      <Payment state={state} act={act} />
      <Dialogs state={state} act={act} />
    </div>
  );
}
