import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Header, useRefreshKey } from "./parts";
import { SpecialistCard } from "./SpecialistCard";
import { stateOf, type SpecialistState } from "./types";

export function Specialist(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<SpecialistState>(props);
  useRefreshKey(act);
  return (
    <div class="account">
      <Header title={t(state.title)} act={act} menu={t(state.title)} />
      {state.card && <SpecialistCard card={state.card} texts={state.texts} />}
      {state.card?.rejected && state.texts.edit_for_review && (
        <button type="button" class="primary" onClick={() => void act("edit")}>
          {t(state.texts.edit_for_review)}
        </button>
      )}
    </div>
  );
}
