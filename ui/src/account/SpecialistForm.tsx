// "CreateSpecialist" and "EditSpecialist": location, categories and a short description.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Avatar, Field } from "./parts";
import { stateOf, type SpecialistFormState } from "./types";
import { X } from "../components/icons";

export function SpecialistForm(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<SpecialistFormState>(props);
  const labels = state.labels ?? {};
  const form = state.form;
  const input = (field: string) => (value: string) => void act("input", { field, value });
  return (
    <div class="account specialist-form">
      {state.person && (
        <section class="did-header">
          <Avatar url={state.person.photo} size={72} />
          <strong>{state.person.name}</strong>
        </section>
      )}
      {state.waiting ? (
        <section class="did-notice">
          <h2>{t(state.waiting.title)}</h2>
          <p>{t(state.waiting.text)}</p>
        </section>
      ) : (
        form && (
          <form
            onSubmit={(event) => {
              event.preventDefault();
              void act("apply");
            }}
          >
            <Field name="country" label={labels.country} value={form.country} onInput={input("country")} />
            <Field name="state" label={labels.state} value={form.state} onInput={input("state")} />
            <Field name="city" label={labels.city} value={form.city} onInput={input("city")} />
            <div class="specialist-chosen">
              {form.categories.map((name) => (
                <span class="chip" key={name}>
                  {name}
                  <button type="button" aria-label={t(labels.remove)} onClick={() => void act("remove", { name })}>
                    <X />
                  </button>
                </span>
              ))}
              <button type="button" class="account-secondary" onClick={() => void act("picker_open")}>
                {t(labels.categories)}
              </button>
            </div>
            <label class="account-field">
              <span>{t(labels.description)}</span>
              <textarea name="description" value={form.description} onInput={(event) => input("description")(event.currentTarget.value)} />
            </label>
            <button type="submit" class="primary" disabled={!form.can_apply}>
              {t(labels.apply)}
            </button>
          </form>
        )
      )}
      {state.picker && (
        <div class="alert-backdrop" onClick={() => void act("picker_close")}>
          <div class="alert specialist-picker" role="dialog" aria-modal="true" onClick={(event) => event.stopPropagation()}>
            <h2>{t(labels.categories)}</h2>
            <input
              name="category_search"
              placeholder={t(labels.search)}
              value={state.picker.search}
              onInput={(event) => void act("picker_search", { value: event.currentTarget.value })}
            />
            <ul>
              {state.picker.rows.map((row) => (
                <li key={row.key}>
                  <span>{row.name}</span>
                  <button type="button" onClick={() => void act(row.added ? "remove" : "add", { name: row.name })}>
                    {t(row.added ? labels.remove : labels.add)}
                  </button>
                </li>
              ))}
            </ul>
            <div class="alert-buttons">
              <button type="button" onClick={() => void act("picker_close")}>
                {t("components.confirm-action.ok")}
              </button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
