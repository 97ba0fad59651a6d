// One view for every page of the onboarding tour: the core says which picture, texts and buttons it has.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import "./auth.css";

function str(value: unknown): string {
  return typeof value === "string" ? value : "";
}

export function Onboarding({ state, act }: ScreenProps) {
  const picture = str(state.picture);
  const presentation = str(state.presentation);
  const busy = state.busy === true;
  return (
    <div class="auth onboarding">
      {picture !== "" &&
        (state.video === true ? (
          // Short looping clips: silent, inline and without controls, like a moving picture.
          <video class="onboarding-picture" src={picture} autoplay loop muted playsInline aria-hidden="true" />
        ) : (
          <img class="onboarding-picture" src={picture} alt="" />
        ))}
      <h1>{t(str(state.title))}</h1>
      <h2>{t(str(state.subtitle))}</h2>
      {str(state.paragraph) !== "" && <p class="onboarding-paragraph">{t(str(state.paragraph))}</p>}
      <div class="onboarding-buttons">
        {str(state.play_video) !== "" && (
          <button type="button" class="auth-secondary" onClick={() => void act("play_video")}>
            {t(str(state.play_video))}
          </button>
        )}
        <button
          type="button"
          class="auth-primary"
          disabled={busy}
          onClick={() => void act(str(state.action))}
        >
          {t(str(state.next))}
        </button>
        {str(state.skip) !== "" && (
          <button type="button" class="auth-link-button" onClick={() => void act("skip")}>
            {t(str(state.skip))}
          </button>
        )}
      </div>
      {presentation !== "" && (
        <div class="alert-backdrop" onClick={() => void act("close_video")}>
          <div class="alert onboarding-presentation" role="dialog" aria-modal="true" onClick={(e) => e.stopPropagation()}>
            <video src={presentation} controls autoplay playsInline />
            <div class="alert-buttons">
              <button type="button" onClick={() => void act("close_video")}>
                {t(str(state.close_video))}
              </button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
