// "Feedback": a text and an optional attached file. The core uploads the file, sends the text and says how
// it went.
import { useRef, useState } from "preact/hooks";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { type FeedbackState, stateAs } from "./featureTypes";
import { sendFile } from "./fileTransfer";
import "./features.css";

const group = "feedback.feedback.";
const explanation =
  "we_value_your_input_on_our_app_s_usability_and_are_always_looking_to_enhance_your_experience_please_share_any_feedback_you_have_on_the_current_functionality_and_user_interface_we_would_also_love_to_hear_if_there_are_any_other_features_that_could_improve_your_experience_your_insights_are_crucial_in_helping_us_make_continuous_improvements_note_that_bugs_are_reported_automatically";

export function Feedback({ state, act }: ScreenProps) {
  const s = stateAs<FeedbackState>(state);
  const [sending, setSending] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const attachment = s.attachment;
  const choose = async (files: FileList | null) => {
    const file = files?.[0];
    if (!file) return;
    setSending(true);
    try {
      await sendFile(file, act);
    } finally {
      setSending(false);
      if (input.current) input.current.value = "";
    }
  };
  const busy = s.busy === true || sending || attachment?.busy === true;
  return (
    <div class="feedback">
      <h1>{t(s.title ?? `${group}feedback`)}</h1>
      <p>{t(group + explanation)}</p>
      <textarea
        key={s.serial ?? 0}
        class="feedback-text"
        rows={8}
        defaultValue={s.text ?? ""}
        placeholder={t(`${group}leave_your_feedback_here`)}
        aria-label={t(`${group}leave_your_feedback_here`)}
        onInput={(event) => void act("text", { text: event.currentTarget.value })}
      />
      <div class="feedback-attachment">
        <label class="files-choose">
          {t(`${group}select_file`)}
          <input ref={input} type="file" disabled={busy} onChange={(event) => void choose(event.currentTarget.files)} />
        </label>
        {attachment && (
          <>
            <span class="file-name">{attachment.name}</span>
            {attachment.busy ? (
              <progress class="files-progress" />
            ) : (
              <button type="button" onClick={() => void act("attachment_reset")}>
                {t(`${group}reset`)}
              </button>
            )}
          </>
        )}
      </div>
      <button type="button" class="feedback-send" disabled={busy} onClick={() => void act("send")}>
        {t(`${group}send_feedback`)}
      </button>
    </div>
  );
}
