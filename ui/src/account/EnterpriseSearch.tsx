import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { EnterpriseRows } from "./EnterpriseRows";
import { Header } from "./parts";
import { listOf, stateOf, type EnterpriseRow } from "./types";

export function EnterpriseSearch(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<{ title: string; term: string }>(props);
  return (
    <div class="account">
      <Header title={t(state.title)} act={act} />
      <input
        type="search"
        name="search_term"
        aria-label={t(state.title)}
        value={state.term}
        autoFocus
        onInput={(event) => void act("input", { value: event.currentTarget.value })}
      />
      <EnterpriseRows rows={listOf<EnterpriseRow>(props, "rows")} act={act} />
    </div>
  );
}
