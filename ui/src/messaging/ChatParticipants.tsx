// "ChatParticipants": the chat's users and, for its creator, the pending invitations and the invite picker.
import { useMemo } from "preact/hooks";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { AdminHeader } from "./ChatDetails";
import { type ChatParticipantsState, type InvitePicker, type ParticipantRow, listOf, stateOf } from "./types";
import "./ChatAdmin.css";
import { EllipsisVertical } from "../components/icons";

const g = "chatparticipants.chatparticipants.";

function Picker({ picker, act }: { picker: InvitePicker; act: ScreenProps["act"] }) {
  return (
    <div class="alert-backdrop sheet-backdrop" onClick={() => void act("picker_close")}>
      <div class="sheet invite-picker" role="dialog" onClick={(e) => e.stopPropagation()}>
        {!picker.has_contacts ? (
          <>
            <p>{t("blogparticipants.blogparticipants.you_do_not_have_any_saved_velmora_contacts")}</p>
            <button type="button" class="sheet-button" onClick={() => void act("find_contacts")}>
              {t(`${g}find_contacts`)}
            </button>
          </>
        ) : (
          <>
            <input class="picker-filter" value={picker.filter} placeholder={t("app.controls.search")} aria-label={t("app.controls.search")} onInput={(e) => void act("picker_filter", { text: e.currentTarget.value })} />
            <ul class="picker-contacts">
              {picker.contacts.map((c) => (
                <li key={c.username}>
                  <label>
                    <input type="checkbox" checked={c.picked} disabled={c.member || c.invited} onChange={() => void act("picker_toggle", { username: c.username })} />
                    {c.name} <small>@{c.username}</small>
                  </label>
                </li>
              ))}
            </ul>
            <button type="button" class="sheet-button primary picker-done" disabled={!picker.can_send} onClick={() => void act("picker_done")}>
              {t(`${g}done`)}
            </button>
          </>
        )}
        <button type="button" class="sheet-button" onClick={() => void act("picker_close")}>
          {t(`${g}cancel`)}
        </button>
      </div>
    </div>
  );
}

export function ChatParticipants({ state, lists, act }: ScreenProps) {
  const s = stateOf<ChatParticipantsState>({ state });
  const tab = s.tab ?? "users";
  const rows = useMemo(() => listOf<ParticipantRow>(lists, tab), [lists[tab], tab]);
  const tabs = s.creator ? (["users", "invited"] as const) : (["users"] as const);
  return (
    <div class="chat-admin chat-participants">
      <AdminHeader title={`${g}chat_participants`}>
        {s.creator && (
          <button type="button" class="participants-invite" aria-label={t("app.controls.invite")} onClick={() => void act("picker_open")}>
            +
          </button>
        )}
      </AdminHeader>
      <nav class="admin-tabs" role="tablist">
        {tabs.map((name) => (
          <button type="button" role="tab" key={name} aria-selected={tab === name} class={tab === name ? "admin-tab selected" : "admin-tab"} onClick={() => void act("tab", { name })}>
            {t(`${g}${name}`)}
          </button>
        ))}
      </nav>
      {s.loaded !== true && <progress class="admin-progress" />}
      <ul class="participants">
        {rows.map((p) => (
          <li key={p.key} data-user={p.username}>
            <img src={p.avatar} alt="" loading="lazy" />
            <span>
              {p.fullname || p.username} <small>@{p.username}</small>
            </span>
            <button type="button" aria-label={t("app.controls.menu")} onClick={() => void act("menu", { username: p.username, list: p.list })}>
              <EllipsisVertical />
            </button>
          </li>
        ))}
      </ul>
      {s.picker ? <Picker picker={s.picker} act={act} /> : null}
    </div>
  );
}
