// One row of the conversation: a bubble (media, quote, text, previews, forward, reactions), an action line
// or a placeholder for a deleted message. The core decided everything; this only draws it.
import { RichText } from "../blogs/RichText";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { PollInMessage } from "./Polls";
import type { LinkPreview, MediaItem, MessageRow as Row, QuoteView } from "./types";
import { Clock, EllipsisVertical } from "../components/icons";
import { Avatar } from "../components/Avatar";
import { MediaIcon } from "../components/MediaIcon";

export function Media({ items }: { items: MediaItem[] }) {
  return (
    <div class="msg-media">
      {items.map((item) => {
        if (item.state === "progress") {
          return (
            <div class="msg-upload" key={item.id}>
              <progress max={1} value={item.value ?? 0} />
            </div>
          );
        }
        if (item.state === "others_uploading") {
          return <div class="msg-upload-other" key={item.id}>{t("chat.chat.user_is_uploading_file")}</div>;
        }
        switch (item.type) {
          case "image":
            return (
              <a key={item.id} href={item.url} target="_blank" rel="noopener noreferrer" aria-label={t("app.controls.open_picture")}>
                {/* Dragged out, the picture itself goes (the engine offers its bytes), not the link around it. */}
                <img class="msg-image" src={item.url} alt="" loading="lazy" draggable />
              </a>
            );
          case "video":
            return <video key={item.id} class="msg-video" src={item.url} poster={item.poster || undefined} controls preload="metadata" />;
          case "audio":
            return <audio key={item.id} src={item.url} controls preload="none" />;
          default:
            return (
              <a key={item.id} class="msg-file" href={item.url} download={item.name || true} title={t("chat.chat.download_file")}>
                {item.name ? (
                  <>
                    <MediaIcon type="file" /> {item.name}
                  </>
                ) : (
                  t("chat.chat.download_file")
                )}
              </a>
            );
        }
      })}
    </div>
  );
}

export function Quote({ quote }: { quote: QuoteView }) {
  const name = quote.name || quote.author;
  return (
    <blockquote class="msg-quote" data-quoted={quote.message_id || undefined}>
      <div class="msg-quote-author">
        {quote.avatar && <img src={quote.avatar} alt="" />}
        <span>{name}</span>
      </div>
      {quote.quote ? <Quote quote={quote.quote} /> : null}
      <div class="msg-text">
        <RichText nodes={quote.text} />
      </div>
    </blockquote>
  );
}

function Previews({ items }: { items: LinkPreview[] }) {
  if (items.length === 0) return null;
  return (
    <div class={items.length === 1 ? "msg-previews one" : "msg-previews"}>
      {items.map((p, index) => (
        <a key={index} class="msg-preview" href={p.url} target="_blank" rel="noopener noreferrer">
          {p.image && <img src={p.image} alt="" loading="lazy" />}
          <strong>{p.title}</strong>
          <span>{p.description}</span>
        </a>
      ))}
    </div>
  );
}

// A message that has not reached the server yet: a clock while it goes, a line while no server answers,
// "Not sent" with its two ways out once the server refused it.
function OutboxState({ row, act }: { row: Row; act: ScreenProps["act"] }) {
  const client_id = row.outbox_id ?? "";
  if (row.outbox === "sending") {
    return (
      <span class="msg-outbox" aria-label={t("chat.chat.waiting_for_connection")}>
        <Clock />
      </span>
    );
  }
  if (row.outbox === "waiting") {
    return <span class="msg-outbox waiting"><Clock /> {t("chat.chat.waiting_for_connection")}</span>;
  }
  return (
    <span class="msg-outbox failed">
      {t("chat.chat.not_sent")}
      <button type="button" onClick={() => void act("outbox_retry", { client_id })}>
        {t("chat.chat.retry")}
      </button>
      <button type="button" onClick={() => void act("outbox_delete", { client_id })}>
        {t("chat.chat.delete")}
      </button>
    </span>
  );
}

function Bubble({ row, act }: { row: Row; act: ScreenProps["act"] }) {
  const key = row.key;
  const own = row.own;
  const menu = (event: Event) => {
    event.preventDefault();
    if (row.menu === true) void act("message_menu", { message_id: key });
  };
  return (
    <div class={own ? "msg own" : "msg"} onContextMenu={menu}>
      <div class="msg-bubble">
        <Media items={row.media ?? []} />
        {!row.quote && <Previews items={row.previews ?? []} />}
        {row.quote ? <Quote quote={row.quote} /> : null}
        <div class="msg-text">
          <RichText nodes={row.text} />
        </div>
        {row.poll ? <PollInMessage poll={row.poll} messageId={key} act={act} /> : null}
        {row.forward ? (
          <div class="msg-forward">
            <span>{row.forward.chat_name ?? ""}</span> <RichText nodes={row.forward.text} />
          </div>
        ) : null}
      </div>
      <div class="msg-meta">
        {row.edited === true && <span class="msg-edited">{t("chat.chat.edited")}</span>}
        {(row.readers ?? []).map((r) => (
          <Avatar key={r.username} class="msg-reader" url={r.avatar} mark={r.mark} size={16} label={r.username} />
        ))}
        {row.readers_more === true && <span>...</span>}
        <span class="msg-time">{row.time ?? ""}</span>
        {row.outbox && <OutboxState row={row} act={act} />}
        {!own && (
          <button type="button" class="msg-author" onClick={() => void act("author", { username: row.author_username ?? "" })}>
            <Avatar url={row.author_avatar} mark={row.author_mark} size={16} />
            {row.author ?? ""}
          </button>
        )}
        {(row.reactions ?? []).map((r) => (
          <button
            type="button"
            key={r.emoji}
            class={r.mine ? "msg-reaction mine" : "msg-reaction"}
            onClick={() => r.mine && void act("reaction", { message_id: key })}
          >
            {r.emoji} {r.count}
          </button>
        ))}
        {row.menu === true && (
          <button type="button" class="msg-menu" aria-label={t("chat.chat.actions_for_the_message")} onClick={menu}>
            <EllipsisVertical />
          </button>
        )}
      </div>
    </div>
  );
}

export function MessageRow({ row, act }: { row: Row; act: ScreenProps["act"] }) {
  switch (row.kind) {
    case "action": {
      const a = row.action;
      if (!a) return <div class="msg empty" />;
      return (
        <div class="msg-action">
          {a.avatar && <img src={a.avatar} alt="" />}
          <span>
            <strong>{a.name}</strong> {t(a.text)} <time>{a.time}</time>
          </span>
        </div>
      );
    }
    case "deleted":
      return <div class="msg deleted">{t("chat.chat.deleted_message")}</div>;
    case "deleted_poll":
      return <div class="msg deleted">{t("chat.chat.deleted_poll")}</div>;
    case "bubble":
      return <Bubble row={row} act={act} />;
    default:
      return <div class="msg empty" />;
  }
}
