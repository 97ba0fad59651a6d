// "BlogDetails" and "BlogParticipants".
import { useMemo } from "preact/hooks";
import { t } from "../i18n";
import { Share } from "../messaging/Chats";
import { obj } from "../messaging/rows";
import type { ScreenProps } from "../shell/screen";
import { goBack } from "./back";
import { type DetailsInfo, type Participant, type Picker, listOf } from "./types";
import "./blogs.css";
import { ArrowLeft, EllipsisVertical } from "../components/icons";

export function BlogDetails({ state, act }: ScreenProps) {
  const blog = state.blog as unknown as DetailsInfo | null;
  const group = "blogsettings.blogsettings.";
  return (
    <div class="blog-details">
      <header class="blog-header-bar">
        <button type="button" onClick={goBack} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        <h1>{t(`${group}blog_details`)}</h1>
      </header>
      {!blog && <progress class="blog-progress" />}
      {blog && (
        <>
          <h2>{blog.name}</h2>
          <p>{blog.description}</p>
          <p class="blog-created">{blog.created}</p>
          <button type="button" class="link" onClick={() => void act("creator")}>
            @{blog.creator}
          </button>
          <p>
            {t(`${group}subscribers`)} {blog.subscribers}{" "}
            <button type="button" class="link" onClick={() => void act("manage")}>
              {t(`${group}manage`)}
            </button>
          </p>
          <p>{t(blog.type)}</p>
          {blog.price && <p class="blog-price">{blog.price}</p>}
          <label class="toggle">
            <input
              type="checkbox"
              checked={blog.safe_mode}
              disabled={blog.busy}
              onChange={(e) => void act("safe_mode", { on: (e.currentTarget as HTMLInputElement).checked })}
            />
            {t(`${group}show_in_safe_mode`)}
          </label>
          <div class="blog-details-actions">
            {!blog.is_creator && (
              <button type="button" disabled={blog.busy} onClick={() => void act(blog.subscribed ? "unfollow" : "follow")}>
                {t(`${group}${blog.subscribed ? "unfollow" : "follow"}`)}
              </button>
            )}
            {blog.paid && !blog.is_creator && (
              <button
                type="button"
                disabled={blog.busy}
                onClick={() => void act(blog.paid_subscribed ? "unsubscribe" : "subscribe", blog.paid_subscribed ? {} : { method: "card" })}
              >
                {t(`${group}${blog.paid_subscribed ? "unsubscribe" : "subscribe"}`)}
              </button>
            )}
            {blog.is_creator && (
              <button type="button" onClick={() => void act("edit")}>
                {t(`${group}edit_blog`)}
              </button>
            )}
            <button type="button" onClick={() => void act("share")}>
              {t(`${group}share`)}
            </button>
          </div>
        </>
      )}
      {state.share ? <Share share={obj(state.share)} act={act} /> : null}
    </div>
  );
}

function InvitePicker({ picker, act }: { picker: Picker; act: ScreenProps["act"] }) {
  const group = "blogparticipants.blogparticipants.";
  return (
    <div class="alert-backdrop sheet-backdrop" onClick={() => void act("picker_close")}>
      <div class="sheet blog-dialog" role="dialog" onClick={(e) => e.stopPropagation()}>
        {!picker.has_contacts ? (
          <>
            <p>{t(`${group}you_do_not_have_any_saved_velmora_contacts`)}</p>
            <button type="button" class="sheet-button" onClick={() => void act("find_contacts")}>
              {t(`${group}find_contacts`)}
            </button>
          </>
        ) : (
          <>
            <input
              class="picker-filter"
              value={picker.filter}
              placeholder={t("app.controls.search")}
              aria-label={t("app.controls.search")}
              onInput={(e) => void act("picker_filter", { text: (e.currentTarget as HTMLInputElement).value })}
            />
            <ul class="picker-contacts">
              {picker.contacts.map((c) => (
                <li key={c.username}>
                  <label>
                    <input
                      type="checkbox"
                      checked={c.picked}
                      disabled={c.member || c.invited}
                      onChange={() => void act("picker_toggle", { username: c.username })}
                    />
                    {c.name} <small>@{c.username}</small>
                  </label>
                </li>
              ))}
            </ul>
            <button type="button" class="sheet-button primary" disabled={!picker.can_send} onClick={() => void act("picker_done")}>
              {t(`${group}done`)}
            </button>
          </>
        )}
        <button type="button" class="sheet-button" onClick={() => void act("picker_close")}>
          {t(`${group}cancel`)}
        </button>
      </div>
    </div>
  );
}

export function BlogParticipants({ state, lists, act }: ScreenProps) {
  const group = "blogparticipants.blogparticipants.";
  const tab = typeof state.tab === "string" ? state.tab : "followers";
  const rows = useMemo(() => listOf<Participant>(lists, tab), [lists[tab], tab]);
  const tabs = state.creator === true ? ["followers", "subscribers", "invited"] : ["followers", "subscribers"];
  const picker = state.picker as unknown as Picker | null;
  return (
    <div class="blog-participants">
      <header class="blog-header-bar">
        <button type="button" onClick={goBack} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        <h1>{t(`${group}followers`)}</h1>
        {state.creator === true && (
          <button type="button" aria-label={t("app.controls.invite")} onClick={() => void act("picker_open")}>
            +
          </button>
        )}
      </header>
      <nav class="blog-tabs" role="tablist">
        {tabs.map((name) => (
          <button
            type="button"
            role="tab"
            key={name}
            aria-selected={tab === name}
            class={tab === name ? "blog-tab selected" : "blog-tab"}
            onClick={() => void act("tab", { name })}
          >
            {t(`${group}${name}`)}
          </button>
        ))}
      </nav>
      {state.loaded !== true && <progress class="blog-progress" />}
      <ul class="participants">
        {rows.map((p) => (
          <li key={p.key} data-user={p.username}>
            <img src={p.avatar} alt="" loading="lazy" />
            <span>
              {p.fullname || p.username} <small>@{p.username}</small>
            </span>
            <button type="button" aria-label={t("app.controls.menu")} onClick={() => void act("menu", { username: p.username, list: p.list })}>
              <EllipsisVertical />
            </button>
          </li>
        ))}
      </ul>
      {picker && <InvitePicker picker={picker} act={act} />}
    </div>
  );
}
