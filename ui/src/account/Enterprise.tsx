import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { EnterpriseRows } from "./EnterpriseRows";
import { Header, useRefreshKey } from "./parts";
import { listOf, stateOf, type EnterpriseListState, type EnterpriseRow } from "./types";
import { Search } from "../components/icons";

export function Enterprise(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<EnterpriseListState>(props);
  useRefreshKey(act);
  return (
    <div class="account">
      <Header title={t(state.title)} act={act}>
        <button type="button" class="account-icon" aria-label={t(state.search_text)} onClick={() => void act("search")}>
          <Search />
        </button>
        <button type="button" class="account-icon" aria-label={t(state.create_text)} onClick={() => void act("create")}>
          +
        </button>
      </Header>
      <EnterpriseRows rows={listOf<EnterpriseRow>(props, "rows")} act={act} />
      {state.test && (
        <button type="button" class="account-secondary" onClick={() => void act("test")}>
          {t("test.test.test")}
        </button>
      )}
    </div>
  );
}
