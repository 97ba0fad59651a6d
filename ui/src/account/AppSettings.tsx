// "AppSettings": the settings in sections and the maintenance actions. Each change goes to the core, which
// stores it and starts the client again on this screen (the theme applies at once).
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { type SettingEntry, type SettingsState, stateAs } from "./featureTypes";
import "./features.css";

function Entry({ entry, act, busy }: { entry: SettingEntry; act: ScreenProps["act"]; busy: boolean }) {
  const id = `setting-${entry.key}`;
  if (entry.choices) {
    return (
      <label class="setting" for={id}>
        <span>{t(entry.label)}</span>
        <select
          id={id}
          disabled={busy}
          value={String(entry.value)}
          onChange={(event) => void act("set", { key: entry.key, value: event.currentTarget.value })}
        >
          {entry.choices.map((choice) => (
            <option key={choice.value} value={choice.value}>
              {t(choice.label)}
            </option>
          ))}
        </select>
      </label>
    );
  }
  return (
    <label class="setting" for={id}>
      <span>{t(entry.label)}</span>
      <input
        id={id}
        type="checkbox"
        role="switch"
        disabled={busy}
        checked={entry.value === true}
        onChange={(event) => void act("set", { key: entry.key, value: event.currentTarget.checked })}
      />
    </label>
  );
}

export function AppSettings({ state, act }: ScreenProps) {
  const s = stateAs<SettingsState>(state);
  const busy = s.busy === true;
  return (
    <div class="settings">
      <h1>{t(s.title ?? "appsettings.appsettings.settings")}</h1>
      {(s.sections ?? []).map((section) => (
        <section key={section.title} class="settings-section">
          <h2>{t(section.title)}</h2>
          {section.entries.map((entry) => (
            <Entry key={entry.key} entry={entry} act={act} busy={busy} />
          ))}
          {section.actions.map((action) => (
            <div class="setting" key={action.name}>
              <span>
                {t(action.label)}
                {action.note && <small class="setting-note">{t(action.note)}</small>}
              </span>
              <button type="button" disabled={busy} onClick={() => void act(action.name)}>
                {t(action.button)}
              </button>
            </div>
          ))}
        </section>
      ))}
    </div>
  );
}
