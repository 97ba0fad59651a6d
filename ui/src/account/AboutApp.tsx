// "AboutApp": what the app is, who makes it, its version and where else it runs.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { type AboutState, stateAs } from "./featureTypes";
import "./features.css";

export function AboutApp({ state, act }: ScreenProps) {
  const s = stateAs<AboutState>(state);
  return (
    <div class="about">
      <h1>{t(s.title ?? "aboutapp.about.about")}</h1>
      {s.new_version && s.new_version_label && <p class="about-new-version">{t(s.new_version_label)}</p>}
      {(s.sections ?? []).map((section) => (
        <section key={section.title} class="about-section">
          <h2>{t(section.title)}</h2>
          {section.text && <p>{t(section.text)}</p>}
          <ul>
            {section.items.map((item) => (
              <li key={item.label}>
                {item.name ? (
                  <button type="button" class="about-link" onClick={() => void act("open", { name: item.name })}>
                    {t(item.label)}
                    {item.value ? `: ${item.value}` : ""}
                  </button>
                ) : (
                  <span>
                    {t(item.label)} {item.value}
                  </span>
                )}
              </li>
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}
