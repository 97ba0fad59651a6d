import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Avatar, Header, ShareSheet, useRefreshKey } from "./parts";
import { stateOf, type AccountState } from "./types";
import { Check, Star, Upload } from "../components/icons";

export function Account(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<AccountState>(props);
  useRefreshKey(act);
  const profile = state.profile;
  const privacy = state.privacy;
  return (
    <div class="account">
      <Header title={t(state.title)} act={act} menu={t("account.account.account")}>
        <button type="button" class="account-icon" aria-label={t("account.account.share")} onClick={() => void act("share")}>
          <Upload />
        </button>
      </Header>
      {profile && (
        <section class="account-profile" style={profile.background ? { background: profile.background } : undefined}>
          <Avatar url={profile.avatar} size={96} />
          <div>
            <strong class="account-full-name">{profile.full_name}</strong>
            {profile.digital_id && <span class="did-badge" title={t("account.account.digital_id")}><Check /></span>}
            {profile.approved_specialist && (
              <span class="badge" title={t("account.account.specialist_card")}>
                <Star />
              </span>
            )}
            <p class="account-username">{profile.username}</p>
          </div>
          <dl class="account-details">
            {[...profile.names, ...profile.details].map((item) => (
              <div key={item.label}>
                <dt>{t(item.label)}</dt>
                <dd>{item.value}</dd>
              </div>
            ))}
          </dl>
        </section>
      )}
      {privacy && (
        <section class="account-privacy">
          <h2>{t(privacy.title)}</h2>
          <label class="account-switch">
            <input
              type="checkbox"
              name="is_public_account"
              checked={privacy.public.on}
              onChange={() => void act("toggle", { name: "is_public_account" })}
            />
            {t(privacy.public.label)}
          </label>
          <label class="account-switch">
            <input
              type="checkbox"
              name="is_allowed_direct_chats"
              checked={privacy.direct.on}
              onChange={() => void act("toggle", { name: "is_allowed_direct_chats" })}
            />
            {t(privacy.direct.label)}
          </label>
          <p class="account-hint">{t(privacy.direct.hint)}</p>
        </section>
      )}
      <nav class="account-entries">
        {(state.entries ?? []).map((entry) => (
          <button type="button" key={entry.key} data-entry={entry.key} onClick={() => void act("entry", { key: entry.key })}>
            <span>{t(entry.text)}</span>
            {entry.mark && <span class="account-mark"> {t(entry.mark)}</span>}
            {entry.hint && <small>{t(entry.hint)}</small>}
          </button>
        ))}
      </nav>
      <ShareSheet share={state.share} act={act} />
    </div>
  );
}
