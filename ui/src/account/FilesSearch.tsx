// "FilesSearch": the files whose name contains the term, under the tabs "Simple FS" and "Distributed FS".
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { type FileRow, type FilesState, rowsAs, stateAs } from "./featureTypes";
import { DetailsPanel, FileItem, Tabs, useClipboard, useRefreshKey } from "./FilePanels";
import "./features.css";

const group = "filessearch.filessearch.";

export function FilesSearch({ state, lists, act }: ScreenProps) {
  const s = stateAs<FilesState>(state);
  const rows = rowsAs<FileRow>(lists, "files");
  useClipboard(s.clipboard, act);
  useRefreshKey(act);
  return (
    <div class="files">
      <header class="files-header">
        <input
          class="files-search"
          type="search"
          autoFocus
          placeholder={t(`${group}search`)}
          aria-label={t(`${group}search`)}
          value={s.term ?? ""}
          onInput={(event) => void act("search", { term: event.currentTarget.value })}
        />
      </header>
      <Tabs tabs={s.tabs ?? []} current={s.tab ?? "sfs"} act={act} />
      <ul class="files-list">
        {rows.map((row) => (
          <FileItem key={row.key} row={row} group={group} act={act} />
        ))}
      </ul>
      {s.details && <DetailsPanel details={s.details} group={group} act={act} />}
    </div>
  );
}
