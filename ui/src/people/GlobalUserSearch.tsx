// "GlobalUserSearch": every velmora user, searched by the core half a second after the last keystroke.
import type { ScreenProps } from "../shell/screen";
import { SearchField } from "./SearchField";
import { type FoundUserRow, type SearchState, listOf, stateOf } from "./types";
import "../messaging/Chats.css";
import "../messaging/ChatDirectory.css";
import "./people.css";
import { t } from "../i18n";
import { EllipsisVertical } from "../components/icons";

function FoundUser({ row, act }: { row: FoundUserRow; act: ScreenProps["act"] }) {
  const details = [row.phones, row.main_phone, row.main_email, row.emails].filter((text) => text !== "");
  return (
    <li class="contact-row" data-user={row.key}>
      <img class="contact-avatar" src={row.avatar} alt="" loading="lazy" />
      <button type="button" class="contact-text" onClick={() => void act("open", { key: row.key })}>
        <span class="contact-name">{row.username}</span>
        {details.map((text) => (
          <span class="contact-detail" key={text}>
            {text}
          </span>
        ))}
      </button>
      <button type="button" class="contact-menu" aria-label={t("app.controls.menu")} onClick={() => void act("menu", { key: row.key })}>
        <EllipsisVertical />
      </button>
    </li>
  );
}

export function GlobalUserSearch({ state, lists, act }: ScreenProps) {
  const s = stateOf<SearchState>(state);
  return (
    <div class="chats global-search">
      <div class="chats-list-pane people-pane">
        <SearchField placeholder={s.placeholder ?? ""} query={s.query ?? ""} act={act} />
        {s.searching && <div class="spinner directory-spinner" role="progressbar" aria-label={t("app.controls.loading")} />}
        <ul class="people-list">
          {listOf<FoundUserRow>(lists, "users").map((row) => (
            <FoundUser key={row.key} row={row} act={act} />
          ))}
        </ul>
      </div>
    </div>
  );
}
