// "BlockedUsers" and "BlockedUsersSearch": the blocked list (or the search over it), its rows and menus.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { SearchField } from "./SearchField";
import { type BlockedRow, type SearchState, listOf, stateOf } from "./types";
import "../messaging/Chats.css";
import "../messaging/ChatDirectory.css";
import "./people.css";
import { ArrowLeft, EllipsisVertical, RefreshCw, Search } from "../components/icons";

function BlockedUser({ row, act }: { row: BlockedRow; act: ScreenProps["act"] }) {
  const menu = () => void act("menu", { username: row.key });
  return (
    <li
      class="contact-row"
      data-user={row.key}
      onContextMenu={(event) => {
        event.preventDefault();
        menu();
      }}
    >
      <img class="contact-avatar" src={row.avatar} alt="" loading="lazy" />
      <button type="button" class="contact-text" onClick={() => void act("open", { username: row.key })}>
        <span class="contact-name">{row.username}</span>
      </button>
      <button type="button" class="contact-menu" aria-label={t("app.controls.menu")} onClick={menu}>
        <EllipsisVertical />
      </button>
    </li>
  );
}

function Rows({ lists, act }: Pick<ScreenProps, "lists" | "act">) {
  return (
    <ul class="people-list">
      {listOf<BlockedRow>(lists, "users").map((row) => (
        <BlockedUser key={row.key} row={row} act={act} />
      ))}
    </ul>
  );
}

export function BlockedUsers({ state, lists, act }: ScreenProps) {
  const s = stateOf<SearchState>(state);
  return (
    <div class="chats blocked-users">
      <div class="chats-list-pane people-pane">
        <header class="chats-header">
          <button type="button" class="directory-back" onClick={() => history.back()} aria-label={t("app.controls.back")}>
            <ArrowLeft />
          </button>
          <h1>{t(s.title ?? "blockedusers.blockedusers.blocked_users")}</h1>
          <button type="button" onClick={() => void act("refresh")} aria-label={t("app.controls.refresh")}>
            <RefreshCw />
          </button>
          <button type="button" onClick={() => void act("search")} aria-label={t("app.controls.search")}>
            <Search />
          </button>
          <button type="button" class="blocked-menu" onClick={() => void act("screen_menu")} aria-label={t("app.controls.menu")}>
            <EllipsisVertical />
          </button>
        </header>
        {s.loaded !== true && <div class="spinner directory-spinner" role="progressbar" aria-label={t("app.controls.loading")} />}
        <Rows lists={lists} act={act} />
      </div>
    </div>
  );
}

export function BlockedUsersSearch({ state, lists, act }: ScreenProps) {
  const s = stateOf<SearchState>(state);
  return (
    <div class="chats blocked-users-search">
      <div class="chats-list-pane people-pane">
        <SearchField placeholder={s.placeholder ?? ""} query={s.query ?? ""} act={act} />
        {s.searching && <div class="spinner directory-spinner" role="progressbar" aria-label={t("app.controls.loading")} />}
        <Rows lists={lists} act={act} />
      </div>
    </div>
  );
}
