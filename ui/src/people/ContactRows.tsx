// The rows of the contact lists and the "Existing chats" sheet. Rows only draw what the core published and
// forward taps: a tap opens, the menu button (or a right click) asks for the row's actions.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import type { ExistingChats, SystemRow, VelmoraRow } from "./types";
import { Bookmark, EllipsisVertical, Pin } from "../components/icons";
import { Avatar } from "../components/Avatar";

type Act = ScreenProps["act"];

export const kContactRowHeight = 64;

function Details({ phones, emails }: { phones: string; emails: string }) {
  return (
    <>
      {phones !== "" && <span class="contact-detail">{phones}</span>}
      {emails !== "" && <span class="contact-detail">{emails}</span>}
    </>
  );
}

export function VelmoraContactRow({ row, act }: { row: VelmoraRow; act: Act }) {
  const open = () => void act("open", { list: "velmora", key: row.key });
  const menu = () => void act("menu", { list: "velmora", key: row.key });
  return (
    <div
      class="contact-row"
      data-contact={row.key}
      onContextMenu={(event) => {
        event.preventDefault();
        menu();
      }}
    >
      <Avatar class="contact-avatar" url={row.avatar} mark={row.mark} size={45} />
      <button type="button" class="contact-text" onClick={open}>
        <span class="contact-name">{row.username}</span>
        <Details phones={row.phones} emails={row.emails} />
      </button>
      <button type="button" class="contact-menu" aria-label={t("app.controls.menu")} onClick={menu}>
        <EllipsisVertical />
      </button>
    </div>
  );
}

export function SystemContactRow({ row, act }: { row: SystemRow; act: Act }) {
  const menu = () => void act("menu", { list: "system", key: row.key });
  return (
    <div class="contact-row" data-contact={row.key}>
      <Avatar class="contact-avatar" url={row.avatar} mark={row.mark} size={45} />
      <button type="button" class="contact-text" onClick={menu}>
        <span class="contact-name">{row.name}</span>
        <Details phones={row.phones} emails={row.emails} />
      </button>
      <button type="button" class="contact-menu" aria-label={t("app.controls.menu")} onClick={menu}>
        <EllipsisVertical />
      </button>
    </div>
  );
}

export function ExistingChatsSheet({ existing, act }: { existing: ExistingChats; act: Act }) {
  return (
    <div class="alert-backdrop sheet-backdrop" onClick={() => void act("existing_close")}>
      <div class="sheet existing-chats" role="dialog" aria-modal="true" onClick={(event) => event.stopPropagation()}>
        <h2>{t(existing.header)}</h2>
        <ul>
          {existing.chats.map((chat) => (
            <li key={chat.key}>
              <button type="button" class="sheet-button" onClick={() => void act("existing_open", { chat_id: chat.key })}>
                {chat.saved ? <span class="contact-avatar saved"><Bookmark /></span> : <Avatar class="contact-avatar" url={chat.avatar} mark={chat.mark} size={45} />}
                {chat.saved && <span aria-hidden="true"><Pin /></span>}
                <span class="contact-name">{chat.name_is_key ? t(chat.name) : chat.name}</span>
                {chat.unread !== 0 && <span class="badge">{chat.unread}</span>}
              </button>
            </li>
          ))}
        </ul>
        <button type="button" class="sheet-button" onClick={() => void act("existing_close")}>
          {t("contacts.contacts.cancel")}
        </button>
      </div>
    </div>
  );
}

export function Tabs({
  tabs,
  selected,
  act,
}: {
  tabs: { name: string; label: string; count: number }[];
  selected: string;
  act: Act;
}) {
  return (
    <nav class="chats-tabs" role="tablist">
      {tabs.map((tab) => (
        <button
          type="button"
          role="tab"
          key={tab.name}
          data-tab={tab.name}
          aria-selected={tab.name === selected}
          class={tab.name === selected ? "chats-tab selected" : "chats-tab"}
          onClick={() => void act("tab", { name: tab.name })}
        >
          {t(tab.label)} ({tab.count})
        </button>
      ))}
    </nav>
  );
}
