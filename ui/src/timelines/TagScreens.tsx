// The tag subscription screens (and their search), the named timelines (and their search), the create and edit
// forms of a named timeline with their tag picker, and the delete question. The core decides what is listed,
// enabled and sent (timelines/screens/tag_screens.cpp).
import { useEffect, useMemo, useRef } from "preact/hooks";
import { t } from "../i18n";
import { Share } from "../messaging/Chats";
import { obj } from "../messaging/rows";
import type { ScreenProps } from "../shell/screen";
import { goBack } from "../blogs/back";
import { as, listOf } from "../blogs/types";
import type { DeleteNamedState, EnterTagState, NamedFormState, NamedRow, TagRow } from "./types";
import "../blogs/blogs.css";
import "./timelines.css";
import { ArrowLeft, ChevronRight, EllipsisVertical } from "../components/icons";

function Header({ title, menu, menuLabel, act }: { title: string; menu?: string; menuLabel?: string; act: ScreenProps["act"] }) {
  return (
    <header class="blog-header-bar">
      <button type="button" onClick={goBack} aria-label={t("app.controls.back")}>
        <ArrowLeft />
      </button>
      <h1>{t(title)}</h1>
      {menu && (
        <button type="button" class="blog-screen-menu" onClick={() => void act(menu)} aria-label={menuLabel ? t(menuLabel) : undefined}>
          <EllipsisVertical />
        </button>
      )}
    </header>
  );
}

function EnterTag({ enter, act }: { enter: EnterTagState; act: ScreenProps["act"] }) {
  const g = "tagsubscriptions.tagsubscriptions.";
  return (
    <div class="alert-backdrop" onClick={() => void act("enter_close")}>
      <form
        class="sheet tag-enter"
        role="dialog"
        aria-label={t(g + "enter_a_tag")}
        onClick={(e) => e.stopPropagation()}
        onSubmit={(e) => {
          e.preventDefault();
          void act("enter_submit");
        }}
      >
        <h2>{t(g + "enter_a_tag")}</h2>
        <input
          autoFocus
          value={enter.input}
          placeholder="#yourtag"
          maxLength={100}
          onInput={(e) => void act("enter_input", { text: (e.currentTarget as HTMLInputElement).value })}
        />
        {enter.echo && <p class="tag-echo">{enter.echo}</p>}
        <div class="timeline-filter-buttons">
          <button type="button" onClick={() => void act("enter_close")}>
            {t(g + "cancel")}
          </button>
          <button type="submit" class="primary" disabled={!enter.can_submit}>
            {t(g + "subscribe")}
          </button>
        </div>
      </form>
    </div>
  );
}

export function TagSubscriptions({ state, lists, act }: ScreenProps) {
  const rows = useMemo(() => listOf<TagRow>(lists, "tags"), [lists.tags]);
  const search = state.search === true;
  const group = search ? "tagsubscriptionssearch.tagsubscriptionssearch." : "tagsubscriptions.tagsubscriptions.";
  const enter = as<EnterTagState>(state.enter);
  return (
    <div class="tag-subscriptions">
      <Header
        title={String(state.title ?? group + "tag_subscriptions")}
        menu={search ? undefined : "screen_menu"}
        menuLabel={group + "actions_for_the_list_of_tags_you_are_subscribed_to"}
        act={act}
      />
      {search && (
        <input
          class="category-search"
          type="search"
          autoFocus
          placeholder={t(group + "search_in_tag_subscriptions")}
          onInput={(e) => void act("term", { text: (e.currentTarget as HTMLInputElement).value })}
        />
      )}
      {state.loaded !== true && <progress class="blog-progress" />}
      <ul class="category-list tag-list">
        {rows.map((row) => (
          <li class="category-row" key={row.key} data-tag={row.name}>
            <button type="button" class="category-open" onClick={() => void act("tag_menu", { tag: row.name })}>
              <strong>#{row.name}</strong>
            </button>
            <button type="button" class="link danger tag-unsubscribe" onClick={() => void act("unsubscribe", { tag: row.name })}>
              {t(group + "unsubscribe")}
            </button>
            <button
              type="button"
              class="category-menu"
              aria-label={t("tagsubscriptions.tagsubscriptions.actions_for_a_tag_you_are_subscribed_to")}
              onClick={() => void act("tag_menu", { tag: row.name })}
            >
              <EllipsisVertical />
            </button>
          </li>
        ))}
      </ul>
      {enter && <EnterTag enter={enter} act={act} />}
    </div>
  );
}

export function NamedTimelines({ state, lists, act }: ScreenProps) {
  const rows = useMemo(() => listOf<NamedRow>(lists, "timelines"), [lists.timelines]);
  const search = state.search === true;
  const group = search ? "namedtimelinesearch.namedtimelinesearch." : "namedtimeline.namedtimeline.";
  const selected = Array.isArray(state.selected) ? state.selected.length : 0;
  return (
    <div class="feed-categories named-timelines">
      <header class="blog-header-bar">
        <button type="button" onClick={goBack} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        <h1>{t(String(state.title ?? group + "named_timeline"))}</h1>
        {!search && selected > 0 && (
          <button type="button" class="category-open-selected" onClick={() => void act("open_selected")}>
            <ChevronRight /> {selected}
          </button>
        )}
        {!search && (
          <button type="button" class="blog-screen-menu" onClick={() => void act("screen_menu")} aria-label={t(group + "actions_for_the_named_tags_categories")}>
            <EllipsisVertical />
          </button>
        )}
      </header>
      {search && (
        <input
          class="category-search"
          type="search"
          autoFocus
          placeholder={t(group + "search_in_named_timelines")}
          onInput={(e) => void act("term", { text: (e.currentTarget as HTMLInputElement).value })}
        />
      )}
      {state.loaded !== true && <progress class="blog-progress" />}
      <ul class="category-list">
        {rows.map((row) => (
          <li class={row.selected ? "category-row selected" : "category-row"} key={row.key} data-named={row.key}>
            {!search && <input type="checkbox" checked={row.selected} aria-label={row.name} onChange={() => void act("select", { id: row.key })} />}
            <button type="button" class="category-open" onClick={() => void act("open", { id: row.key })}>
              <strong>{row.name}</strong> <small>{row.tags.map((tag) => "#" + tag).join(" ")}</small>
            </button>
            <button
              type="button"
              class="category-menu"
              aria-label={t(group + (search ? "actions_for_the_feed_category" : "actions_for_tags_category"))}
              onClick={() => void act("menu", { id: row.key })}
            >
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
  return <input ref={ref} class="category-form-name" maxLength={100} onInput={(e) => onText((e.currentTarget as HTMLInputElement).value)} />;
}

export function NamedTimelineForm({ state, act }: ScreenProps) {
  const form = as<NamedFormState>(state.form);
  const editing = state.editing === true;
  const group = String(state.group ?? "createnamedtimeline.createnamedtimeline.");
  const create = "createnamedtimeline.createnamedtimeline.";
  if (!form) return <div class="blog-form"><progress class="blog-progress" /></div>;
  return (
    <div class="blog-form category-form named-form">
      <Header title={String(state.title ?? "")} act={act} />
      {state.loaded !== true && <progress class="blog-progress" />}
      <label>
        {t(group + "timeline_name")}
        <NameField value={form.name} onText={(text) => void act("name", { text })} />
      </label>
      <h2>{t(create + "add_tags_to_named_timeline")}</h2>
      <ul class="category-chosen">
        {form.tags.map((tag) => (
          <li key={tag.key} data-tag={tag.name}>
            <span>#{tag.name}</span>
            <button type="button" class="link" onClick={() => void act("picker_toggle", { id: tag.key })}>
              {t(group + "remove")}
            </button>
          </li>
        ))}
      </ul>
      <button type="button" class="category-pick" onClick={() => void act("picker_open")}>
        + {t(create + "add_tags_to_named_timeline")}
      </button>
      {form.picker && (
        <div class="category-picker" role="dialog">
          <input
            type="search"
            autoFocus
            placeholder={t(editing ? group + "search_tags_for_named_timeline" : group + "search")}
            onInput={(e) => void act("picker_term", { text: (e.currentTarget as HTMLInputElement).value })}
          />
          <ul>
            {form.picker.tags.map((tag) => (
              <li key={tag.key} data-tag={tag.name}>
                <span>#{tag.name}</span>
                <button type="button" class="link" onClick={() => void act("picker_toggle", { id: tag.key })}>
                  {t(group + (tag.chosen ? "remove" : "add"))}
                </button>
              </li>
            ))}
          </ul>
          <button type="button" onClick={() => void act("picker_close")}>
            {t(group + "done")}
          </button>
          <button type="button" onClick={() => void act("picker_close")}>
            {t(group + "close")}
          </button>
        </div>
      )}
      <button type="button" class="primary category-submit" disabled={!form.can_submit} onClick={() => void act("submit")}>
        {t(editing ? group + "update" : create + "create")}
      </button>
    </div>
  );
}

export function DeleteNamedTimeline({ state, act }: ScreenProps) {
  const named = as<DeleteNamedState>(state.named);
  const g = "deletenamedtimeline.deletenamedtimeline.";
  return (
    <div class="blog-form delete">
      <header class="blog-header-bar">
        <button type="button" onClick={goBack} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
      </header>
      {!named && <progress class="blog-progress" />}
      {named && (
        <>
          <h2>{named.name}</h2>
          <p>{t(g + "tags_in_named_timeline")}</p>
          <ul class="category-chosen">
            {named.tags.map((tag) => (
              <li key={tag}>#{tag}</li>
            ))}
          </ul>
          <p class="question">{t(g + "are_you_sure_you_want_to_delete_this_named_timeline")}</p>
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
