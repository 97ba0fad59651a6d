import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Header, useRefreshKey } from "./parts";
import { listOf, stateOf } from "./types";

export function SpecialistsCategory(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<{ title: string }>(props);
  useRefreshKey(act);
  return (
    <div class="account">
      <Header title={t(state.title)} act={act} />
      <nav class="account-entries">
        {listOf<{ key: string; name: string }>(props, "categories").map((category) => (
          <button type="button" key={category.key} data-slug={category.key} onClick={() => void act("open", { slug: category.key })}>
            {category.name}
          </button>
        ))}
      </nav>
    </div>
  );
}
