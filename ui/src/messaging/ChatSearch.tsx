// "ChatSearch": messages of one chat matching the field, drawn like the conversation's rows.
import { useMemo } from "preact/hooks";
import { ForwardDialog, ReactionsDialog } from "../blogs/Dialogs";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { AdminHeader } from "./ChatDetails";
import { Share } from "./Chats";
import { MessageRow } from "./Message";
import { type ChatSearchState, type MessageRow as Row, type SearchUserRow, listOf, stateOf } from "./types";
import "./Chat.css";
import "./ChatAdmin.css";
import { Search } from "../components/icons";

export function ChatSearch({ state, lists, act }: ScreenProps) {
  const s = stateOf<ChatSearchState>({ state });
  const rows = useMemo(() => listOf<Row>(lists, "results"), [lists.results]);
  const users = useMemo(() => listOf<SearchUserRow>(lists, "users"), [lists.users]);
  const name = s.chat ? (s.chat.name_is_key ? t(s.chat.name) : s.chat.name) : "";
  return (
    <div class="chat-admin chat-search">
      <AdminHeader title={name} act={act}>
        <button type="button" class="chat-search-filter" aria-label={t("app.controls.filter")} onClick={() => void act("filter")}>
          <Search />
        </button>
      </AdminHeader>
      <input
        class="chat-search-field"
        type="search"
        value={s.query ?? ""}
        placeholder={t(s.placeholder ?? "chatsearch.chatsearch.search")}
        onInput={(e) => void act("query", { text: e.currentTarget.value })}
      />
      {s.filter && s.filter !== "messages" && (
        <p class="chat-search-filter-name">{t(`chatsearch.chatsearch.${s.filter}`)}</p>
      )}
      {s.searching === true && <progress class="admin-progress" />}
      {users.length > 0 && (
        <ul class="chat-search-users">
          {users.map((user) => (
            <li key={user.key}>
              <button type="button" class="admin-row" onClick={() => void act("user", { username: user.key })}>
                {user.avatar ? <img class="admin-avatar small" src={user.avatar} alt="" /> : null}
                <span>{user.name || user.username}</span>
                <small>{user.username}</small>
              </button>
            </li>
          ))}
        </ul>
      )}
      <div class="chat-search-results">
        {rows.map((row) => (
          <div key={row.key} class="conversation-row static">
            <MessageRow row={row} act={act} />
          </div>
        ))}
      </div>
      {s.forward ? <ForwardDialog forward={s.forward} act={act} /> : null}
      {s.reactions ? <ReactionsDialog reactions={s.reactions} act={act} /> : null}
      {s.share ? <Share share={s.share as unknown as Parameters<typeof Share>[0]["share"]} act={act} /> : null}
    </div>
  );
}
