// "Event type": the recurrence presets and, for "Custom", the interval, its unit, the week days, the day of
// the month; "Number of repeats" and "Ends" for every recurring event. The core keeps every value within its
// limits.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Field, Labelled } from "./FormParts";
import type { RecurrenceView } from "./types";

const k = (name: string) => `createevent.createevent.${name}`;

export function RecurrenceFields({ recurrence, act }: { recurrence: RecurrenceView; act: ScreenProps["act"] }) {
  const set = (field: string) => (value: string) => void act("set", { field, value });
  return (
    <fieldset class="event-recurrence-form">
      <Labelled label={k("event_type")}>
        <select name="preset" value={recurrence.preset} onChange={(e) => void act("preset", { name: e.currentTarget.value })}>
          {recurrence.presets.map((p) => (
            <option key={p.name} value={p.name}>
              {t(p.label)}
            </option>
          ))}
        </select>
      </Labelled>
      {recurrence.custom && (
        <>
          <Labelled label={k("repeat_every")}>
            <span class="event-inline">
              <Field
                name="repeat_every"
                label={t(k("repeat_every"))}
                type="number"
                min={1}
                max={recurrence.max_every}
                value={String(recurrence.repeat_every)}
                onChange={(value) => void act("set", { field: "repeat_every", value: Number(value) })}
              />
              <select name="unit" value={recurrence.unit} onChange={(e) => void act("unit", { name: e.currentTarget.value })}>
                {recurrence.units.map((u) => (
                  <option key={u.name} value={u.name}>
                    {t(u.label)}
                  </option>
                ))}
              </select>
            </span>
          </Labelled>
          {recurrence.unit === "weeks" && (
            <div class="event-field">
              <span class="event-field-label">{t(k("repeat_on"))}</span>
              <span class="event-days">
                {recurrence.repeat_on.map((d) => (
                  <label key={d.day}>
                    <input
                      type="checkbox"
                      name={`day-${d.day}`}
                      checked={d.checked}
                      onChange={(e) => void act("repeat_on", { day: d.day, value: e.currentTarget.checked })}
                    />
                    {t(d.label)}
                  </label>
                ))}
              </span>
            </div>
          )}
          {recurrence.unit === "months" && (
            <p class="event-field">
              {t(k("monthly_on"))} {recurrence.monthly_day} {t(k("day"))}
            </p>
          )}
        </>
      )}
      {recurrence.repeats && (
        <>
          <Labelled label={k("number_of_repeats")}>
            <Field
              name="number_of_repeats"
              label={t(k("number_of_repeats"))}
              type="number"
              min={0}
              value={String(recurrence.number_of_repeats)}
              disabled={recurrence.repeats_locked}
              onChange={(value) => void act("set", { field: "number_of_repeats", value: Number(value) })}
            />
          </Labelled>
          <Labelled label={k("ends")}>
            <Field
              name="ends"
              label={t(k("ends"))}
              type="date"
              min={recurrence.ends_min}
              max={recurrence.ends_max}
              value={recurrence.ends}
              onChange={set("ends")}
            />
          </Labelled>
        </>
      )}
    </fieldset>
  );
}
