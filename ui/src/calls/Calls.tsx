// "Calls": the call history by day. The core loads, groups and reloads it, and builds the rows, their menus
// and the details; this view draws them and sends taps.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { CallDetailsSheet } from "./CallDetailsSheet";
import { CallRowView } from "./CallRow";
import { type CallsState, type HistoryRow, listOf, stateOf } from "./types";
import "./Calls.css";
import { EllipsisVertical, RefreshCw, Search } from "../components/icons";

export function Calls({ state, lists, act }: ScreenProps) {
  const s = stateOf<CallsState>(state);
  const rows = listOf<HistoryRow>(lists, "rows");
  const placeholders = s.placeholders ?? 0;
  return (
    <div class="calls">
      <div class="calls-list-pane">
        <header class="calls-header">
          <h1>{t(s.title ?? "calls.calls.calls")}</h1>
          <button type="button" class="calls-refresh" aria-label={t("app.controls.refresh")} onClick={() => void act("refresh")}>
            <RefreshCw />
          </button>
          <button type="button" class="calls-search" aria-label={t("calls.calls.search")} onClick={() => void act("search")}>
            <Search />
          </button>
          <button type="button" class="calls-menu" aria-label={t("app.controls.menu")} onClick={() => void act("screen_menu")}>
            <EllipsisVertical />
          </button>
        </header>
        {placeholders > 0 && rows.length === 0 ? (
          <ul class="call-list skeleton" aria-busy="true">
            {Array.from({ length: placeholders }, (_, index) => (
              <li class="call-row call-skeleton" key={index} />
            ))}
          </ul>
        ) : (
          <ul class="call-list" data-loaded={s.loaded === true ? "true" : "false"}>
            {rows.map((row) =>
              row.kind === "day" ? (
                <li class="call-day" key={row.key} data-day={row.key}>
                  {row.label}
                </li>
              ) : (
                <CallRowView key={row.key} row={row} act={act} />
              ),
            )}
          </ul>
        )}
      </div>
      <aside class="calls-hint">{t(s.hint ?? "calls.calls.select_a_call_to_view_details")}</aside>
      {s.details && <CallDetailsSheet details={s.details} act={act} />}
    </div>
  );
}
