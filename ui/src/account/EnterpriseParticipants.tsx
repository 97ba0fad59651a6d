import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Header, useRefreshKey } from "./parts";
import { People } from "./People";
import { listOf, stateOf, type ParticipantsState, type PersonRow } from "./types";

export function EnterpriseParticipants(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<ParticipantsState>(props);
  useRefreshKey(act);
  const picker = state.picker;
  return (
    <div class="account">
      <Header title={t(state.title)} act={act}>
        {state.can_add && (
          <button type="button" class="account-icon" aria-label={t("app.controls.add")} onClick={() => void act("add")}>
            +
          </button>
        )}
      </Header>
      <People rows={listOf<PersonRow>(props, "rows")} act={act} by="username" />
      {picker && (
        <div class="alert-backdrop">
          <div class="alert" role="dialog" aria-modal="true">
            <ul class="account-rows">
              {picker.rows.map((row) => (
                <li key={row.key}>
                  <label class="account-switch">
                    <input type="checkbox" checked={row.picked} onChange={() => void act("pick", { username: row.key })} />
                    {row.username}
                  </label>
                </li>
              ))}
            </ul>
            <div class="alert-buttons">
              <button type="button" onClick={() => void act("picker_close")}>
                {t(picker.cancel)}
              </button>
              <button type="button" class="primary" onClick={() => void act("done")}>
                {t(picker.done)}
              </button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
