// "EditChat": name, description and avatar; "Apply" as the core allows it.
import { useRef } from "preact/hooks";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { AdminHeader } from "./ChatDetails";
import { sendFile } from "./Composer";
import { type EditChatState, stateOf } from "./types";
import "./ChatAdmin.css";

const g = "editchat.editchat.";

export function EditChat({ state, act }: ScreenProps) {
  const s = stateOf<EditChatState>({ state });
  const gallery = useRef<HTMLInputElement>(null);
  const camera = useRef<HTMLInputElement>(null);
  const picked = (input: HTMLInputElement | null) => {
    const file = input?.files?.[0];
    if (file) void sendFile(file, act, "avatar").finally(() => (input.value = ""));
  };
  return (
    <div class="chat-admin edit-chat">
      <AdminHeader title={`${g}edit_chat`} />
      <section class="admin-card">
        {s.avatar_is_new ? <p class="edit-new-avatar">🖼 {s.avatar}</p> : s.avatar && <img class="admin-avatar" src={s.avatar} alt="" />}
        <div class="admin-buttons">
          <button type="button" onClick={() => camera.current?.click()}>
            {t(`${g}take_a_photo`)}
          </button>
          <button type="button" onClick={() => gallery.current?.click()}>
            {t(`${g}choose_from_gallery`)}
          </button>
        </div>
        <input ref={gallery} type="file" accept="image/*" hidden onChange={() => picked(gallery.current)} />
        <input ref={camera} type="file" accept="image/*" capture="environment" hidden onChange={() => picked(camera.current)} />
        <label>
          {t(`${g}chat_name`)}
          <input class="edit-name" value={s.name ?? ""} onInput={(e) => void act("fields", { name: e.currentTarget.value })} />
        </label>
        <label>
          {t(`${g}chat_description`)}
          <textarea class="edit-description" value={s.description ?? ""} onInput={(e) => void act("fields", { description: e.currentTarget.value })} />
        </label>
        <button type="button" class="sheet-button edit-apply" disabled={s.apply_enabled !== true} onClick={() => void act("apply")}>
          {t(`${g}apply`)}
        </button>
      </section>
    </div>
  );
}
