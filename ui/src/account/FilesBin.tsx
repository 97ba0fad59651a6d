// The DFS recycle bin of "Files": the deleted files with a search field, "Recover" and "Destroy" per file and
// for all of them.
import { t } from "../i18n";
import type { Act, DeletedRow } from "./featureTypes";
import { sizeText } from "./FilePanels";

export function FilesBin({
  bin,
  rows,
  act,
}: {
  bin: { term: string; busy: boolean };
  rows: DeletedRow[];
  act: Act;
}) {
  return (
    <div class="alert-backdrop" onClick={() => void act("bin_close")}>
      <section class="alert files-bin" role="dialog" aria-modal="true" onClick={(e) => e.stopPropagation()}>
        <h2>{t("files.files.view_deleted_files")}</h2>
        <input
          class="files-search"
          type="search"
          placeholder={t("files.files.search")}
          aria-label={t("files.files.search")}
          value={bin.term}
          onInput={(event) => void act("bin_search", { term: event.currentTarget.value })}
        />
        <ul class="files-list">
          {rows.map((row) => (
            <li class="file-row" key={row.key} data-key={row.key}>
              <div class="file-main">
                <span class="file-name">{row.name}</span>
                <span class="file-meta">{sizeText(row.size_value, row.size_unit)}</span>
              </div>
              <button type="button" onClick={() => void act(`recover:${row.key}`)}>
                {t("files.files.recover")}
              </button>
              <button type="button" class="destructive" onClick={() => void act(`destroy:${row.key}`)}>
                {t("files.files.destroy")}
              </button>
            </li>
          ))}
        </ul>
        <div class="alert-buttons">
          <button type="button" onClick={() => void act("bin_close")}>
            {t("files.files.close")}
          </button>
          <button type="button" disabled={bin.busy || rows.length === 0} onClick={() => void act("recover_all")}>
            {t("files.files.recover_all")}
          </button>
          <button
            type="button"
            class="destructive"
            disabled={bin.busy || rows.length === 0}
            onClick={() => void act("destroy_all")}
          >
            {t("files.files.destroy_all")}
          </button>
        </div>
      </section>
    </div>
  );
}
