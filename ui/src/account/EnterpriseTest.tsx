import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Header } from "./parts";
import { stateOf, type EnterpriseTestState } from "./types";

export function EnterpriseTest(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<EnterpriseTestState>(props);
  return (
    <div class="account">
      <Header title={t(state.title)} act={act} />
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void act("apply");
        }}
      >
        <label class="account-field">
          <span>{t(state.label)}</span>
          <input name="backend" type="url" value={state.value} onInput={(event) => void act("input", { value: event.currentTarget.value })} />
        </label>
        {!state.valid && <p class="account-warning">{t("createenterprise.createenterprise.enter_a_valid_host_address")}</p>}
        <button type="submit" class="primary" disabled={!state.valid}>
          {t(state.apply_text)}
        </button>
      </form>
    </div>
  );
}
