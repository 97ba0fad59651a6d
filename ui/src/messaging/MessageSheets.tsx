// Sheets of one message: its edit history and its tags.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import type { HistoryState, TagsState } from "./types";
import { X } from "../components/icons";

type Act = ScreenProps["act"];

export function HistorySheet({ history, act }: { history: HistoryState; act: Act }) {
  return (
    <div class="alert-backdrop sheet-backdrop" onClick={() => void act("history_close")}>
      <div class="sheet message-history" role="dialog" aria-label={t("chat.chat.view_message_history")} onClick={(e) => e.stopPropagation()}>
        <h2>{t("chat.chat.view_message_history")}</h2>
        {history.entries.map((entry, index) => (
          <section key={index} class="history-entry">
            <time>{entry.time}</time>
            {entry.media.map((m, i) =>
              m.uploading ? (
                <progress key={i} />
              ) : m.type === "image" ? (
                <img key={i} src={m.url} alt="" loading="lazy" />
              ) : m.type === "video" ? (
                <video key={i} src={m.url} controls preload="none" />
              ) : m.type === "audio" ? (
                <audio key={i} src={m.url} controls preload="none" />
              ) : (
                <a key={i} href={m.url} download>
                  {t("chat.chat.download_file")}
                </a>
              ),
            )}
            {entry.quote ? (
              <blockquote class="msg-quote">
                <span>{entry.quote.author}</span>
                <div>{entry.quote.text}</div>
              </blockquote>
            ) : (
              <p class="history-text">{entry.text}</p>
            )}
          </section>
        ))}
        <button type="button" class="sheet-button" onClick={() => void act("history_close")}>
          {t("chat.chat.cancel")}
        </button>
      </div>
    </div>
  );
}

export function TagsSheet({ tags, act }: { tags: TagsState; act: Act }) {
  return (
    <div class="alert-backdrop sheet-backdrop" onClick={() => void act("tags_close")}>
      <div class="sheet message-tags" role="dialog" aria-label={t("chat.chat.manage_tags")} onClick={(e) => e.stopPropagation()}>
        <h2>{t("chat.chat.manage_tags")}</h2>
        <ul class="tags-list">
          {tags.tags.map((tag) => (
            <li key={tag}>
              #{tag}
              <button type="button" aria-label={t("chat.chat.remove")} onClick={() => void act("tags_remove", { tag })}>
                <X />
              </button>
            </li>
          ))}
        </ul>
        <label>
          {t("chat.chat.what_tag_would_you_like_to_add")}
          <span class="poll-form-add">
            <input
              class="tags-field"
              value={tags.field}
              placeholder="#..."
              onInput={(e) => void act("tags_input", { text: e.currentTarget.value })}
              onKeyDown={(e) => e.key === "Enter" && tags.can_add && void act("tags_add")}
            />
            <small>{tags.count}</small>
            {tags.can_add && (
              <button type="button" class="tags-add" onClick={() => void act("tags_add")}>
                {t("chat.chat.add")}
              </button>
            )}
          </span>
        </label>
        <button type="button" class="sheet-button" onClick={() => void act("tags_close")}>
          {t("chat.chat.cancel")}
        </button>
      </div>
    </div>
  );
}
