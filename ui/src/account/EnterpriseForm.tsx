// "CreateEnterprise" and "EditEnterprise".
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Avatar, Field, PictureChooser } from "./parts";
import { stateOf, type EnterpriseFormState } from "./types";

export function EnterpriseForm(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<EnterpriseFormState>(props);
  const labels = state.labels ?? {};
  const values = state.values ?? {};
  const input = (field: string) => (value: string) => void act("input", { field, value });
  const create = state.mode === "create";
  return (
    <div class="account enterprise-form">
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void act("apply");
        }}
      >
        {state.avatar && <Avatar url={state.avatar.url} size={72} />}
        <PictureChooser
          square
          send={(picked) => void act("avatar_pick", picked)}
          labels={{ button: labels.avatar ?? "", take: labels.take_photo ?? "", choose: labels.choose ?? "", cancel: "enterprise.enterprise.cancel" }}
        />
        <Field name="enterprise_name" label={labels.name} value={values.name ?? ""} onInput={input("name")} />
        <Field name="enterprise_host" label={labels.host} value={values.host ?? ""} onInput={input("host")} type="url" />
        {!state.host_valid && <p class="account-warning">{t(labels.invalid_host)}</p>}
        <Field name="enterprise_description" label={labels.description} value={values.description ?? ""} onInput={input("description")} />
        <label class="account-switch">
          <input type="checkbox" name="is_notifications_full" checked={state.notifications} onChange={() => void act("toggle", { field: "notifications" })} />
          {t(labels.notifications)}
        </label>
        <p class="account-hint">{t(labels.notifications_hint)}</p>
        {create && (
          <>
            <Field name="contact_email" label={labels.email} value={values.email ?? ""} onInput={input("email")} type="email" />
            <h2>{t(labels.additional)}</h2>
            <label class="account-switch">
              <input type="checkbox" name="help_with_deploy" checked={state.help} onChange={() => void act("toggle", { field: "help" })} />
              {t(labels.help)}
            </label>
            {state.help && (
              <>
                <Field name="access_point" label={labels.access_point} value={values.access_point ?? ""} onInput={input("access_point")} />
                <Field name="root_user" label={labels.root_user} value={values.root_user ?? ""} onInput={input("root_user")} />
                <label class="account-field">
                  <span>{t(labels.root_user_password)}</span>
                  {/* The core never sends the password back: the field keeps what was typed. */}
                  <input
                    type="password"
                    name="root_user_password"
                    autoComplete="new-password"
                    onInput={(event) => void act("input", { field: "root_user_password", value: event.currentTarget.value })}
                  />
                </label>
              </>
            )}
          </>
        )}
        <button type="submit" class="primary" disabled={!state.can_apply}>
          {t(labels.apply)}
        </button>
      </form>
    </div>
  );
}
