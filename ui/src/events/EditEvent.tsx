// "EditEvent": the event's fields with an "Apply" beside each one that changed. The core decides what was
// changed, asks about recurring events and sends the update. Escape goes back.
import { useEffect } from "preact/hooks";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Field, Labelled, PicturePick } from "./FormParts";
import { type EditEventState, type EditFields, stateOf } from "./types";
import "../messaging/ChatDirectory.css";
import "./events.css";
import { ArrowLeft } from "../components/icons";

const k = (name: string) => `editevent.editevent.${name}`;

export function EditEvent(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<EditEventState>(props);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        void act("back");
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  const fields = state.fields;
  const changed = state.changed;
  const busy = state.busy === true;
  const set = (field: keyof EditFields) => (value: string) => void act("set", { field, value });
  const apply = (field: keyof EditFields) =>
    changed?.[field] === true && (
      <button type="button" class="event-apply" disabled={busy} onClick={() => void act("apply")}>
        {t(k("apply"))}
      </button>
    );
  return (
    <div class="edit-event">
      <header class="chats-header directory-header">
        <button type="button" class="directory-back" onClick={() => void act("back")} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        <h1>{t(state.title ?? k("edit_event"))}</h1>
      </header>
      {!fields ? (
        <div class="spinner" role="progressbar" aria-label={t("app.controls.loading")} />
      ) : (
        <div class="directory-form event-form">
          <div class="event-apply-row">
            <PicturePick src={fields.avatar} busy={state.avatar_busy === true} act={act} />
            {apply("avatar")}
          </div>
          <Labelled label={k("name")}>
            <span class="event-apply-row">
              <Field name="event_name" label={t(k("name"))} value={fields.name} maxLength={state.limits?.name} onChange={set("name")} />
              {apply("name")}
            </span>
          </Labelled>
          <Labelled label={k("description")}>
            <span class="event-apply-row">
              <Field
                name="event_description"
                label={t(k("description"))}
                value={fields.description}
                maxLength={state.limits?.description}
                multiline
                onChange={set("description")}
              />
              {apply("description")}
            </span>
          </Labelled>
          <Labelled label={k("location")}>
            <span class="event-apply-row">
              <Field
                name="event_location"
                label={t(k("location"))}
                value={fields.location}
                disabled={state.location_locked === true}
                maxLength={state.location_locked === true ? undefined : state.limits?.location}
                onChange={set("location")}
              />
              {apply("location")}
            </span>
          </Labelled>
          <Labelled label={k("from")}>
            <span class="event-apply-row">
              <Field name="start" label={t(k("from"))} type="datetime-local" value={fields.start} onChange={set("start")} />
              {apply("start")}
            </span>
          </Labelled>
          <Labelled label={k("to")}>
            <span class="event-apply-row">
              <Field name="end" label={t(k("to"))} type="datetime-local" value={fields.end} onChange={set("end")} />
              {apply("end")}
            </span>
          </Labelled>
        </div>
      )}
    </div>
  );
}
