// "Contacts": the velmora users among the contacts and the system contacts in two tabs. The core decides
// the tabs, their order and counts, synchronises and keeps every rule; this view draws the lists (windowed:
// an address book may hold thousands of people) and forwards taps.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { VirtualList } from "../components/VirtualList";
import { ExistingChatsSheet, SystemContactRow, Tabs, VelmoraContactRow, kContactRowHeight } from "./ContactRows";
import { type ContactsState, type SystemRow, type VelmoraRow, listOf, stateOf } from "./types";
import "../messaging/Chats.css";
import "./people.css";
import { EllipsisVertical, RefreshCw, Search } from "../components/icons";

export function Contacts({ state, lists, act }: ScreenProps) {
  const s = stateOf<ContactsState>(state);
  const tab = s.tab ?? "system";
  return (
    <div class="chats contacts">
      <div class="chats-list-pane people-pane">
        <header class="chats-header">
          <h1>{t(s.title ?? "contacts.contacts.contacts")}</h1>
          <button type="button" onClick={() => void act("refresh")} aria-label={t("app.controls.refresh")} disabled={s.syncing}>
            <RefreshCw />
          </button>
          <button type="button" onClick={() => void act("search")} aria-label={t("app.controls.search")}>
            <Search />
          </button>
          <button type="button" class="contacts-menu" onClick={() => void act("screen_menu")} aria-label={t("app.controls.menu")}>
            <EllipsisVertical />
          </button>
        </header>
        <Tabs tabs={s.tabs ?? []} selected={tab} act={act} />
        {s.syncing && <div class="spinner directory-spinner" role="progressbar" aria-label={t("app.controls.synchronizing")} />}
        {tab === "velmora" ? (
          <VirtualList
            items={listOf<VelmoraRow>(lists, "velmora")}
            rowHeight={kContactRowHeight}
            itemKey={(row) => row.key}
            label={t("contacts.contacts.velmora_users")}
            render={(row) => <VelmoraContactRow row={row} act={act} />}
          />
        ) : (
          <VirtualList
            items={listOf<SystemRow>(lists, "system")}
            rowHeight={kContactRowHeight}
            itemKey={(row) => row.key}
            label={t("contacts.contacts.system_contacts")}
            render={(row) => <SystemContactRow row={row} act={act} />}
          />
        )}
        <button type="button" class="chats-create" aria-label={t("app.controls.add")} onClick={() => void act("add")}>
          +
        </button>
      </div>
      <aside class="chats-detail-hint">{t(s.hint ?? "contacts.contacts.select_a_contact_or_add_a_new_one")}</aside>
      {s.existing && <ExistingChatsSheet existing={s.existing} act={act} />}
    </div>
  );
}
