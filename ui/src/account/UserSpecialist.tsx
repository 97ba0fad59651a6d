import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Avatar, Header, ShareSheet, useRefreshKey } from "./parts";
import { SpecialistCard } from "./SpecialistCard";
import { stateOf, type SpecialistState } from "./types";
import { Pin } from "../components/icons";

export function UserSpecialist(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<SpecialistState>(props);
  useRefreshKey(act);
  const chats = state.chats;
  return (
    <div class="account">
      <Header title={t(state.title)} act={act} menu={t(state.title)} />
      {state.card && <SpecialistCard card={state.card} texts={state.texts} />}
      {chats && (
        <div class="alert-backdrop sheet-backdrop" onClick={() => void act("chats_close")}>
          <div class="sheet" role="menu" onClick={(event) => event.stopPropagation()}>
            <h2>{t(chats.header)}</h2>
            {chats.rows.map((chat) => (
              <button type="button" role="menuitem" class="sheet-button existing-chat" key={chat.key} onClick={() => void act("open_chat", { chat_id: chat.key })}>
                {chat.avatar ? <Avatar url={chat.avatar} size={32} /> : <span aria-hidden="true"><Pin /></span>}
                <span>{chat.name}</span>
                {chat.unread > 0 && <span class="badge">{chat.unread}</span>}
              </button>
            ))}
            <button type="button" class="sheet-button" onClick={() => void act("chats_close")}>
              {t(chats.cancel)}
            </button>
          </div>
        </div>
      )}
      <ShareSheet share={state.share} act={act} />
    </div>
  );
}
