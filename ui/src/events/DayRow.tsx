// One occurrence in a day list (or the urgent list): what the core chose to show, with the row's menu.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import type { DayRow as Row } from "./types";
import { EllipsisVertical } from "../components/icons";

function Status({ row }: { row: Row }) {
  if (!row.status) return null;
  const minutes = row.status.minutes;
  return (
    <span class="event-status">
      {t("events.events.urgent")}{" "}
      {minutes !== undefined
        ? `${t(row.status.key)} ${minutes} ${t("events.events.minutes")}`
        : t(row.status.key)}
    </span>
  );
}

export function DayRow({ row, act }: { row: Row; act: ScreenProps["act"] }) {
  const open = () => void act("open", { key: row.key });
  return (
    <li class="event-row" data-event={row.event_id}>
      <button type="button" class="event-avatar" onClick={open} tabIndex={-1} aria-hidden="true">
        {row.avatar && <img src={row.avatar} alt="" loading="lazy" />}
      </button>
      <div class="event-text">
        <button type="button" class="event-name" onClick={open}>
          {row.name}
        </button>
        <Status row={row} />
        {row.description && <span class="event-description">{row.description}</span>}
        {row.location.text &&
          (row.location.route ? (
            <button type="button" class="event-location link" onClick={() => void act("location", { key: row.key })}>
              {row.location.text}
            </button>
          ) : (
            <span class="event-location">{row.location.text}</span>
          ))}
        <span class="event-when">
          <span class="event-recurrence">{t(row.recurrence)}</span>{" "}
          <span class="event-times">
            {row.start} – {row.end} {row.duration}
          </span>
        </span>
      </div>
      <button type="button" class="event-menu" aria-label={t("app.controls.menu")} onClick={() => void act("menu", { key: row.key })}>
        <EllipsisVertical />
      </button>
    </li>
  );
}
