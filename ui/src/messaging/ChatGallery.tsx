// "ChatGallery": the chat's photos, videos, audios and files by day.
import { useMemo } from "preact/hooks";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { AdminHeader } from "./ChatDetails";
import { type ChatGalleryState, type GalleryGroup, listOf, stateOf } from "./types";
import "./ChatAdmin.css";

export function ChatGallery({ state, lists, act }: ScreenProps) {
  const s = stateOf<ChatGalleryState>({ state });
  const groups = useMemo(() => listOf<GalleryGroup>(lists, "groups"), [lists.groups]);
  const tab = s.tab ?? "image";
  return (
    <div class="chat-admin chat-gallery">
      <AdminHeader title="chatgallery.chatgallery.chat_gallery" act={act} />
      <nav class="admin-tabs" role="tablist">
        {(s.tabs ?? []).map((tb) => (
          <button type="button" role="tab" key={tb.name} aria-selected={tab === tb.name} class={tab === tb.name ? "admin-tab selected" : "admin-tab"} onClick={() => void act("tab", { name: tb.name })}>
            {t(tb.label)}
          </button>
        ))}
      </nav>
      {s.loaded !== true && <progress class="admin-progress" />}
      {groups.map((group) => (
        <section key={group.key} class="gallery-day">
          <h3>{group.day}</h3>
          <div class={`gallery-items gallery-${tab}`}>
            {group.items.map((item, index) => {
              switch (tab) {
                case "image":
                  return (
                    <a key={index} href={item.url} target="_blank" rel="noopener noreferrer">
                      <img src={item.url} alt="" loading="lazy" />
                    </a>
                  );
                case "video":
                  return <video key={index} src={item.url} poster={item.poster || undefined} controls preload="none" />;
                case "audio":
                  return <audio key={index} src={item.url} controls preload="none" />;
                default:
                  return (
                    <a key={index} class="gallery-file" href={item.url} download>
                      {item.name}
                    </a>
                  );
              }
            })}
          </div>
        </section>
      ))}
    </div>
  );
}
