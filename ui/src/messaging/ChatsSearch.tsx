// "ChatsSearch": the search field and its Personal and Public results. The core debounces the field, runs
// the search and builds the rows and their menus; this view sends keystrokes and taps. Keyboard: the field
// has the focus, Enter opens the first result of the shown tab, Escape clears the field (or, when it is
// already empty, goes back).
import { useEffect, useRef } from "preact/hooks";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { type Row, obj, str, rowsOf } from "./rows";
import "./Chats.css";
import "./ChatDirectory.css";
import { ArrowLeft, Bookmark, Check, EllipsisVertical, Lock, Star, X } from "../components/icons";

function ResultRow({ row, act }: { row: Row; act: ScreenProps["act"] }) {
  const key = str(row.key);
  const saved = row.saved === true;
  const name = saved ? t(str(row.name)) : str(row.name);
  const unread = Number(row.unread) || 0;
  const open = () => void act("open", { chat_id: key });
  return (
    <li class="chat-row" data-chat={key}>
      <button type="button" class="chat-avatar" onClick={open} aria-label={name} tabIndex={-1}>
        {saved ? <span class="chat-avatar-saved" aria-hidden="true"><Bookmark /></span> : <img src={str(row.avatar)} alt="" loading="lazy" />}
        {row.favorite === true && <span class="chat-star" title={t("chatssearch.chatssearch.remove_from_favorites")}><Star /></span>}
        {row.joined === true && <span class="chat-joined"><Check /></span>}
        {unread !== 0 && <span class="chat-unread">{unread}</span>}
      </button>
      <button type="button" class="chat-text" onClick={open}>
        <span class="chat-name">
          {row.secure === true && <span aria-hidden="true"><Lock /> </span>}
          {name}
        </span>
        <span class="chat-preview">{str(row.description)}</span>
      </button>
      <button type="button" class="chat-menu" aria-label={t("app.controls.menu")} onClick={() => void act("menu", { chat_id: key })}>
        <EllipsisVertical />
      </button>
    </li>
  );
}

export function ChatsSearch({ state, lists, act }: ScreenProps) {
  const field = useRef<HTMLInputElement>(null);
  const tab = str(state.tab) || "personal";
  const tabs = Array.isArray(state.tabs) ? state.tabs.map(obj) : [];
  const counts = obj(state.counts);
  const query = str(state.query);
  const rows = rowsOf(lists, tab);

  useEffect(() => field.current?.focus(), []);
  // The core may empty the field (a clear): the input follows it, never the other way round while typing.
  useEffect(() => {
    const input = field.current;
    if (input && query === "" && input.value !== "") input.value = "";
  }, [query]);

  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      if (field.current && field.current.value !== "") {
        field.current.value = "";
        void act("clear");
      } else {
        void act("back");
      }
    } else if (event.key === "Enter" && rows.length > 0) {
      event.preventDefault();
      void act("open", { chat_id: str(rows[0].key) });
    }
  };

  return (
    <div class="chats chats-search">
      <div class="chats-list-pane">
        <header class="chats-header">
          <button type="button" class="directory-back" onClick={() => void act("back")} aria-label={t("app.controls.back")}>
            <ArrowLeft />
          </button>
          <input
            ref={field}
            class="directory-field"
            type="search"
            name="search_term"
            autocomplete="off"
            placeholder={t(str(state.placeholder))}
            aria-label={t(str(state.placeholder))}
            defaultValue={query}
            onInput={(event) => void act("query", { text: event.currentTarget.value })}
            onKeyDown={onKey}
          />
          {query !== "" && (
            <button
              type="button"
              class="directory-clear"
              aria-label={t("app.controls.clear")}
              onClick={() => {
                if (field.current) field.current.value = "";
                void act("clear");
                field.current?.focus();
              }}
            >
              <X />
            </button>
          )}
        </header>
        <nav class="chats-tabs" role="tablist">
          {tabs.map((entry) => {
            const name = str(entry.name);
            const count = Number(counts[name]) || 0;
            return (
              <button
                type="button"
                role="tab"
                key={name}
                data-tab={name}
                aria-selected={name === tab}
                class={name === tab ? "chats-tab selected" : "chats-tab"}
                onClick={() => void act("tab", { name })}
              >
                {t(str(entry.label))}
                {count !== 0 && ` (${count})`}
              </button>
            );
          })}
        </nav>
        {state.searching === true && <div class="spinner directory-spinner" role="progressbar" aria-label={t("app.controls.loading")} />}
        <ul class="chat-list" data-list={tab}>
          {rows.map((row) => (
            <ResultRow key={str(row.key)} row={row} act={act} />
          ))}
        </ul>
      </div>
    </div>
  );
}
