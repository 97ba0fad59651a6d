import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Header, useRefreshKey } from "./parts";
import { SpecialistRows } from "./SpecialistRows";
import { listOf, stateOf, type SpecialistRow } from "./types";

export function HiddenSpecialists(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<{ title: string }>(props);
  useRefreshKey(act);
  return (
    <div class="account">
      <Header title={t(state.title)} act={act} />
      <SpecialistRows rows={listOf<SpecialistRow>(props, "rows")} act={act} />
    </div>
  );
}
