// "ContactsSearch": the stored contacts filtered by the core as the user types, in the tabs of the contacts.
import type { ScreenProps } from "../shell/screen";
import { VirtualList } from "../components/VirtualList";
import { ExistingChatsSheet, SystemContactRow, Tabs, VelmoraContactRow, kContactRowHeight } from "./ContactRows";
import { SearchField } from "./SearchField";
import { type ContactsSearchState, type SystemRow, type VelmoraRow, listOf, stateOf } from "./types";
import "../messaging/Chats.css";
import "../messaging/ChatDirectory.css";
import "./people.css";

export function ContactsSearch({ state, lists, act }: ScreenProps) {
  const s = stateOf<ContactsSearchState>(state);
  const tab = s.tab ?? "velmora";
  return (
    <div class="chats contacts-search">
      <div class="chats-list-pane people-pane">
        <SearchField placeholder={s.placeholder ?? ""} query={s.query ?? ""} act={act} />
        <Tabs tabs={s.tabs ?? []} selected={tab} act={act} />
        {tab === "velmora" ? (
          <VirtualList
            items={listOf<VelmoraRow>(lists, "velmora")}
            rowHeight={kContactRowHeight}
            itemKey={(row) => row.key}
            render={(row) => <VelmoraContactRow row={row} act={act} />}
          />
        ) : (
          <VirtualList
            items={listOf<SystemRow>(lists, "system")}
            rowHeight={kContactRowHeight}
            itemKey={(row) => row.key}
            render={(row) => <SystemContactRow row={row} act={act} />}
          />
        )}
      </div>
      {s.existing && <ExistingChatsSheet existing={s.existing} act={act} />}
    </div>
  );
}
