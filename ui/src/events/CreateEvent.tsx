// "CreateEvent": the event form. The core holds it, keeps every value within its rules, filters the saved
// contacts and creates the event; this view draws it and sends input. Keyboard: the name field has the focus;
// Ctrl+Enter creates; Escape closes the contact picker, else goes back.
import { useEffect, useRef } from "preact/hooks";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Field, Labelled, PicturePick, Switch } from "./FormParts";
import { RecurrenceFields } from "./RecurrenceFields";
import { type ContactRow, type CreateEventState, listOf, stateOf } from "./types";
import "../messaging/ChatDirectory.css";
import "./events.css";
import { ArrowLeft, X } from "../components/icons";

const k = (name: string) => `createevent.createevent.${name}`;

function Picker(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<CreateEventState>(props);
  const contacts = listOf<ContactRow>(props, "contacts");
  const filter = useRef<HTMLInputElement>(null);
  useEffect(() => filter.current?.focus(), []);
  return (
    <div class="alert-backdrop sheet-backdrop" onClick={() => void act("picker_close")}>
      <div class="sheet directory-picker" role="dialog" aria-modal="true" aria-label={t(k("participants"))} onClick={(e) => e.stopPropagation()}>
        <h2>{t(k("participants"))}</h2>
        {state.has_contacts === true ? (
          <>
            <input
              ref={filter}
              class="directory-input"
              type="search"
              name="filter"
              autocomplete="off"
              aria-label={t(k("participants"))}
              defaultValue={state.filter ?? ""}
              onInput={(e) => void act("filter", { text: e.currentTarget.value })}
            />
            <ul class="directory-contacts">
              {contacts.map((row) => (
                <li key={row.username} data-username={row.username}>
                  <span class="directory-contact-name">
                    {row.name || `@${row.username}`}
                    {row.name && <small> @{row.username}</small>}
                  </span>
                  {row.self !== true && (
                    <button
                      type="button"
                      class={row.added === true ? "directory-chip-action remove" : "directory-chip-action"}
                      onClick={() => void act(row.added === true ? "remove" : "add", { username: row.username })}
                    >
                      {t(k(row.added === true ? "remove" : "add"))}
                    </button>
                  )}
                </li>
              ))}
            </ul>
          </>
        ) : (
          state.contacts_loaded === true && (
            <div class="directory-no-contacts" role="status">
              <p>{t(k("you_do_not_have_any_saved_velmora_contacts"))}</p>
              <button type="button" class="sheet-button" onClick={() => void act("find_contacts")}>
                {t(k("find_contacts"))}
              </button>
            </div>
          )
        )}
        <button type="button" class="sheet-button" onClick={() => void act("picker_close")}>
          {t("components.toast-share.close")}
        </button>
      </div>
    </div>
  );
}

export function CreateEvent(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<CreateEventState>(props);
  const form = state.form;
  const busy = state.busy === true;
  const canCreate = state.can_create === true;
  const pickerOpen = state.picker_open === true;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        void act(pickerOpen ? "picker_close" : "back");
      } else if (event.key === "Enter" && (event.ctrlKey || event.metaKey) && canCreate && !busy) {
        event.preventDefault();
        void act("create");
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [pickerOpen, canCreate, busy]);
  if (!form) return <div class="create-event" />;
  const set = (field: string) => (value: string) => void act("set", { field, value });
  return (
    <div class="create-event">
      <header class="chats-header directory-header">
        <button type="button" class="directory-back" onClick={() => void act("back")} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        <h1>{t(state.title ?? k("create_event"))}</h1>
      </header>
      <form
        class="directory-form event-form"
        onSubmit={(event) => {
          event.preventDefault();
          if (canCreate && !busy) void act("create");
        }}
      >
        <PicturePick src={form.avatar} busy={state.avatar_busy === true} act={act} />
        <Field name="event_name" label={t(k("name"))} value={form.name} maxLength={form.max_name} autofocus onChange={set("name")} />
        <Field
          name="event_description"
          label={t(k("description"))}
          value={form.description}
          maxLength={form.max_description}
          multiline
          onChange={set("description")}
        />
        <Field
          name="event_location"
          label={t(k("location"))}
          value={form.location}
          maxLength={form.location_locked ? undefined : form.max_location}
          disabled={form.location_locked}
          onChange={set("location")}
        />
        <Switch name="online" label={k("this_is_online_meeting")} on={form.online} act={act} />
        <Switch name="public" label={k("is_public")} on={form.is_public} disabled={form.public_locked} act={act} />
        {form.show_urgent && <Switch name="urgent" label={k("urgent")} on={form.is_urgent} act={act} />}
        {form.show_joinable && <Switch name="joinable" label={k("joinable")} on={form.is_joinable} act={act} />}
        <Switch name="whole_day" label={k("whole_day")} on={form.is_whole_day} act={act} />
        <Labelled label={k("from")}>
          <Field name="start" label={t(k("from"))} type="datetime-local" min={form.start_min} max={form.start_max} value={form.start} onChange={set("start")} />
        </Labelled>
        <Labelled label={k("to")}>
          <Field name="end" label={t(k("to"))} type="datetime-local" min={form.end_min} value={form.end} onChange={set("end")} />
        </Labelled>
        {state.recurrence && <RecurrenceFields recurrence={state.recurrence} act={act} />}
        <Labelled label={k("participants_limit")}>
          <Field
            name="participants_limit"
            label={t(k("participants_limit"))}
            type="number"
            min={form.participants.length + 1}
            value={String(form.participants_limit)}
            disabled={form.limit_locked}
            onChange={(value) => void act("set", { field: "limit", value: Number(value) })}
          />
        </Labelled>
        <section class="directory-participants">
          <h2>{t(k("participants"))}</h2>
          <ul>
            {form.participants.map((p) => (
              <li key={p.username} class="directory-chip" data-username={p.username}>
                @{p.username}
                {!p.fixed && (
                  <button type="button" aria-label={t(k("remove"))} title={t(k("remove"))} onClick={() => void act("remove", { username: p.username })}>
                    <X />
                  </button>
                )}
              </li>
            ))}
          </ul>
          <button type="button" class="directory-add" onClick={() => void act("picker_open")}>
            + {t(k("add"))}
          </button>
        </section>
        {busy ? (
          <div class="spinner directory-spinner" role="progressbar" aria-label={t("app.controls.loading")} />
        ) : (
          <button type="submit" class="directory-create" disabled={!canCreate}>
            {t(k("create"))}
          </button>
        )}
      </form>
      {pickerOpen && <Picker {...props} />}
    </div>
  );
}
