// "EventParticipants": the participants and, for the creator, the pending invitations, with the contact
// picker that invites in one batch. Escape closes the picker, else goes back.
import { useEffect, useRef } from "preact/hooks";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { type ContactRow, type ParticipantsState, type PersonRow, listOf, stateOf } from "./types";
import "../messaging/ChatDirectory.css";
import "./events.css";
import { ArrowLeft, EllipsisVertical } from "../components/icons";

const k = (name: string) => `eventparticipants.eventparticipants.${name}`;

function Person({ row, onMenu }: { row: PersonRow; onMenu: () => void }) {
  return (
    <li class="event-person" data-username={row.username}>
      {row.avatar ? <img src={row.avatar} alt="" loading="lazy" /> : <span class="event-person-avatar" />}
      <span class="event-person-name">
        @{row.username}
        {row.fullname && <small> {row.fullname}</small>}
      </span>
      <button type="button" class="event-menu" aria-label={t("app.controls.menu")} onClick={onMenu}>
        <EllipsisVertical />
      </button>
    </li>
  );
}

function Picker(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<ParticipantsState>(props);
  const contacts = listOf<ContactRow>(props, "contacts");
  const filter = useRef<HTMLInputElement>(null);
  useEffect(() => filter.current?.focus(), []);
  const chosen = state.chosen ?? [];
  return (
    <div class="alert-backdrop sheet-backdrop" onClick={() => void act("picker_close")}>
      <div class="sheet directory-picker" role="dialog" aria-modal="true" onClick={(e) => e.stopPropagation()}>
        <h2>{t(k("invite"))}</h2>
        {state.has_contacts === true ? (
          <>
            <input
              ref={filter}
              class="directory-input"
              type="search"
              name="filter"
              autocomplete="off"
              placeholder={t(k("search"))}
              aria-label={t(k("search"))}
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
                  {row.chosen === true ? (
                    <button type="button" class="directory-chip-action remove" onClick={() => void act("remove", { username: row.username })}>
                      {t(k("remove"))}
                    </button>
                  ) : (
                    row.disabled !== true && (
                      <button type="button" class="directory-chip-action" onClick={() => void act("add", { username: row.username })}>
                        {t(k("add"))}
                      </button>
                    )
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
        {chosen.length > 0 ? (
          <button type="button" class="sheet-button" disabled={state.busy === true} onClick={() => void act("done")}>
            {t(k("done"))}
          </button>
        ) : (
          <button type="button" class="sheet-button" onClick={() => void act("picker_close")}>
            {t(k("close"))}
          </button>
        )}
      </div>
    </div>
  );
}

export function EventParticipants(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<ParticipantsState>(props);
  const tab = state.tab ?? "users";
  const users = listOf<PersonRow>(props, "users");
  const invited = listOf<PersonRow>(props, "invited");
  const pickerOpen = state.picker_open === true;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      void act(pickerOpen ? "picker_close" : "back");
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [pickerOpen]);
  return (
    <div class="event-participants">
      <header class="chats-header events-header">
        <button type="button" class="directory-back" onClick={() => void act("back")} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        <h1>{t(state.title ?? k("event_participants"))}</h1>
        {state.is_creator === true && (
          <button type="button" class="event-invite" onClick={() => void act("invite")} aria-label={t(k("invite"))}>
            +
          </button>
        )}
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
      <ul class="event-people" data-list={tab}>
        {tab === "invited"
          ? invited.map((row) => (
              <Person key={row.key} row={row} onMenu={() => void act("invite_menu", { invite_id: row.invite_id ?? row.key })} />
            ))
          : users.map((row) => <Person key={row.key} row={row} onMenu={() => void act("user_menu", { username: row.username })} />)}
      </ul>
      {pickerOpen && <Picker {...props} />}
    </div>
  );
}
