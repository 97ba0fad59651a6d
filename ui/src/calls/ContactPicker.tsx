// The picker of saved velmora contacts to bring into the call. The core filters (after typing stops), keeps
// the selection and says what each row offers.
import { useEffect, useRef } from "preact/hooks";
import { t } from "../i18n";
import type { Act, Picker, PickerRow } from "./types";

function Row({ row, act }: { row: PickerRow; act: Act }) {
  return (
    <li class={row.selected ? "picker-row selected" : "picker-row"} data-username={row.username}>
      <img src={row.avatar} alt="" loading="lazy" />
      <span class="picker-text">
        <span class="picker-name">{row.name || row.username}</span>
        {row.show_username && <span class="picker-username">@{row.username}</span>}
        {[...row.phones, ...row.emails].map((line) => (
          <span class="picker-contact" key={line}>
            {line}
          </span>
        ))}
      </span>
      {row.can_remove && (
        <button type="button" class="picker-remove" onClick={() => void act("picker_toggle", { username: row.username })}>
          {t("call.call.remove")}
        </button>
      )}
      {row.can_add && (
        <button type="button" class="picker-add" onClick={() => void act("picker_toggle", { username: row.username })}>
          {t("call.call.add")}
        </button>
      )}
    </li>
  );
}

export function ContactPicker({ picker, act }: { picker: Picker; act: Act }) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  return (
    <div class="alert-backdrop sheet-backdrop" onClick={() => void act("picker_close")}>
      <div class="sheet call-picker" role="dialog" aria-modal="true" onClick={(event) => event.stopPropagation()}>
        {picker.empty ? (
          <div class="picker-empty">
            <p>{t("call.call.you_do_not_have_any_saved_velmora_contacts")}</p>
            <p>{t("call.call.go_to_the_contacts_section_to_find_velmora_users_based_on_your_system_contact_list")}</p>
            <button type="button" class="sheet-button" onClick={() => void act("picker_find_contacts")}>
              {t("call.call.find_contacts")}
            </button>
          </div>
        ) : (
          <>
            <input
              ref={field}
              class="picker-field"
              type="search"
              autocomplete="off"
              placeholder={t("call.call.search")}
              aria-label={t("call.call.search")}
              defaultValue={picker.text}
              onInput={(event) => void act("picker_text", { text: event.currentTarget.value })}
            />
            <ul class="picker-list">
              {picker.rows.map((row) => (
                <Row key={row.key} row={row} act={act} />
              ))}
            </ul>
          </>
        )}
        {picker.any_selected ? (
          <button type="button" class="sheet-button picker-done" onClick={() => void act("picker_done")}>
            {t("call.call.done")}
          </button>
        ) : (
          <button type="button" class="sheet-button picker-close" onClick={() => void act("picker_close")}>
            {t("call.call.close")}
          </button>
        )}
      </div>
    </div>
  );
}
