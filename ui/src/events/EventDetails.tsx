// "EventDetails": one event with the labels and buttons the core chose. Escape goes back.
import { useEffect } from "preact/hooks";
import { t } from "../i18n";
import { Share } from "../messaging/Chats";
import type { ScreenProps } from "../shell/screen";
import { type EventDetailsState, stateOf } from "./types";
import "./events.css";
import { ArrowLeft, EllipsisVertical } from "../components/icons";

function Line({ label, value }: { label: string; value: string }) {
  return (
    <div class="event-line">
      <dt>{t(label)}</dt>
      <dd>{value}</dd>
    </div>
  );
}

export function EventDetails(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<EventDetailsState>(props);
  const event = state.event ?? null;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !state.share) void act("back");
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [state.share]);
  return (
    <div class="event-details">
      <header class="chats-header events-header">
        <button type="button" class="directory-back" onClick={() => void act("back")} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        <h1>{event?.name ?? ""}</h1>
        <button type="button" class="events-screen-menu" onClick={() => void act("menu")} aria-label={t("app.controls.menu")}>
          <EllipsisVertical />
        </button>
      </header>
      {!event ? (
        <div class="spinner" role="progressbar" aria-label={t("app.controls.loading")} />
      ) : (
        <article class="event-card">
          {event.avatar && <img class="event-picture" src={event.avatar} alt="" />}
          {event.description && <p class="event-card-description">{event.description}</p>}
          {event.location.text &&
            (event.location.route ? (
              <button type="button" class="event-location link" onClick={() => void act("location")}>
                {event.location.text}
              </button>
            ) : (
              <p class="event-location">{event.location.text}</p>
            ))}
          <dl class="event-lines">
            <div class="event-line">
              <dt>{t("event.event.created")}</dt>
              <dd>
                {event.created}{" "}
                <button type="button" class="link event-creator" onClick={() => void act("creator")}>
                  @{event.creator}
                </button>
              </dd>
            </div>
            <div class="event-line">
              <dt>{t("event.event.participants")}</dt>
              <dd>
                {event.participants_count}{" "}
                <button type="button" class="link event-manage" onClick={() => void act("manage")}>
                  {t("event.event.manage")}
                </button>
              </dd>
            </div>
            <Line label="event.event.event_type" value={t(event.type)} />
            <Line label="event.event.from" value={event.from} />
            <Line label="event.event.to" value={event.to} />
            <Line label="event.event.event_frequency" value={t(event.frequency)} />
            <Line label="event.event.urgency" value={t(event.urgency)} />
            <Line label="event.event.whole_day" value={t(event.whole_day)} />
            <Line label="event.event.can_join_w_o_invitation" value={t(event.joinable)} />
          </dl>
          <div class="event-buttons">
            {event.can_edit && (
              <button type="button" class="sheet-button" onClick={() => void act("edit")}>
                {t("event.event.edit_event")}
              </button>
            )}
            {event.can_join && (
              <button type="button" class="sheet-button event-join" onClick={() => void act("join")}>
                {t("event.event.join")}
              </button>
            )}
            {event.can_leave && (
              <button type="button" class="sheet-button event-leave" onClick={() => void act("leave")}>
                {t("event.event.leave")}
              </button>
            )}
          </div>
        </article>
      )}
      {state.share && <Share share={state.share as unknown as Parameters<typeof Share>[0]["share"]} act={act} />}
    </div>
  );
}
