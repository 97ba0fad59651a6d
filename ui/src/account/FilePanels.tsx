// The file screens' shared parts: a file row, the details panel and the copy of a link to the clipboard.
import { useEffect } from "preact/hooks";
import { t } from "../i18n";
import type { Act, Clipboard, FileDetails, FileRow } from "./featureTypes";
import { Ellipsis } from "../components/icons";

export function sizeText(value: string, unit: string): string {
  return value === "0" ? t(unit) : `${value} ${t(unit)}`;
}

export function FileItem({ row, group, act }: { row: FileRow; group: string; act: Act }) {
  return (
    <li class="file-row" data-key={row.key}>
      <div class="file-main">
        <a class="file-name" href={row.link} target="_blank" rel="noreferrer">
          {row.name}
        </a>
        <span class="file-meta">
          {sizeText(row.size_value, row.size_unit)} / {t(`${group}expires`)}: {row.expires}
        </span>
      </div>
      <button
        type="button"
        class="file-menu"
        aria-label={t(`${group}actions_for_the_file`)}
        onClick={() => void act("menu", { key: row.key })}
      >
        <Ellipsis />
      </button>
    </li>
  );
}

export function DetailsPanel({ details, group, act }: { details: FileDetails; group: string; act: Act }) {
  const field = (label: string, value: string) => (
    <p class="file-detail">
      <span>{t(`files.files.${label}`)}:</span> <strong>{value}</strong>
    </p>
  );
  return (
    <div class="alert-backdrop" onClick={() => void act("details_close")}>
      <section class="alert file-details" role="dialog" aria-modal="true" aria-label={t(`${group}details`)} onClick={(e) => e.stopPropagation()}>
        <h2>{t(`${group}details`)}</h2>
        {details.picture && <img class="file-preview" src={details.picture} alt="" />}
        {details.video && <video class="file-preview" src={details.video} controls preload="metadata" />}
        {field("file_name", details.name)}
        {field("size", sizeText(details.size_value, details.size_unit))}
        {field("storage_type", details.storage)}
        {field("creation_date", details.created)}
        {field("expiry_date", details.expires)}
        <div class="alert-buttons">
          <button type="button" onClick={() => void act("details_close")}>
            {t("files.files.close")}
          </button>
        </div>
      </section>
    </div>
  );
}

// The core asks for a copy; the view has the clipboard.
export function useClipboard(clipboard: Clipboard | null | undefined, act: Act) {
  useEffect(() => {
    if (!clipboard) return;
    navigator.clipboard
      .writeText(clipboard.text)
      .catch(() => undefined)
      .finally(() => void act("copied"));
  }, [clipboard?.serial]);
}

// F5 or Ctrl+R reloads the lists instead of the page: the desktop's pull-to-refresh.
export function useRefreshKey(act: Act) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "F5" || ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "r")) {
        event.preventDefault();
        void act("refresh");
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [act]);
}

export function Tabs({
  tabs,
  current,
  act,
}: {
  tabs: { name: string; label: string }[];
  current: string;
  act: Act;
}) {
  return (
    <div class="file-tabs" role="tablist">
      {tabs.map((tab) => (
        <button
          type="button"
          role="tab"
          key={tab.name}
          aria-selected={tab.name === current}
          class={tab.name === current ? "file-tab current" : "file-tab"}
          onClick={() => void act("tab", { name: tab.name })}
        >
          {t(tab.label)}
        </button>
      ))}
    </div>
  );
}
