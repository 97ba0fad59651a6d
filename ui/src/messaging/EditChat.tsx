// "EditChat": name, description and avatar (through the picture editor); "Apply" as the core allows it.
import { useRef, useState } from "preact/hooks";
import { readBase64 } from "../blogs/CreatePost";
import { ImageEditor } from "../components/ImageEditor";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { AdminHeader } from "./ChatDetails";
import { type EditChatState, stateOf } from "./types";
import "./ChatAdmin.css";

const g = "editchat.editchat.";
const kPictures = "image/png,image/jpeg,image/gif,image/bmp,image/webp";

export function EditChat({ state, act }: ScreenProps) {
  const s = stateOf<EditChatState>({ state });
  const gallery = useRef<HTMLInputElement>(null);
  const camera = useRef<HTMLInputElement>(null);
  const [chosen, setChosen] = useState<File | null>(null);
  const picked = (input: HTMLInputElement | null) => {
    const file = input?.files?.[0];
    if (input) input.value = "";
    if (file) setChosen(file);
  };
  return (
    <div class="chat-admin edit-chat">
      <AdminHeader title={`${g}edit_chat`} />
      <section class="admin-card">
        {s.avatar && <img class={s.avatar_is_new ? "admin-avatar edit-new-avatar" : "admin-avatar"} src={s.avatar} alt="" />}
        {s.avatar_busy === true && <progress class="admin-progress" />}
        <div class="admin-buttons">
          <button type="button" onClick={() => camera.current?.click()}>
            {t(`${g}take_a_photo`)}
          </button>
          <button type="button" onClick={() => gallery.current?.click()}>
            {t(`${g}choose_from_gallery`)}
          </button>
        </div>
        <input ref={gallery} type="file" accept={kPictures} hidden onChange={() => picked(gallery.current)} />
        <input ref={camera} type="file" accept={kPictures} capture="environment" hidden onChange={() => picked(camera.current)} />
        {chosen && (
          <ImageEditor
            source={chosen}
            onCancel={() => setChosen(null)}
            onApply={async (crop) => {
              const file = chosen;
              setChosen(null);
              void act("avatar", { name: file.name, type: file.type, data: await readBase64(file), crop: { ...crop } });
            }}
          />
        )}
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
