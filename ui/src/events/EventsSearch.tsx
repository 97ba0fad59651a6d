// "EventsSearch": the field, the Personal and Public tabs and the "Future" and "Past" results. The core waits
// for typing to pause, searches and splits the results. Escape clears the field, or goes back when empty.
import { useEffect, useRef } from "preact/hooks";
import { Dialogs } from "../blogs/Dialogs";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { type SearchRow, type SearchState, listOf, stateOf } from "./types";
import "../messaging/ChatDirectory.css";
import "./events.css";
import { ArrowLeft, EllipsisVertical, Search } from "../components/icons";

const k = (name: string) => `eventsearch.eventsearch.${name}`;

function Result({ row, act }: { row: SearchRow; act: ScreenProps["act"] }) {
  const open = () => void act("open", { key: row.key });
  const label = row.recurrence.every !== undefined
    ? `${t(row.recurrence.key)} ${row.recurrence.every} ${t(row.recurrence.unit ?? "")}`
    : t(row.recurrence.key);
  return (
    <li class="event-row" data-event={row.event_id}>
      <button type="button" class="event-avatar" onClick={open} tabIndex={-1} aria-hidden="true">
        {row.avatar && <img src={row.avatar} alt="" loading="lazy" />}
      </button>
      <div class="event-text">
        <button type="button" class="event-name" onClick={open}>
          {row.name}
        </button>
        {row.description && <span class="event-description">{row.description}</span>}
        <span class="event-when">
          <span class="event-recurrence">{label}</span> {row.when}
        </span>
      </div>
      <button type="button" class="event-menu" aria-label={t("app.controls.menu")} onClick={() => void act("menu", { key: row.key })}>
        <EllipsisVertical />
      </button>
    </li>
  );
}

export function EventsSearch(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<SearchState>(props);
  const field = useRef<HTMLInputElement>(null);
  const tab = state.tab ?? "personal";
  const future = listOf<SearchRow>(props, "future");
  const past = listOf<SearchRow>(props, "past");
  useEffect(() => field.current?.focus(), []);
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      if (field.current && field.current.value !== "") {
        field.current.value = "";
        void act("term", { text: "" });
      } else {
        void act("back");
      }
    } else if (event.key === "Enter" && (future[0] ?? past[0])) {
      event.preventDefault();
      void act("open", { key: (future[0] ?? past[0]).key });
    }
  };
  return (
    <div class="chats chats-search events-search">
      <div class="chats-list-pane">
        <header class="chats-header">
          <button type="button" class="directory-back" onClick={() => void act("back")} aria-label={t("app.controls.back")}>
            <ArrowLeft />
          </button>
          <input
            ref={field}
            class="directory-field"
            type="search"
            name="search"
            autocomplete="off"
            placeholder={t(k("search"))}
            aria-label={t(k("search"))}
            defaultValue={state.term ?? ""}
            onInput={(e) => void act("term", { text: e.currentTarget.value })}
            onKeyDown={onKey}
          />
          <button type="button" class="events-filter" onClick={() => void act("filter_menu")} aria-label={t(k("select_the_events_type_to_be_shown"))}>
            <Search />
          </button>
        </header>
        <nav class="chats-tabs" role="tablist">
          {(state.tabs ?? []).map((entry) => (
            <button
              type="button"
              role="tab"
              key={entry.name}
              data-tab={entry.name}
              aria-selected={entry.name === tab}
              class={entry.name === tab ? "chats-tab selected" : "chats-tab"}
              onClick={() => void act("tab", { name: entry.name })}
            >
              {t(entry.label)}
            </button>
          ))}
        </nav>
        {state.searching === true && <div class="spinner" role="progressbar" aria-label={t("app.controls.loading")} />}
        {future.length > 0 && (
          <section class="chats-group">
            <h2>{t(k("future"))}</h2>
            <ul class="event-list" data-list="future">
              {future.map((row) => (
                <Result key={row.key} row={row} act={act} />
              ))}
            </ul>
          </section>
        )}
        {past.length > 0 && (
          <section class="chats-group">
            <h2>{t(k("past"))}</h2>
            <ul class="event-list" data-list="past">
              {past.map((row) => (
                <Result key={row.key} row={row} act={act} />
              ))}
            </ul>
          </section>
        )}
      </div>
      <Dialogs state={props.state} act={act} />
    </div>
  );
}
