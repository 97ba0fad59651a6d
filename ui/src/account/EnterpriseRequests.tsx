import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Header, useRefreshKey } from "./parts";
import { People } from "./People";
import { listOf, stateOf, type PersonRow } from "./types";

export function EnterpriseRequests(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<{ title: string }>(props);
  useRefreshKey(act);
  return (
    <div class="account">
      <Header title={t(state.title)} act={act} />
      <People rows={listOf<PersonRow>(props, "rows")} act={act} by="id" />
    </div>
  );
}
