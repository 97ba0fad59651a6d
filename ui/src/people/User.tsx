// "User": another user's profile. The core decides the picture, the names, which contact points show, the
// buttons and the menu; this view draws them and forwards choices.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { ShareSheet } from "./ShareSheet";
import { type Item, type UserState, stateOf } from "./types";
import "../messaging/Chats.css";
import "./people.css";
import { ArrowLeft, EllipsisVertical, RefreshCw } from "../components/icons";
import { Avatar } from "../components/Avatar";

function Items({ title, items, open }: { title: string; items: Item[]; open: (key: string) => void }) {
  if (items.length === 0) return null;
  return (
    <section class="profile-items">
      <h2>{t(title)}</h2>
      <ul>
        {items.map((item) => (
          <li key={item.key}>
            <button type="button" class="profile-item" onClick={() => open(item.key)}>
              <img class="contact-avatar" src={item.avatar} alt="" loading="lazy" />
              <span>{item.name}</span>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function User({ state, act }: ScreenProps) {
  const s = stateOf<UserState>(state);
  const profile = s.profile;
  return (
    <div class="profile">
      <header class="chats-header">
        <button type="button" class="directory-back" onClick={() => history.back()} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        <h1>{profile ? profile.display_name : `@${s.username ?? ""}`}</h1>
        <button type="button" onClick={() => void act("refresh")} aria-label={t("app.controls.refresh")}>
          <RefreshCw />
        </button>
        <button type="button" class="profile-menu" onClick={() => void act("menu")} aria-label={t("app.controls.menu")} disabled={!profile}>
          <EllipsisVertical />
        </button>
      </header>
      {!profile && s.loaded !== true && <div class="spinner directory-spinner" role="progressbar" aria-label={t("app.controls.loading")} />}
      {profile && (
        <section class="profile-card">
          <Avatar class="profile-picture" url={profile.picture} mark={profile.mark} size={150} />
          <p class="profile-username">
            @{profile.username}
            {profile.verified && <span class="did-badge" title={t("components.sidemenu.digital_id")} />}
            {profile.specialist && (
              <button type="button" class="profile-badge" onClick={() => void act("button", { action: "specialist" })}>
                {t("user.user.specialist_card")}
              </button>
            )}
          </p>
          {profile.names.length > 0 && (
            <div class="profile-names">
              <h2>{t("user.user.personal_information")}</h2>
              {profile.names.map((name) => (
                <p key={name}>{name}</p>
              ))}
            </div>
          )}
          {profile.email !== null && (
            <p class="profile-field">
              <span>{t("user.user.email")}</span> {profile.email}
            </p>
          )}
          {profile.phone !== null && (
            <p class="profile-field">
              <span>{t("user.user.phone_number")}</span> {profile.phone}
            </p>
          )}
          {profile.last_online !== null && (
            <p class="profile-field">
              <span>{t("user.user.last_online")}</span> {profile.last_online}
            </p>
          )}
          <div class="profile-buttons">
            {profile.buttons.map((button) => (
              <button
                type="button"
                key={button.action}
                class={`profile-button profile-${button.action}`}
                onClick={() => void act("button", { action: button.action })}
              >
                <span>{t(button.text)}</span>
                {button.hint !== "" && <small>{t(button.hint)}</small>}
              </button>
            ))}
          </div>
        </section>
      )}
      <Items title="blogs.blogs.blogs" items={s.blogs ?? []} open={(key) => void act("open_blog", { id: key })} />
      <Items title="events.events.events" items={s.events ?? []} open={(key) => void act("open_event", { id: key })} />
      {s.share && <ShareSheet share={s.share} act={act} />}
    </div>
  );
}
