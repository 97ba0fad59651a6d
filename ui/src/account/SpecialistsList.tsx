// "Specialists" (a category's specialists) and "SpecialistsCategorySearch" (the search within it).
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Field, Header, useRefreshKey } from "./parts";
import { SpecialistRows } from "./SpecialistRows";
import { listOf, stateOf, type SpecialistRow, type SpecialistsListState } from "./types";
import { Search } from "../components/icons";

export function SpecialistsList(props: ScreenProps & { search: boolean }) {
  const { act, search } = props;
  const state = stateOf<SpecialistsListState>(props);
  useRefreshKey(act);
  const labels = state.labels;
  return (
    <div class="account">
      <Header title={state.title} act={act}>
        {!search && (
          <button type="button" class="account-icon" aria-label={labels ? t(labels.name) : ""} onClick={() => void act("search")}>
            <Search />
          </button>
        )}
      </Header>
      {search && labels && (
        <section>
          <Field name="location" label={labels.location} value={state.fields.location} onInput={(value) => void act("input", { field: "location", value })} />
          <Field name="specialist_name" label={labels.name} value={state.fields.name} onInput={(value) => void act("input", { field: "name", value })} />
        </section>
      )}
      <SpecialistRows
        rows={listOf<SpecialistRow>(props, "rows")}
        act={act}
        extra={(row) => (
          <button type="button" class="account-secondary" onClick={() => void act("remove", { username: row.username })}>
            {labels ? t(labels.remove) : ""}
          </button>
        )}
      />
    </div>
  );
}

export const Specialists = (props: ScreenProps) => <SpecialistsList {...props} search={false} />;
export const SpecialistsCategorySearch = (props: ScreenProps) => <SpecialistsList {...props} search />;
