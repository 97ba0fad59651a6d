import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Avatar, Header, useRefreshKey } from "./parts";
import { People } from "./People";
import { listOf, stateOf, type EnterpriseDetailsState, type PersonRow } from "./types";

export function EnterpriseDetails(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<EnterpriseDetailsState>(props);
  useRefreshKey(act);
  const record = state.record;
  return (
    <div class="account">
      <Header title={t(state.title)} act={act} menu={t("enterprise.enterprise.actions_for_the_enterprise")} />
      {record && (
        <section class="enterprise-details">
          <Avatar url={record.avatar} size={72} />
          <h2>{record.name}</h2>
          <dl class="account-details">
            <div>
              <dt>{t(state.labels.host)}</dt>
              <dd>{record.host}</dd>
            </div>
            <div>
              <dt>{t(state.labels.description)}</dt>
              <dd>{record.description}</dd>
            </div>
            <div>
              <dt>{t(state.labels.email)}</dt>
              <dd>{record.email}</dd>
            </div>
            <div>
              <dt>{t(state.labels.participants)}</dt>
              <dd>{record.participants}</dd>
            </div>
          </dl>
        </section>
      )}
      <People rows={listOf<PersonRow>(props, "participants")} by="username" />
    </div>
  );
}
