// The digital-ID request form: photo, names, gender, birth, nationality, address, document and attachments.
import { t } from "../i18n";
import { Field, PictureChooser, pickFile, pickedOf, type Act } from "./parts";
import type { DigitalIdState } from "./types";
import { X } from "../components/icons";

const k = (name: string) => `digitalid.digitalid.${name}`;
const kTextFields = ["first_name", "last_name", "third_name", "place_of_birth", "nationality", "date_of_birth", "address", "document_number"];

export function DigitalIdForm({ form, act }: { form: NonNullable<DigitalIdState["form"]>; act: Act }) {
  const attach = async () => {
    const file = await pickFile("*/*");
    if (file) void act("form_attach", await pickedOf(file));
  };
  return (
    <div class="alert-backdrop">
      <form
        class="alert did-form"
        role="dialog"
        aria-modal="true"
        aria-label={t(form.title)}
        onSubmit={(event) => {
          event.preventDefault();
          void act("form_apply");
        }}
      >
        <h2>{t(form.title)}</h2>
        <p>{t(form.subtitle)}</p>
        {form.photo && <img class="did-form-photo" src={form.photo} alt="" />}
        <PictureChooser
          square={false}
          send={(picked) => void act("form_photo", picked)}
          labels={{ button: k("take_a_photo"), take: k("take_a_photo"), choose: k("choose_from_gallery"), cancel: k("cancel") }}
        />
        {kTextFields.map((field) => (
          <Field
            key={field}
            name={field}
            label={k(field)}
            value={form.values[field] ?? ""}
            onInput={(value) => void act("form_input", { field, value })}
          />
        ))}
        <label class="account-field">
          <span>{t(k("gender"))}</span>
          <select name="gender" value={form.values.gender} onChange={(event) => void act("form_input", { field: "gender", value: event.currentTarget.value })}>
            {form.genders.map((gender) => (
              <option key={gender.value} value={gender.value}>
                {t(gender.label)}
              </option>
            ))}
          </select>
        </label>
        <h3>{t(k("attachments"))}</h3>
        <ul class="did-attachments">
          {form.attachments.map((file) => (
            <li key={file.key}>
              {file.name}
              <button type="button" aria-label={t("app.controls.remove")} onClick={() => void act("form_remove", { key: file.key })}>
                <X />
              </button>
            </li>
          ))}
        </ul>
        <button type="button" class="account-secondary" onClick={() => void attach()}>
          +
        </button>
        <div class="alert-buttons">
          <button type="button" onClick={() => void act("form_close")}>
            {t(k("cancel"))}
          </button>
          <button type="submit" class="primary" disabled={form.busy}>
            {t(k("apply"))}
          </button>
        </div>
      </form>
    </div>
  );
}
