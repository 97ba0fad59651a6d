import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { CodeDialog } from "./CodeDialog";
import { Avatar, Header, PictureChooser, useRefreshKey, type Act } from "./parts";
import { listOf, stateOf, type AccountSettingsState, type ContactRow } from "./types";
import { X } from "../components/icons";

const k = (name: string) => `accountsettings.accountsettings.${name}`;

type Fields = NonNullable<AccountSettingsState["fields"]>;

function Apply({ field, fields, act }: { field: string; fields: Fields; act: Act }) {
  if (!fields[field]?.apply) return null;
  return (
    <button type="button" class="primary" data-apply={field} onClick={() => void act("apply", { field })}>
      {t(k("apply"))}
    </button>
  );
}

function TextRow({ field, label, fields, act, type = "text" }: { field: string; label: string; fields: Fields; act: Act; type?: string }) {
  return (
    <div class="account-row">
      <label class="account-field">
        <span>{t(label)}</span>
        <input
          name={field}
          type={type}
          value={fields[field]?.value ?? ""}
          onInput={(event) => void act("input", { field, value: event.currentTarget.value })}
        />
      </label>
      <Apply field={field} fields={fields} act={act} />
    </div>
  );
}

function Extra({ kind, rows, act }: { kind: "email" | "phone"; rows: ContactRow[]; act: Act }) {
  return (
    <ul class="account-contacts">
      {rows.map((row) => (
        <li key={row.key} data-contact={row.value}>
          <span>{row.value}</span>
          <small class={row.verified ? "verified" : "unverified"}>{t(row.status)}</small>
          {!row.verified && (
            <button type="button" onClick={() => void act("verify_extra", { kind, value: row.value })}>
              {t(k("verify"))}
            </button>
          )}
          <button
            type="button"
            class="account-danger"
            aria-label={t("app.controls.remove")}
            onClick={() => void act("delete_extra", { kind, value: row.value })}
          >
            <X />
          </button>
        </li>
      ))}
    </ul>
  );
}

export function AccountSettings(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<AccountSettingsState>(props);
  useRefreshKey(act);
  const fields = state.fields ?? {};
  const avatar = state.avatar;
  return (
    <div class="account account-settings">
      <Header title={t(state.title)} act={act} />
      {avatar && (
        <section class="account-avatar-edit">
          <Avatar url={avatar.preview ?? avatar.url} size={96} />
          <PictureChooser
            square
            edit
            send={(picked) => void act("avatar_pick", picked)}
            labels={{ button: k("change_avatar"), take: k("take_a_photo"), choose: k("choose_from_gallery"), cancel: k("cancel") }}
          />
          {avatar.preview && (
            <button type="button" onClick={() => void act("avatar_reset")}>
              {t(k("reset"))}
            </button>
          )}
          {avatar.apply && (
            <button type="button" class="primary" data-apply="avatar" onClick={() => void act("apply", { field: "avatar" })}>
              {t(k("apply"))}
            </button>
          )}
        </section>
      )}
      <section>
        <TextRow field="first_name" label={k("first_name")} fields={fields} act={act} />
        <TextRow field="last_name" label={k("last_name")} fields={fields} act={act} />
        <TextRow field="third_name" label={k("third_name")} fields={fields} act={act} />
        <div class="account-row">
          <label class="account-field">
            <span>{t(k("time_zone"))}</span>
            <select name="timezone" value={fields.timezone?.value ?? ""} onChange={(event) => void act("input", { field: "timezone", value: event.currentTarget.value })}>
              {state.choices.timezones.map((zone) => (
                <option key={zone} value={zone}>
                  {zone}
                </option>
              ))}
            </select>
          </label>
          <Apply field="timezone" fields={fields} act={act} />
        </div>
        <div class="account-row">
          <label class="account-field">
            <span>{t(k("first_day_of_the_week"))}</span>
            <select name="week_start" value={fields.week_start?.value ?? ""} onChange={(event) => void act("input", { field: "week_start", value: event.currentTarget.value })}>
              {state.choices.weekdays.map((day) => (
                <option key={day.value} value={day.value}>
                  {t(day.label)}
                </option>
              ))}
            </select>
          </label>
          <Apply field="week_start" fields={fields} act={act} />
        </div>
      </section>
      <section>
        {(["email", "phone"] as const).map((kind) => (
          <div class="account-row" key={kind}>
            <label class="account-field">
              <span>{t(k(kind === "email" ? "main_email" : "main_phone"))}</span>
              <input
                name={`main_${kind}`}
                type={kind === "email" ? "email" : "tel"}
                value={fields[`main_${kind}`]?.value ?? ""}
                onInput={(event) => void act("input", { field: `main_${kind}`, value: event.currentTarget.value })}
              />
            </label>
            <Apply field={`main_${kind}`} fields={fields} act={act} />
            <button type="button" class="account-danger" aria-label={t("app.controls.remove")} data-delete={`main_${kind}`} onClick={() => void act("delete_main", { kind })}>
              <X />
            </button>
          </div>
        ))}
      </section>
      <section>
        <Extra kind="email" rows={listOf<ContactRow>(props, "emails")} act={act} />
        <TextRow field="new_email" label={k("add_another_email")} fields={fields} act={act} type="email" />
        <Extra kind="phone" rows={listOf<ContactRow>(props, "phones")} act={act} />
        <TextRow field="new_phone" label={k("add_another_phone_number")} fields={fields} act={act} type="tel" />
      </section>
      {state.code_dialog && <CodeDialog dialog={state.code_dialog} act={act} />}
    </div>
  );
}
