// The month (or the shown week) as the core built it: weekday initials, then weeks of day buttons with their
// marks. Arrow keys move the focus between days; Enter or a click selects one.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import type { EventsState } from "./types";

function classOf(day: EventsState["calendar"]["weeks"][number]["days"][number]): string {
  const marks = ["calendar-day"];
  if (day.selected) marks.push("selected");
  if (day.events) marks.push("has-events");
  if (day.today) marks.push("today");
  if (day.outside) marks.push("outside");
  return marks.join(" ");
}

function moveFocus(event: KeyboardEvent) {
  const step = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 }[event.key];
  if (step === undefined) return;
  const days = Array.from(document.querySelectorAll<HTMLButtonElement>(".calendar-day"));
  const at = days.indexOf(event.target as HTMLButtonElement);
  const next = days[at + step];
  if (at >= 0 && next) {
    event.preventDefault();
    next.focus();
  }
}

export function Calendar({ calendar, act }: { calendar: EventsState["calendar"]; act: ScreenProps["act"] }) {
  return (
    <div class="calendar" role="grid" onKeyDown={moveFocus}>
      <div class="calendar-row calendar-head" role="row">
        {calendar.weekdays.map((key, index) => (
          <span class="calendar-weekday" role="columnheader" key={index}>
            {t(key)}
          </span>
        ))}
      </div>
      {calendar.weeks.map((week) => (
        <div class={week.current ? "calendar-row current" : "calendar-row"} role="row" key={week.id} data-week={week.id}>
          {week.days.map((day) => (
            <button
              type="button"
              role="gridcell"
              key={day.date}
              class={classOf(day)}
              data-date={day.date}
              aria-selected={day.selected}
              aria-current={day.today ? "date" : undefined}
              onClick={() => void act("day", { date: day.date })}
            >
              {day.label}
            </button>
          ))}
        </div>
      ))}
    </div>
  );
}
