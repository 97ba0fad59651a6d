// Polls: a poll inside its message (choose and vote, or the bars once voted), the create dialog, the results
// sheet and the options editor. Every rule (what may be voted, when "Done" is enabled) comes from the core.
import { useState } from "preact/hooks";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import type { PollEditState, PollFormState, PollOptionView, PollResultState, PollView } from "./types";
import { Check } from "../components/icons";

type Act = ScreenProps["act"];

function Bar({ option }: { option: PollOptionView }) {
  return (
    <div class="poll-bar">
      <span class="poll-option-name">{option.name}</span>
      <progress max={100} value={option.percentage} aria-label={option.name} />
      <span class="poll-count">{option.count}</span>
    </div>
  );
}

export function PollInMessage({ poll, messageId, act }: { poll: PollView; messageId: string; act: Act }) {
  return (
    <div class="poll">
      {poll.anonymous && <div class="poll-anonymous">{t("chat.chat.anonymous_poll")}</div>}
      <strong class="poll-question">{poll.question}</strong>
      {poll.description && <p class="poll-description">{poll.description}</p>}
      {poll.voted ? (
        poll.options.map((o) => <Bar key={o.id} option={o} />)
      ) : (
        <>
          {poll.options.map((o) => (
            <label key={o.id} class="poll-choice">
              <input
                type={poll.multiple ? "checkbox" : "radio"}
                name={`poll-${messageId}`}
                checked={o.selected === true}
                onClick={(event) => {
                  // A single choice can be cleared by choosing it again: the core decides.
                  event.preventDefault();
                  void act("poll_select", { message_id: messageId, option_id: o.id });
                }}
              />
              {o.name}
            </label>
          ))}
          <button
            type="button"
            class="poll-vote"
            disabled={!poll.can_vote}
            aria-busy={poll.busy}
            onClick={() => void act("poll_vote", { message_id: messageId })}
          >
            {poll.busy ? "…" : t("chat.chat.vote")}
          </button>
        </>
      )}
    </div>
  );
}

export function PollFormDialog({ form, act }: { form: PollFormState; act: Act }) {
  const [option, setOption] = useState("");
  const add = () => {
    void act("poll_option_add", { text: option });
    setOption("");
  };
  return (
    <div class="alert-backdrop sheet-backdrop" onClick={() => void act("poll_close")}>
      <div class="sheet poll-form" role="dialog" aria-label={t("chat.chat.create_a_poll")} onClick={(e) => e.stopPropagation()}>
        <h2>{t("chat.chat.create_a_poll")}</h2>
        <label>
          {t("chat.chat.main_question")}
          <input
            class="poll-form-question"
            value={form.question}
            onInput={(e) => void act("poll_form", { question: e.currentTarget.value })}
          />
        </label>
        <label>
          {t("chat.chat.description_if_needed")}
          <input
            class="poll-form-description"
            value={form.description}
            onInput={(e) => void act("poll_form", { description: e.currentTarget.value })}
          />
        </label>
        <label>
          {t("chat.chat.add_answer_options")}
          <span class="poll-form-add">
            <input
              class="poll-form-option"
              value={option}
              onInput={(e) => setOption(e.currentTarget.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  add();
                }
              }}
            />
            <button type="button" onClick={add}>
              {t("chat.chat.add")}
            </button>
          </span>
        </label>
        <ul class="poll-form-options">
          {form.options.map((o, index) => (
            <li key={index}>
              {o}
              <button type="button" onClick={() => void act("poll_option_remove", { index })}>
                {t("chat.chat.remove")}
              </button>
            </li>
          ))}
        </ul>
        <label class="poll-form-check">
          <input type="checkbox" checked={form.anonymous} onChange={(e) => void act("poll_form", { anonymous: e.currentTarget.checked })} />
          {t("chat.chat.make_it_anonymous")}
        </label>
        <label class="poll-form-check">
          <input type="checkbox" checked={form.multiple} onChange={(e) => void act("poll_form", { multiple: e.currentTarget.checked })} />
          {t("chat.chat.multiple_answers")}
        </label>
        <button type="button" class="sheet-button poll-form-done" disabled={!form.done_enabled} onClick={() => void act("poll_done")}>
          {t("chat.chat.done")}
        </button>
        <button type="button" class="sheet-button" onClick={() => void act("poll_close")}>
          {t("chat.chat.cancel")}
        </button>
      </div>
    </div>
  );
}

export function PollResultSheet({ result, act, close = "poll_result_close" }: { result: PollResultState; act: Act; close?: string }) {
  return (
    <div class="alert-backdrop sheet-backdrop" onClick={() => void act(close)}>
      <div class="sheet poll-result" role="dialog" aria-label={t("chatpolls.chatpolls.view_poll_results")} onClick={(e) => e.stopPropagation()}>
        {result.anonymous && <div class="poll-anonymous"><Check /> {t("chat.chat.make_it_anonymous")}</div>}
        <h3>{t("chat.chat.main_question")}</h3>
        <p class="poll-question">{result.question}</p>
        {result.description && (
          <>
            <h3>{t("chatpolls.chatpolls.description")}</h3>
            <p>{result.description}</p>
          </>
        )}
        <h3>{t("chatpolls.chatpolls.answer_options")}</h3>
        {result.options.map((o) => (
          <div key={o.id} class="poll-result-option">
            <Bar option={o} />
            {o.users && o.users.length > 0 && (
              <div class="poll-voters">
                <small>{t("chatpolls.chatpolls.users_who_selected_this_option")}</small>
                {o.users.map((u) => (
                  <button type="button" key={u.username} class="poll-voter" onClick={() => void act("poll_voter", { username: u.username })}>
                    <img src={u.avatar} alt={u.username} title={u.username} />
                  </button>
                ))}
              </div>
            )}
          </div>
        ))}
        <button type="button" class="sheet-button" onClick={() => void act(close)}>
          {t("chatpolls.chatpolls.cancel")}
        </button>
      </div>
    </div>
  );
}

export function PollEditSheet({ edit, act, prefix = "poll_edit" }: { edit: PollEditState; act: Act; prefix?: string }) {
  const [option, setOption] = useState("");
  const add = () => {
    void act(`${prefix}_add`, { text: option });
    setOption("");
  };
  return (
    <div class="alert-backdrop sheet-backdrop" onClick={() => void act(`${prefix}_close`)}>
      <div class="sheet poll-edit" role="dialog" aria-label={t("chatpolls.chatpolls.edit_poll_options")} onClick={(e) => e.stopPropagation()}>
        <h2>{t("chatpolls.chatpolls.edit_poll_options")}</h2>
        <ul class="poll-form-options">
          {edit.options.map((o) => (
            <li key={o.id}>
              {o.name}
              <button type="button" onClick={() => void act(`${prefix}_remove`, { option_id: o.id })}>
                {t("chat.chat.remove")}
              </button>
            </li>
          ))}
        </ul>
        <label>
          {t("chatpolls.chatpolls.what_option_would_you_like_to_add")}
          <span class="poll-form-add">
            <input value={option} onInput={(e) => setOption(e.currentTarget.value)} />
            <button type="button" onClick={add}>
              {t("chat.chat.add")}
            </button>
          </span>
        </label>
        <button type="button" class="sheet-button" onClick={() => void act(`${prefix}_close`)}>
          {t("chatpolls.chatpolls.cancel")}
        </button>
      </div>
    </div>
  );
}
