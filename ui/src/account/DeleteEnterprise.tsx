import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Confirm } from "./parts";
import { stateOf, type DeleteEnterpriseState } from "./types";

export function DeleteEnterprise(props: ScreenProps) {
  const state = stateOf<DeleteEnterpriseState>(props);
  const record = state.record;
  const labels = state.labels ?? {};
  return (
    <Confirm question={state.question} no={state.no ?? ""} yes={state.yes ?? ""} busy={state.busy} act={props.act} noAction="no" yesAction="yes">
      {record && (
        <dl class="account-details">
          <div>
            <dt>{t(labels.host)}</dt>
            <dd>{record.host}</dd>
          </div>
          <div>
            <dt>{t(labels.description)}</dt>
            <dd>{record.description}</dd>
          </div>
          <div>
            <dt>{t(labels.participants)}</dt>
            <dd>{record.participants}</dd>
          </div>
          <div>
            <dt>{t(labels.exists_for)}</dt>
            <dd>{`${record.age} ${t(record.age_unit)}`}</dd>
          </div>
        </dl>
      )}
    </Confirm>
  );
}
