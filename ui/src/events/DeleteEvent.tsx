// "DeleteEvent": what is about to go and the question. Escape is "No".
import { useEffect } from "preact/hooks";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { type DeleteEventState, stateOf } from "./types";
import "./events.css";
import { ArrowLeft } from "../components/icons";

const k = (name: string) => `deleteevent.deleteevent.${name}`;

export function DeleteEvent(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<DeleteEventState>(props);
  const event = state.event ?? null;
  const busy = state.busy === true;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") void act("no");
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  return (
    <div class="delete-event">
      <header class="chats-header directory-header">
        <button type="button" class="directory-back" onClick={() => void act("no")} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        <h1>{t(state.title ?? k("delete_event"))}</h1>
      </header>
      {!event ? (
        <div class="spinner" role="progressbar" aria-label={t("app.controls.loading")} />
      ) : (
        <article class="event-card">
          {event.avatar && <img class="event-picture" src={event.avatar} alt="" />}
          <h2>{event.name}</h2>
          <dl class="event-lines">
            <div class="event-line">
              <dt>{t(k("from"))}</dt>
              <dd>{event.from}</dd>
            </div>
            <div class="event-line">
              <dt>{t(k("to"))}</dt>
              <dd>{event.to}</dd>
            </div>
            <div class="event-line">
              <dt>{t(k("participants"))}</dt>
              <dd>{event.participants_count}</dd>
            </div>
            <div class="event-line">
              <dt>{t(k("location"))}</dt>
              <dd>{event.location}</dd>
            </div>
            {event.exists_for && (
              <div class="event-line">
                <dt>{t(k("exists_for"))}</dt>
                <dd>
                  {event.exists_for} {t(k("days_months_years"))}
                </dd>
              </div>
            )}
          </dl>
          <p class="event-question">{t(k("do_you_really_want_to_delete_this_event"))}</p>
          <div class="event-buttons">
            <button type="button" class="sheet-button" disabled={busy} onClick={() => void act("no")}>
              {t(k("no_i_ve_changed_my_mind"))}
            </button>
            <button type="button" class="sheet-button destructive" disabled={busy} onClick={() => void act("yes")}>
              {t(k("yes"))}
            </button>
          </div>
        </article>
      )}
    </div>
  );
}
