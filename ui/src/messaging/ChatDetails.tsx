// "ChatDetails": the chat's main info, its switches and the way to everything that manages it.
import { bridge } from "../bridge";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Share } from "./Chats";
import { type ChatDetailsState, stateOf } from "./types";
import "./ChatAdmin.css";
import { ArrowLeft, Bookmark, EllipsisVertical, RefreshCw } from "../components/icons";

const g = "chatsettings.chatsettings.";

export function goBack(): void {
  void bridge.call("nav.back", {});
}

export function AdminHeader({ title, act, children }: { title: string; act?: ScreenProps["act"]; children?: preact.ComponentChildren }) {
  return (
    <header class="admin-header">
      <button type="button" onClick={goBack} aria-label={t("app.controls.back")}>
        <ArrowLeft />
      </button>
      <h1>{t(title)}</h1>
      {act && (
        <button type="button" onClick={() => void act("refresh")} aria-label={t("app.controls.refresh")}>
          <RefreshCw />
        </button>
      )}
      {children}
    </header>
  );
}

export function ChatDetails({ state, act }: ScreenProps) {
  const s = stateOf<ChatDetailsState>({ state });
  const c = s.chat;
  return (
    <div class="chat-admin chat-details">
      <AdminHeader title={`${g}chat_details`} act={act}>
        <button type="button" onClick={() => void act("menu")} aria-label={t(`${g}actions_for_the_chat`)}>
          <EllipsisVertical />
        </button>
      </AdminHeader>
      {s.loaded !== true && <progress class="admin-progress" />}
      {c && (
        <>
          <section class="admin-card admin-hero">
            {c.saved ? <span class="chat-avatar-saved" aria-hidden="true"><Bookmark /></span> : c.avatar && <img src={c.avatar} alt="" />}
            <h2>{c.name_is_key ? t(c.name) : c.name}</h2>
            <div class="admin-buttons">
              {c.edit && (
                <button type="button" onClick={() => void act("edit")}>
                  {t(`${g}edit_chat`)}
                </button>
              )}
              {c.share && (
                <button type="button" onClick={() => void act("share")}>
                  {t(`${g}share`)}
                </button>
              )}
              <button type="button" class="admin-membership" onClick={() => void act(c.subscribed ? "leave" : "join")}>
                {t(c.subscribed ? `${g}leave` : `${g}join`)}
              </button>
            </div>
            <div class="admin-buttons">
              <button type="button" onClick={() => void act("gallery")}>
                {t(`${g}chat_gallery`)}
              </button>
              {c.polls && (
                <button type="button" class="admin-polls" onClick={() => void act("polls")}>
                  {t(`${g}chat_polls_management`)}
                </button>
              )}
            </div>
          </section>
          <section class="admin-card">
            <h3>{t(`${g}main_info`)}</h3>
            <dl class="admin-fields">
              <dt>{t(`${g}chat_name`)}</dt>
              <dd>{c.name_is_key ? t(c.name) : c.name}</dd>
              <dt>{t(`${g}chat_description`)}</dt>
              <dd>{c.description_is_key ? t(c.description) : c.description}</dd>
              <dt>{t(`${g}created`)}</dt>
              <dd>{c.created}</dd>
              <dt>{t(`${g}creator`)}</dt>
              <dd>
                <button type="button" class="admin-link" onClick={() => void act("creator")}>
                  @{c.creator}
                </button>
              </dd>
              <dt>{t(`${g}participants`)}</dt>
              <dd>
                {c.participants}{" "}
                <button type="button" class="admin-link admin-manage" onClick={() => void act("participants")}>
                  {t(`${g}manage`)}
                </button>
              </dd>
              <dt>{t(`${g}chat_type`)}</dt>
              <dd>{t(c.type)}</dd>
              <dt>{t(`${g}event_related`)}</dt>
              <dd>{t(c.event_related)}</dd>
            </dl>
          </section>
          <section class="admin-card">
            <h3>{t(`${g}chat_settings`)}</h3>
            {(
              [
                ["favorite", c.favorite, `${g}favorite`],
                ["muted", c.muted, `${g}muted`],
                ["safe_mode", c.safe_mode, `${g}show_in_safe_mode`],
              ] as const
            ).map(([name, on, label]) => (
              <label key={name} class="admin-switch">
                <span>{t(label)}</span>
                <input type="checkbox" role="switch" checked={on} onChange={(e) => void act(name, { value: e.currentTarget.checked })} />
              </label>
            ))}
          </section>
        </>
      )}
      {s.share ? <Share share={s.share as unknown as Parameters<typeof Share>[0]["share"]} act={act} /> : null}
    </div>
  );
}
