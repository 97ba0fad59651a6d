// "ChatPolls": the user's polls of a chat, each with its menu (edit options, results, delete).
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { PollEditSheet, PollResultSheet } from "./Polls";
import { type ChatPollRow, type ChatPollsState, listOf, stateOf } from "./types";
import "./Chat.css";
import { EllipsisVertical, RefreshCw } from "../components/icons";

export function ChatPolls({ state, lists, act }: ScreenProps) {
  const s = stateOf<ChatPollsState>({ state });
  const polls = listOf<ChatPollRow>(lists, "polls");
  return (
    <div class="chat-polls">
      <header class="conversation-header">
        <h1>{t(s.title ?? "chatpolls.chatpolls.polls_management")}</h1>
        <button type="button" onClick={() => void act("refresh")} aria-label={t("app.controls.refresh")}>
          <RefreshCw />
        </button>
      </header>
      {s.loaded !== true && <progress class="conversation-progress" />}
      <ul class="chat-polls-list">
        {polls.map((p) => (
          <li key={p.key} class="chat-poll-row">
            <div>
              <strong class="poll-question">{p.question}</strong>
              {p.description && <p class="poll-description">{p.description}</p>}
              <small>{p.created}</small>
            </div>
            <button type="button" aria-label={t("chatpolls.chatpolls.actions_for_the_chat_poll")} onClick={() => void act("menu", { poll_id: p.key })}>
              <EllipsisVertical />
            </button>
          </li>
        ))}
      </ul>
      {s.poll_result ? <PollResultSheet result={s.poll_result} act={act} /> : null}
      {s.poll_edit ? <PollEditSheet edit={s.poll_edit} act={act} /> : null}
    </div>
  );
}
