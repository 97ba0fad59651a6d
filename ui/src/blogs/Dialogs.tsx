// The shared dialogs of posts and comments (forward, reactions, tags, share), drawn from the state members
// the core publishes under "forward", "reactions", "tags" and "share". Any screen that carries them shows
// them with <Dialogs state act />.
import { t } from "../i18n";
import { Share } from "../messaging/Chats";
import { obj } from "../messaging/rows";
import type { ScreenProps } from "../shell/screen";
import { type ForwardState, type ForwardTarget, type ReactionsState, type TagsState, as } from "./types";
import { ArrowLeft, Bookmark, Lock } from "../components/icons";

function Modal({ title, onClose, children }: { title: string; onClose: () => void; children: preact.ComponentChildren }) {
  return (
    <div class="alert-backdrop sheet-backdrop" onClick={onClose}>
      <div class="sheet blog-dialog" role="dialog" aria-label={title} onClick={(e) => e.stopPropagation()}>
        <h2>{title}</h2>
        {children}
        <button type="button" class="sheet-button" onClick={onClose}>
          {t("components.forwardmodal.cancel")}
        </button>
      </div>
    </div>
  );
}

function Targets({ items, onPick, busy }: { items: ForwardTarget[]; onPick: (key: string) => void; busy: boolean }) {
  return (
    <ul class="forward-targets">
      {items.map((item) => (
        <li key={item.key}>
          <button type="button" disabled={busy} onClick={() => onPick(item.key)} data-target={item.key}>
            {item.avatar ? <img src={item.avatar} alt="" /> : <span class="forward-saved"><Bookmark /></span>}
            <span>{item.name_is_key ? t(item.name) : item.name}</span>
            {(item.secure || item.private) && <span aria-hidden="true"> <Lock /></span>}
          </button>
        </li>
      ))}
    </ul>
  );
}

export function ForwardDialog({ forward, act }: { forward: ForwardState; act: ScreenProps["act"] }) {
  const tabs: [ForwardState["tab"], string][] = [
    ["chat", "components.forwardmodal.chat"],
    ["blog", "components.forwardmodal.blog"],
    ["post", "components.forwardmodal.post"],
  ];
  return (
    <Modal title={t("components.forwardmodal.forward")} onClose={() => void act("forward_close")}>
      <nav class="blog-tabs" role="tablist">
        {tabs.map(([tab, label]) => (
          <button
            type="button"
            role="tab"
            key={tab}
            aria-selected={forward.tab === tab}
            class={forward.tab === tab ? "blog-tab selected" : "blog-tab"}
            onClick={() => void act("forward_tab", { tab })}
          >
            {t(label)}
          </button>
        ))}
      </nav>
      {forward.loading && <progress class="blog-progress" />}
      {forward.tab === "chat" && (
        <Targets items={forward.chats} busy={forward.busy} onPick={(id) => void act("forward_chat", { id })} />
      )}
      {forward.tab === "blog" && (
        <Targets items={forward.blogs} busy={forward.busy} onPick={(id) => void act("forward_blog", { id })} />
      )}
      {forward.tab === "post" && !forward.picked_blog && (
        <Targets items={forward.comment_blogs} busy={forward.busy} onPick={(id) => void act("forward_pick", { id })} />
      )}
      {forward.tab === "post" && forward.picked_blog && (
        <>
          <button type="button" class="link" onClick={() => void act("forward_back")}>
            <ArrowLeft /> {t("components.forwardmodal.back_to_blogs")}
          </button>
          <ul class="forward-targets">
            {forward.posts.map((post) => (
              <li key={post.key}>
                <button type="button" disabled={forward.busy} onClick={() => void act("forward_post", { id: post.key })}>
                  {post.encrypted ? t("chats.chats.encrypted_message") : post.text || "…"}
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
    </Modal>
  );
}

export function ReactionsDialog({ reactions, act }: { reactions: ReactionsState; act: ScreenProps["act"] }) {
  return (
    <Modal title={t("components.reaction.manage_reactions")} onClose={() => void act("reactions_close")}>
      {!reactions.catalogue && (
        <div class="reaction-entries">
          {reactions.entries.map((entry) => (
            <button
              type="button"
              key={entry.reaction_id}
              class={entry.mine ? "reaction-entry mine" : "reaction-entry"}
              aria-pressed={entry.mine}
              onClick={() => void act("reactions_tap", { reaction_id: entry.reaction_id })}
            >
              {entry.emoji} {entry.count}
            </button>
          ))}
          <button type="button" class="reaction-entry more" aria-label={t("app.controls.more")} onClick={() => void act("reactions_more")}>
            +
          </button>
        </div>
      )}
      {reactions.catalogue && (
        <div class="reaction-catalogue">
          {reactions.catalogue.map((entry) => (
            <button
              type="button"
              key={entry.reaction_id}
              class="reaction-pick"
              title={t(entry.label)}
              onClick={() => void act("reactions_pick", { reaction_id: entry.reaction_id })}
            >
              <span aria-hidden="true">{entry.emoji}</span> <small>{t(entry.label)}</small>
            </button>
          ))}
        </div>
      )}
    </Modal>
  );
}

export function TagsDialog({ tags, act }: { tags: TagsState; act: ScreenProps["act"] }) {
  const group = tags.group;
  return (
    <Modal title={t(`${group}manage_tags`)} onClose={() => void act("tags_close")}>
      <ul class="tag-list">
        {tags.tags.map((tag) => (
          <li key={tag}>
            <span class="tag">#{tag}</span>
            <button type="button" class="link" disabled={tags.busy} onClick={() => void act("tags_remove", { tag })}>
              {t(`${group}remove`)}
            </button>
          </li>
        ))}
      </ul>
      <form
        class="tag-form"
        onSubmit={(e) => {
          e.preventDefault();
          void act("tags_add");
        }}
      >
        <input
          value={tags.input}
          placeholder={t(`${group}what_tag_would_you_like_to_add`)}
          onInput={(e) => void act("tags_input", { text: (e.currentTarget as HTMLInputElement).value })}
        />
        <span class="tag-echo">{tags.echo}</span>
        <button type="submit" disabled={tags.busy || tags.input.trim() === ""}>
          {t(`${group}add`)}
        </button>
      </form>
    </Modal>
  );
}

// Every dialog the state holds.
export function Dialogs({ state, act }: { state: ScreenProps["state"]; act: ScreenProps["act"] }) {
  const forward = as<ForwardState>(state.forward);
  const reactions = as<ReactionsState>(state.reactions);
  const tags = as<TagsState>(state.tags);
  return (
    <>
      {forward && <ForwardDialog forward={forward} act={act} />}
      {reactions && <ReactionsDialog reactions={reactions} act={act} />}
      {tags && <TagsDialog tags={tags} act={act} />}
      {state.share ? <Share share={obj(state.share)} act={act} /> : null}
    </>
  );
}
