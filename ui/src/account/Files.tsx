// "Files": both personal stores' files under three tabs, with the upload panel, the recycle bin and the
// details of a file. The core decides every list and menu.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { type DeletedRow, type FileRow, type FilesState, rowsAs, stateAs } from "./featureTypes";
import { DetailsPanel, FileItem, Tabs, useClipboard, useRefreshKey } from "./FilePanels";
import { FilesBin } from "./FilesBin";
import { FilesUpload } from "./FilesUpload";
import "./features.css";
import { Ellipsis, RefreshCw, Search } from "../components/icons";

export function Files({ state, lists, act }: ScreenProps) {
  const s = stateAs<FilesState>(state);
  const rows = rowsAs<FileRow>(lists, "files");
  useClipboard(s.clipboard, act);
  useRefreshKey(act);
  return (
    <div class="files">
      <header class="files-header">
        <h1>{t(s.title ?? "files.files.files")}</h1>
        <button type="button" onClick={() => void act("refresh")} aria-label={t("app.controls.refresh")}>
          <RefreshCw />
        </button>
        <button type="button" onClick={() => void act("search")} aria-label={t("files.files.search")}>
          <Search />
        </button>
        <button type="button" aria-label={t("files.files.actions_in_file_list")} onClick={() => void act("screen_menu")}>
          <Ellipsis />
        </button>
      </header>
      <Tabs tabs={s.tabs ?? []} current={s.tab ?? "all"} act={act} />
      <ul class="files-list">
        {rows.map((row) => (
          <FileItem key={row.key} row={row} group="files.files." act={act} />
        ))}
      </ul>
      {s.upload && <FilesUpload upload={s.upload} act={act} />}
      {s.bin && <FilesBin bin={s.bin} rows={rowsAs<DeletedRow>(lists, "deleted")} act={act} />}
      {s.details && <DetailsPanel details={s.details} group="files.files." act={act} />}
    </div>
  );
}
