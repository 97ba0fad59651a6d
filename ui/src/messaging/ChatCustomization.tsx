// "ChatCustomization": the conversation's background on this device.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { AdminHeader } from "./ChatDetails";
import { type ChatCustomizationState, stateOf } from "./types";
import "./ChatAdmin.css";

const g = "chatcustomization.chatcustomization.";

export function ChatCustomization({ state, act }: ScreenProps) {
  const s = stateOf<ChatCustomizationState>({ state });
  const current = s.current ?? null;
  return (
    <div class="chat-admin chat-customization">
      <AdminHeader title={`${g}chat_customization`} />
      <section class="admin-card">
        <h3>{t(`${g}custom_background_color`)}</h3>
        <input type="color" class="customization-color" value={s.color ?? "#ffffff"} onInput={(e) => void act("pick", { color: e.currentTarget.value })} />
        <p>
          {t(`${g}current_color`)}{" "}
          <span class="customization-swatch" style={current?.color ? { background: current.color } : undefined}>
            {current?.color ?? "—"}
          </span>
        </p>
      </section>
      <section class="admin-card">
        <h3>{t(`${g}purchased_background_images`)}</h3>
        <div class="customization-images">
          {(s.images ?? []).map((i) => (
            <button type="button" key={i.url} class={i.chosen ? "customization-image chosen" : "customization-image"} onClick={() => void act("pick", { image: i.url })}>
              <img src={i.shown} alt="" loading="lazy" />
              {i.active && <small>{t(`${g}active`)}</small>}
            </button>
          ))}
        </div>
      </section>
      <div class="admin-buttons">
        <button type="button" class="customization-apply" disabled={s.apply_enabled !== true} onClick={() => void act("apply")}>
          {t(`${g}apply`)}
        </button>
        <button type="button" class="customization-reset" onClick={() => void act("reset")}>
          {t(`${g}reset`)}
        </button>
      </div>
    </div>
  );
}
