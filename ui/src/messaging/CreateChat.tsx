// "CreateChat": the chat form. The core holds the form, decides when the create button is enabled (and
// why not: `hint`), filters the saved contacts and does the creation; this view draws it and sends input.
// Keyboard: the name field has the focus; Ctrl+Enter creates; Escape closes the participant picker, else
// goes back.
import { useEffect, useRef } from "preact/hooks";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { markOf, obj, str, rowsOf } from "./rows";
import "./ChatDirectory.css";
import { ArrowLeft, Camera, X } from "../components/icons";
import { Avatar } from "../components/Avatar";

const k = (name: string) => `createchat.createchat.${name}`;

// A text field the core keeps: it follows the core's value only when that differs from what is shown and
// the field is not being typed into (the core clears the form after a creation).
function FormField(props: {
  value: string;
  name: string;
  label: string;
  multiline?: boolean;
  autofocus?: boolean;
  onChange: (text: string) => void;
}) {
  const ref = useRef<HTMLInputElement & HTMLTextAreaElement>(null);
  useEffect(() => {
    if (props.autofocus) ref.current?.focus();
  }, []);
  useEffect(() => {
    const input = ref.current;
    if (input && document.activeElement !== input && input.value !== props.value) input.value = props.value;
  }, [props.value]);
  const common = {
    ref,
    name: props.name,
    class: "directory-input",
    placeholder: props.label,
    "aria-label": props.label,
    defaultValue: props.value,
    onInput: (event: Event) => props.onChange((event.currentTarget as HTMLInputElement).value),
  };
  return props.multiline ? <textarea rows={3} {...common} /> : <input type="text" autocomplete="off" {...common} />;
}

function Switch(props: {
  name: string;
  title: string;
  subtitle: string;
  on: boolean;
  disabled?: boolean;
  act: ScreenProps["act"];
}) {
  return (
    <label class={props.disabled ? "directory-switch disabled" : "directory-switch"}>
      <span class="directory-switch-text">
        <span>{t(props.title)}</span>
        <small>{t(props.subtitle)}</small>
      </span>
      <input
        type="checkbox"
        role="switch"
        name={props.name}
        checked={props.on}
        disabled={props.disabled}
        onChange={(event) => void props.act("toggle", { name: props.name, value: event.currentTarget.checked })}
      />
    </label>
  );
}

function Picker({ state, lists, act }: ScreenProps) {
  const contacts = rowsOf(lists, "contacts");
  const filter = useRef<HTMLInputElement>(null);
  useEffect(() => filter.current?.focus(), []);
  return (
    <div class="alert-backdrop sheet-backdrop" onClick={() => void act("picker_close")}>
      <div
        class="sheet directory-picker"
        role="dialog"
        aria-modal="true"
        aria-label={t(k("participants"))}
        onClick={(event) => event.stopPropagation()}
      >
        <h2>{t(k("participants"))}</h2>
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
              defaultValue={str(state.filter)}
              onInput={(event) => void act("filter", { text: event.currentTarget.value })}
            />
            <ul class="directory-contacts">
              {contacts.map((row) => {
                const username = str(row.username);
                const added = row.added === true;
                return (
                  <li key={username} data-username={username}>
                    <span class="directory-contact-name">@{username}</span>
                    <button
                      type="button"
                      class={added ? "directory-chip-action remove" : "directory-chip-action"}
                      onClick={() => void act(added ? "remove" : "add", { username })}
                    >
                      {t(k(added ? "remove" : "add"))}
                    </button>
                  </li>
                );
              })}
            </ul>
          </>
        ) : (
          state.contacts_loaded === true && (
            <div class="directory-no-contacts" role="status">
              <p>{t(k("you_do_not_have_any_saved_velmora_contacts"))}</p>
              <p>{t(k("go_to_the_contacts_section_to_find_velmora_users_based_on_your_system_contact_list"))}</p>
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

export function CreateChat(props: ScreenProps) {
  const { state, act } = props;
  const participants = Array.isArray(state.participants) ? state.participants.map(obj) : [];
  const busy = state.busy === true;
  const canCreate = state.can_create === true;
  const hint = str(state.hint);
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

  return (
    <div class="create-chat">
      <header class="chats-header directory-header">
        <button type="button" class="directory-back" onClick={() => void act("back")} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        <h1>{t(str(state.title))}</h1>
      </header>
      <form
        class="directory-form"
        onSubmit={(event) => {
          event.preventDefault();
          if (canCreate && !busy) void act("create");
        }}
      >
        <div class="create-chat-avatar">
          <Avatar url={str(state.avatar_shown)} mark={markOf(state.mark)} size={72} />
          <label class="directory-avatar-pick">
            {state.avatar_busy === true ? "…" : <Camera />}
            <input
              type="file"
              accept="image/png,image/jpeg,image/gif,image/webp"
              hidden
              onChange={(event) => {
                const input = event.currentTarget;
                const file = input.files?.[0];
                if (!file) return;
                const reader = new FileReader();
                reader.onload = () => {
                  const data = String(reader.result).replace(/^data:[^,]*,/, "");
                  void act("avatar", { name: file.name, type: file.type, data });
                  input.value = "";
                };
                reader.readAsDataURL(file);
              }}
            />
          </label>
          {str(state.avatar) && (
            <button type="button" onClick={() => void act("avatar_remove")} aria-label={t("app.controls.remove")}>
              <X />
            </button>
          )}
        </div>
        <FormField
          name="chat_name"
          label={t(k("chat_name"))}
          value={str(state.name)}
          autofocus
          onChange={(value) => void act("set", { field: "name", value })}
        />
        <FormField
          name="chat_description"
          label={t(k("chat_description"))}
          value={str(state.description)}
          multiline
          onChange={(value) => void act("set", { field: "description", value })}
        />
        <section class="directory-participants">
          <h2>{t(k("participants"))}</h2>
          <ul>
            {participants.map((p) => {
              const username = str(p.username);
              return (
                <li key={username} class="directory-chip" data-username={username}>
                  @{username}
                  <button
                    type="button"
                    aria-label={t(k("remove"))}
                    title={t(k("remove"))}
                    onClick={() => void act("remove", { username })}
                  >
                    <X />
                  </button>
                </li>
              );
            })}
          </ul>
          <button type="button" class="directory-add" onClick={() => void act("picker_open")}>
            + {t(k("add"))}
          </button>
        </section>
        <Switch
          name="personal"
          title={k("make_it_personal")}
          subtitle={k("only_invited_members_can_see_this_chat")}
          on={state.personal === true}
          act={act}
        />
        <Switch
          name="secure"
          title={k("make_it_secure")}
          subtitle={k("chat_content_will_be_encrypted")}
          on={state.secure === true}
          act={act}
        />
        <Switch
          name="p2p"
          title={k("make_it_p2p")}
          subtitle={k("direct_connection_will_be_established_users_must_be_online")}
          on={state.p2p === true}
          disabled={state.p2p_available !== true}
          act={act}
        />
        {hint !== "" && (
          <p class="directory-hint" role="status">
            {t(hint)}
          </p>
        )}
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
