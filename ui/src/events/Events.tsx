// "Events": the tabs, the calendar (all weeks or the shown week), the date picker and the selected day's
// list with the urgent events above it. Every rule and text choice is the core's.
import { useEffect, useRef } from "preact/hooks";
import { Dialogs } from "../blogs/Dialogs";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Calendar } from "./Calendar";
import { DayRow } from "./DayRow";
import { type DayRow as Row, type EventsState, listOf, stateOf } from "./types";
import "./events.css";
import { EllipsisVertical, RefreshCw, Search } from "../components/icons";

function DatePicker({ value, act }: { value: string; act: ScreenProps["act"] }) {
  const input = useRef<HTMLInputElement>(null);
  // Follows the core's date unless the field is being edited.
  useEffect(() => {
    if (input.current && document.activeElement !== input.current) input.current.value = value;
  }, [value]);
  return (
    <div class="events-picker">
      <input ref={input} type="date" name="datepicker" defaultValue={value} aria-label={t("events.events.events")} />
      <button type="button" onClick={() => void act("picker_reset")}>
        {t("events.events.reset")}
      </button>
      <button
        type="button"
        onClick={() => {
          const date = input.current?.value ?? "";
          if (date) void act("picker", { date });
        }}
      >
        {t("events.events.confirm")}
      </button>
    </div>
  );
}

export function Events(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<EventsState>(props);
  const tab = state.tab ?? "personal";
  const rows = listOf<Row>(props, "day");
  const urgent = listOf<Row>(props, "urgent");
  const calendar = state.calendar ?? { weekdays: [], weeks: [] };
  return (
    <div class="events">
      <header class="chats-header events-header">
        <h1>{t(state.title ?? "events.events.events")}</h1>
        <button type="button" onClick={() => void act("refresh")} aria-label={t("app.controls.refresh")}>
          <RefreshCw />
        </button>
        <button type="button" onClick={() => void act("search")} aria-label={t("app.controls.search")}>
          <Search />
        </button>
        <button type="button" class="events-screen-menu" onClick={() => void act("screen_menu")} aria-label={t("app.controls.menu")}>
          <EllipsisVertical />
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
      <section class="events-calendar" aria-busy={state.loaded?.calendar !== true}>
        <Calendar calendar={calendar} act={act} />
        <button type="button" class="events-weeks-toggle" onClick={() => void act("weeks")}>
          {t(state.weeks_toggle ?? "events.events.hide_weeks")}
        </button>
        <DatePicker value={state.datepicker ?? ""} act={act} />
      </section>
      <section class="events-day">
        <h2 class="events-day-title">{state.day_title}</h2>
        {state.is_today !== true && (
          <p class="events-today">
            {t("events.events.today")} {state.today_title}
          </p>
        )}
        {state.urgent_shown === true && (
          <section class="events-urgent">
            <h3>{t("events.events.urgent_today")}</h3>
            <ul class="event-list">
              {urgent.map((row) => (
                <DayRow key={row.key} row={row} act={act} />
              ))}
            </ul>
          </section>
        )}
        <ul class="event-list" data-list="day">
          {rows.map((row) => (
            <DayRow key={row.key} row={row} act={act} />
          ))}
        </ul>
      </section>
      <button
        type="button"
        class="chats-create"
        aria-label={t(tab === "public" ? "events.events.create_a_new_public_event" : "events.events.create_a_new_personal_event")}
        onClick={() => void act(tab === "public" ? "create_public" : "create_personal")}
      >
        +
      </button>
      <Dialogs state={props.state} act={act} />
    </div>
  );
}
