// "Chats": tabs over the four chat lists and their rows. Every rule (order, marks, menus, previews, dates)
// comes from the core; this view draws rows and forwards taps.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { type Row, markOf, obj, str, rowsOf } from "./rows";
import { Avatar } from "../components/Avatar";
import { InlineText } from "./InlineText";
import "./Chats.css";
import { Bookmark, Check, CheckCheck, EllipsisVertical, Pin, RefreshCw, Search, Star } from "../components/icons";

function Preview({ row }: { row: Row }) {
  const preview = obj(row.preview);
  const text = str(preview.text);
  if (preview.kind === "key") return <>{t(text)}</>;
  if (preview.kind === "html") return <InlineText html={text} />;
  return <>{text}</>;
}

function ChatRow({ row, act, open: shown }: { row: Row; act: ScreenProps["act"]; open: boolean }) {
  const key = str(row.key);
  const saved = row.saved === true;
  const unread = Number(row.unread) || 0;
  const open = () => void act("open", { chat_id: key });
  return (
    <li class={shown ? "chat-row open" : "chat-row"} data-chat={key} aria-current={shown ? "true" : undefined}>
      {/* The same as the name beside it, for the mouse: one stop per row for the keyboard and screen readers. */}
      <button type="button" class="chat-avatar" onClick={open} tabIndex={-1} aria-hidden="true">
        {saved ? <span class="chat-avatar-saved" aria-hidden="true"><Bookmark /></span> : <Avatar url={str(row.avatar)} mark={markOf(row.mark)} size={45} />}
        {row.favorite === true && <span class="chat-star" title={t("chats.chats.favorites")}><Star /></span>}
        {row.pinned === true && <span class="chat-pin"><Pin /></span>}
        {row.joined === true && <span class="chat-joined"><Check /></span>}
        {unread !== 0 && <span class="chat-unread">{unread}</span>}
      </button>
      <button type="button" class="chat-text" onClick={open}>
        <span class="chat-name">{saved ? t(str(row.name)) : str(row.name)}</span>
        {unread !== 0 && <span class="sr-only">{`${t("app.controls.unread_messages")}: ${unread}`}</span>}
        <span class="chat-preview">
          {row.ticks === "read" && <span class="chat-ticks"><CheckCheck /> </span>}
          {row.ticks === "delivered" && <span class="chat-ticks"><Check /> </span>}
          <Preview row={row} />
        </span>
      </button>
      <span class="chat-date">{str(row.date)}</span>
      <button
        type="button"
        class="chat-menu"
        aria-label={t("app.controls.menu")}
        onClick={() => void act("menu", { chat_id: key, list: str(row.list) })}
      >
        <EllipsisVertical />
      </button>
    </li>
  );
}

function RowList({ rows, act, loaded, open }: { rows: Row[]; act: ScreenProps["act"]; loaded: boolean; open: string }) {
  if (!loaded) {
    return (
      <ul class="chat-list skeleton" aria-busy="true">
        {Array.from({ length: 15 }, (_, index) => (
          <li class="chat-row chat-skeleton" key={index} />
        ))}
      </ul>
    );
  }
  return (
    <ul class="chat-list">
      {rows.map((row) => (
        <ChatRow key={str(row.key)} row={row} act={act} open={str(row.key) === open} />
      ))}
    </ul>
  );
}

const groups: { [tab: string]: [string, string][] } = {
  personal: [["personal", ""]],
  public: [["public", ""]],
  events: [
    ["events_future", "chats.chats.future"],
    ["events_past", "chats.chats.past"],
    ["events_repeatable", "chats.chats.repeatable"],
  ],
  favorites: [
    ["favorites_personal", "chats.chats.personal"],
    ["favorites_public", "chats.chats.public"],
    ["favorites_events", "chats.chats.events"],
  ],
};

export function Share({ share, act }: { share: Row; act: ScreenProps["act"] }) {
  const url = str(share.url);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(url);
    } catch {
      // Without clipboard access the link stays on screen to copy by hand.
      return;
    }
    void act("share_copied");
  };
  return (
    <div class="alert-backdrop sheet-backdrop" onClick={() => void act("share_close")}>
      <div class="sheet chat-share" role="dialog" onClick={(event) => event.stopPropagation()}>
        <h2>{t(str(share.header))}</h2>
        <p class="chat-share-title">{share.title_is_key === true ? t(str(share.title)) : str(share.title)}</p>
        <p>{share.text_is_key === true ? t(str(share.text)) : str(share.text)}</p>
        <input class="chat-share-url" readOnly value={url} />
        <button type="button" class="sheet-button" onClick={() => void copy()}>
          {t("components.toast-share.copy_url")}
        </button>
        <button type="button" class="sheet-button" onClick={() => void act("share_close")}>
          {t("components.toast-share.close")}
        </button>
      </div>
    </div>
  );
}

// Beside a conversation (the shell's chat list pane), `params.open_chat` names the chat shown next to it.
export function Chats({ state, lists, params, act }: ScreenProps) {
  const open = str(params.open_chat);
  const tabs = Array.isArray(state.tabs) ? state.tabs.map(obj) : [];
  const tab = str(state.tab) || "personal";
  const loaded = obj(state.loaded);
  const share = state.share ? obj(state.share) : null;
  return (
    <div class="chats">
      <div class="chats-list-pane">
        <header class="chats-header">
          <h1>{t(str(state.title))}</h1>
          <button type="button" class="chats-refresh" onClick={() => void act("refresh")} aria-label={t("app.controls.refresh")}>
            <RefreshCw />
          </button>
          <button type="button" class="chats-search" onClick={() => void act("search")} aria-label={t("app.controls.search")}>
            <Search />
          </button>
          <button type="button" class="chats-menu" onClick={() => void act("screen_menu")} aria-label={t("app.controls.menu")}>
            <EllipsisVertical />
          </button>
        </header>
        <nav class="chats-tabs" role="tablist">
          {tabs.map((entry) => {
            const name = str(entry.name);
            const count = Number(entry.count) || 0;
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
        {(tab === "personal" || tab === "public") && (
          <button
            type="button"
            class="chats-create"
            onClick={() => void act(tab === "personal" ? "create_personal" : "create_public")}
          >
            +
          </button>
        )}
        {(groups[tab] ?? []).map(([list, title]) => (
          <section key={list} class="chats-group">
            {title && <h2>{t(title)}</h2>}
            <RowList rows={rowsOf(lists, list)} act={act} loaded={loaded[tab] === true} open={open} />
          </section>
        ))}
        {state.invitations === true && (
          <div class="chats-invitations" role="status">
            <span>{t("chats.chats.you_have_been_sent_one_or_more_invitations_to_chat")}</span>
            <button type="button" onClick={() => void act("invitations_ignore")}>
              {t("chats.chats.ignore")}
            </button>
            <button type="button" onClick={() => void act("invitations_view")}>
              {t("chats.chats.view")}
            </button>
          </div>
        )}
      </div>
      <aside class="chats-detail-hint">{t("chats.chats.create_or_select_chat_to_view_details")}</aside>
      {share && <Share share={share} act={act} />}
    </div>
  );
}
