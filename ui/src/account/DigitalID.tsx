import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { DigitalIdForm } from "./DigitalIdForm";
import { Avatar, Header, ShareSheet, useRefreshKey } from "./parts";
import { QrCode } from "./QrCode";
import { stateOf, type DigitalIdState } from "./types";

const k = (name: string) => `digitalid.digitalid.${name}`;

export function DigitalID(props: ScreenProps) {
  const { act } = props;
  const state = stateOf<DigitalIdState>(props);
  useRefreshKey(act);
  const card = state.card;
  return (
    <div class="account digital-id">
      <Header title={t(state.title)} act={act} menu={t(k("actions_with_digital_id"))} />
      {state.header && !card && (
        <section class="did-header">
          <Avatar url={state.header.photo} size={72} />
          <strong>{state.header.name}</strong>
          <span>{state.header.username}</span>
        </section>
      )}
      {state.notice && (
        <section class="did-notice">
          {state.notice.title && <h2>{t(state.notice.title)}</h2>}
          {state.notice.text && <p>{t(state.notice.text)}</p>}
          {state.notice.button && (
            <button type="button" class="primary" onClick={() => void act("request")}>
              {t(state.notice.button)}
            </button>
          )}
        </section>
      )}
      {card && (
        <section class="did-card" style={card.background ? { background: card.background } : undefined}>
          <Avatar url={card.photo || (state.header?.photo ?? "")} size={96} />
          <div class="did-names">
            <strong>{[card.first_name, card.third_name, card.last_name].filter((name) => name !== "").join(" ")}</strong>
            <button type="button" class="link" onClick={() => void act("username")}>
              {card.username}
            </button>
          </div>
          <button type="button" class="did-qr-button" aria-label={t(k("show_qr_code_in_full_screen"))} onClick={() => void act("fullscreen")}>
            <QrCode qr={card.qr} width={card.qr.width} label={t(k("digital_id"))} />
          </button>
          <h2>{t(card.title)}</h2>
          <p>{t(card.text)}</p>
          <div class="did-actions">
            <button type="button" onClick={() => void act("info_open")}>
              {t(k("more_about_digital_id"))}
            </button>
            <button type="button" class="primary" onClick={() => void act("share")}>
              {t(k("share"))}
            </button>
          </div>
        </section>
      )}
      {card && state.fullscreen && (
        <div class="alert-backdrop did-fullscreen" onClick={() => void act("fullscreen_close")}>
          <QrCode qr={card.qr} width="min(90vw, 90vh)" label={t(k("digital_id"))} />
        </div>
      )}
      {state.info && (
        <div class="alert-backdrop">
          <div class="alert" role="dialog" aria-modal="true" aria-label={t(state.info.title)}>
            <h2>{t(state.info.title)}</h2>
            <p>{t(state.info.text)}</p>
            <div class="alert-buttons">
              <button type="button" onClick={() => void act("info_close")}>
                {t(state.info.close)}
              </button>
            </div>
          </div>
        </div>
      )}
      {state.form && <DigitalIdForm form={state.form} act={act} />}
      <ShareSheet share={state.share} act={act} />
    </div>
  );
}
