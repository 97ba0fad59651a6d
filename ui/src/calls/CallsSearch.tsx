// "CallsSearch": the field, the type filter and the matching calls. The core empties and searches, filters
// and builds the rows; this view forwards keystrokes and taps. Escape clears the field, or goes back when it
// is empty.
import { useEffect, useRef } from "preact/hooks";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { CallDetailsSheet } from "./CallDetailsSheet";
import { CallRowView } from "./CallRow";
import { type CallRow, type CallsSearchState, listOf, stateOf } from "./types";
import "./Calls.css";
import { ArrowLeft, ListFilter } from "../components/icons";

export function CallsSearch({ state, lists, act }: ScreenProps) {
  const s = stateOf<CallsSearchState>(state);
  const field = useRef<HTMLInputElement>(null);
  const rows = listOf<CallRow>(lists, "results");
  const text = s.text ?? "";

  useEffect(() => field.current?.focus(), []);
  useEffect(() => {
    const input = field.current;
    if (input && text === "" && input.value !== "") input.value = "";
  }, [text]);

  const onKey = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    if (field.current && field.current.value !== "") {
      field.current.value = "";
      void act("clear");
    } else {
      void act("back");
    }
  };

  return (
    <div class="calls calls-search">
      <div class="calls-list-pane">
        <header class="calls-header">
          <button type="button" class="calls-back" aria-label={t("app.controls.back")} onClick={() => void act("back")}>
            <ArrowLeft />
          </button>
          <input
            ref={field}
            class="calls-field"
            type="search"
            name="search_term"
            autocomplete="off"
            placeholder={t(s.placeholder ?? "callssearch.callssearch.search")}
            aria-label={t(s.placeholder ?? "callssearch.callssearch.search")}
            defaultValue={text}
            onInput={(event) => void act("text", { text: event.currentTarget.value })}
            onKeyDown={onKey}
          />
          <button
            type="button"
            class="calls-filter"
            data-filter={s.filter ?? "all"}
            aria-label={t("callssearch.callssearch.select_the_calls_type_to_be_shown")}
            onClick={() => void act("filter_menu")}
          >
            <ListFilter />
          </button>
        </header>
        {s.searching === true && <div class="spinner calls-spinner" role="progressbar" aria-label={t("app.controls.loading")} />}
        <ul class="call-list" data-searched={s.searched === true ? "true" : "false"}>
          {rows.map((row) => (
            <CallRowView key={row.key} row={row} act={act} />
          ))}
        </ul>
      </div>
      {s.details && <CallDetailsSheet details={s.details} act={act} />}
    </div>
  );
}
