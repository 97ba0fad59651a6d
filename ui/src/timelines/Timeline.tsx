// The home timeline, the tag timeline and a named (or combined) timeline: one view over the state of
// timelines/screens/timeline_screen.cpp. The tag filter, the tag chooser of the tag timeline and the "Create
// named timeline" dialog are drawn here; every rule behind them lives in the core.
import { useMemo } from "preact/hooks";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Banner } from "../blogs/Blogs";
import { Dialogs } from "../blogs/Dialogs";
import { PostList } from "../blogs/PostList";
import { type PostRow, as, listOf } from "../blogs/types";
import { TimelineItem } from "./TimelineItem";
import type { AutoSubscribeState, FilterState, NamedDialogState, TimelineRow } from "./types";
import "./timelines.css";
import { EllipsisVertical, RefreshCw, X } from "../components/icons";

function FilterDialog({ filter, group, act }: { filter: FilterState; group: string; act: ScreenProps["act"] }) {
  return (
    <div class="alert-backdrop" onClick={() => void act("filter_close")}>
      <div class="sheet timeline-filter" role="dialog" aria-label={t(group + "select_the_tags_to_be_shown")} onClick={(e) => e.stopPropagation()}>
        <h2>{t(group + "select_the_tags_to_be_shown")}</h2>
        <input
          type="search"
          value={filter.search}
          placeholder={t(group + "search")}
          onInput={(e) => void act("filter_search", { text: (e.currentTarget as HTMLInputElement).value })}
        />
        <ul class="timeline-filter-entries">
          {filter.entries.map((entry) => (
            <li key={entry.text}>
              <label>
                <input type="checkbox" checked={entry.selected} onChange={() => void act("filter_toggle", { text: entry.text })} />
                #{entry.text}
              </label>
            </li>
          ))}
        </ul>
        <div class="timeline-filter-buttons">
          <button type="button" onClick={() => void act("filter_all")}>{t(group + "select_all")}</button>
          <button type="button" onClick={() => void act("filter_none")}>{t(group + "unselect_all")}</button>
          <button type="button" class="primary" onClick={() => void act("filter_done")}>{t(group + "done")}</button>
        </div>
      </div>
    </div>
  );
}

function NamedDialog({ dialog, group, act }: { dialog: NamedDialogState; group: string; act: ScreenProps["act"] }) {
  return (
    <div class="alert-backdrop" onClick={() => void act("named_close")}>
      <form
        class="sheet timeline-named"
        role="dialog"
        aria-label={t(group + "create_named_timeline")}
        onClick={(e) => e.stopPropagation()}
        onSubmit={(e) => {
          e.preventDefault();
          void act("named_create");
        }}
      >
        <h2>{t(group + "create_named_timeline")}</h2>
        <label>
          {t(group + "timeline_name")}
          <input value={dialog.name} onInput={(e) => void act("named_name", { text: (e.currentTarget as HTMLInputElement).value })} />
        </label>
        <p>{t(group + "tags_in_named_timeline")}</p>
        <div class="post-tags">
          {dialog.tags.map((tag) => (
            <span key={tag} class="tag">#{tag}</span>
          ))}
        </div>
        <button type="submit" class="primary" disabled={!dialog.can_create || dialog.busy}>{t(group + "create")}</button>
      </form>
    </div>
  );
}

function AutoSubscribeDialog({ dialog, group, act }: { dialog: AutoSubscribeState; group: string; act: ScreenProps["act"] }) {
  const section = (title: string, manage: string, rows: { key: string; name: string; avatar?: string; on: boolean; busy: boolean }[], toggle: string, on: string, off: string) => (
    <section class="autosubscribe-section" data-section={manage}>
      <header>
        <h3>{t(group + title)}</h3>
        <button type="button" class="link" onClick={() => void act("auto_manage", { section: manage })}>
          {t(group + "manage")}
        </button>
      </header>
      <ul>
        {rows.map((row) => (
          <li key={row.key} data-key={row.key}>
            {row.avatar ? <img src={row.avatar} alt="" width={24} height={24} loading="lazy" /> : null}
            <span>{manage === "tags" ? "#" + row.name : row.name}</span>
            <button type="button" disabled={row.busy} onClick={() => void act(toggle, { id: row.key })}>
              {t(group + (row.on ? on : off))}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
  return (
    <div class="alert-backdrop" onClick={() => void act("auto_close")}>
      <div class="sheet autosubscribe" role="dialog" aria-label={t(group + "auto_subscription_settings")} onClick={(e) => e.stopPropagation()}>
        <header class="autosubscribe-header">
          <h2>{t(group + "auto_subscription_settings")}</h2>
          <button type="button" aria-label={t(group + "cancel")} onClick={() => void act("auto_close")}>
            <X />
          </button>
        </header>
        <p>
          {t(
            group +
              "we_have_automatically_subscribed_you_to_content_you_might_be_interested_in_you_can_opt_out_now_and_customize_your_own_subscription_lists_for_tags_chats_and_blogs_or_leave_it_as_is_and_change_your_subscriptions_as_you_get_familiar_with_velmora_s_functionality",
          )}
        </p>
        {section("tags", "tags", dialog.tags.map((r) => ({ ...r, on: r.following })), "auto_tag", "unfollow", "follow")}
        {section("chats", "chats", dialog.chats.map((r) => ({ ...r, on: r.subscribed })), "auto_chat", "leave", "join")}
        {section("blogs", "blogs", dialog.blogs.map((r) => ({ ...r, on: r.following })), "auto_blog", "unfollow", "follow")}
        <button type="button" class="danger" disabled={dialog.busy} onClick={() => void act("auto_unsubscribe_all")}>
          {t(group + "unsubscribe_from_all")}
        </button>
      </div>
    </div>
  );
}

export function Timeline({ state, lists, act }: ScreenProps) {
  const rows = useMemo(() => listOf<TimelineRow>(lists, "items"), [lists.items]);
  const group = String(state.group ?? "timeline.timeline.");
  const title = String(state.title ?? "");
  const filter = as<FilterState>(state.filter);
  const named = as<NamedDialogState>(state.named_dialog);
  const autosubscribe = as<AutoSubscribeState>(state.autosubscribe);
  const chooser = Array.isArray(state.chooser) ? state.chooser : [];
  const autoplay = typeof state.autoplay === "string" ? state.autoplay : "";
  const muted = state.muted_global !== false;
  return (
    <div class="timeline">
      <header class="blog-header-bar">
        <h1 class="timeline-title">{state.title_is_key === true ? t(title) : title}</h1>
        <button type="button" onClick={() => void act("refresh")} aria-label={t("app.controls.refresh")}><RefreshCw /></button>
        <button type="button" onClick={() => void act("filter_open")} aria-label={t(group + "select_the_tags_to_be_shown")}>#</button>
        <button type="button" class="blog-screen-menu" onClick={() => void act("menu")} aria-label={t("app.controls.menu")}><EllipsisVertical /></button>
      </header>
      {chooser.length > 0 && (
        <div class="timeline-chooser post-tags">
          {chooser.map((entry) =>
            typeof entry === "string" ? (
              <span key={entry} class="tag">#{entry}</span>
            ) : (
              <button
                type="button"
                key={String((entry as { text: string }).text)}
                class={(entry as { selected: boolean }).selected ? "tag selected" : "tag"}
                aria-pressed={(entry as { selected: boolean }).selected}
                onClick={() => void act("chooser_toggle", { text: (entry as { text: string }).text })}
              >
                #{(entry as { text: string }).text}
              </button>
            ),
          )}
        </div>
      )}
      {state.subscribe_offer === true && (
        <button type="button" class="timeline-subscribe" onClick={() => void act("subscribe_tag")}>
          {t(group + "subscribe_to_this_tag")}
        </button>
      )}
      <Banner state={state} act={act} label={group + "new_item_s"} />
      {state.loaded !== true && rows.length === 0 && <progress class="blog-progress" />}
      <PostList
        rows={rows as unknown as PostRow[]}
        state={state}
        act={act}
        empty={state.loaded === true ? <p>…</p> : null}
        render={(row) => (
          <TimelineItem
            row={row as unknown as TimelineRow}
            group={group}
            act={act}
            autoplay={autoplay === row.key}
            muted={!(autoplay === row.key && !muted)}
          />
        )}
      />
      {filter && <FilterDialog filter={filter} group={group} act={act} />}
      {named && <NamedDialog dialog={named} group={group} act={act} />}
      {autosubscribe && <AutoSubscribeDialog dialog={autosubscribe} group={group} act={act} />}
      <Dialogs state={state} act={act} />
    </div>
  );
}
