// "Stats": the total score counting up frame by frame (the core gave every frame), its progress bar and the
// score of each kind of action.
import { useEffect, useState } from "preact/hooks";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { type StatsState, stateAs } from "./featureTypes";
import { useRefreshKey } from "./FilePanels";
import "./features.css";

export function Stats({ state, act }: ScreenProps) {
  const s = stateAs<StatsState>(state);
  const frames = s.frames ?? [];
  const [index, setIndex] = useState(0);
  useRefreshKey(act);
  // One frame per display frame, from the first to the last.
  useEffect(() => {
    setIndex(0);
    if (frames.length <= 1) return;
    let handle = 0;
    let at = 0;
    const step = () => {
      at += 1;
      setIndex(at);
      if (at < frames.length - 1) handle = requestAnimationFrame(step);
    };
    handle = requestAnimationFrame(step);
    return () => cancelAnimationFrame(handle);
  }, [frames]);
  const frame = frames[Math.min(index, frames.length - 1)];
  const labels = s.labels;
  return (
    <div class="stats">
      <h1>{t(s.title ?? "stats.stats.stats")}</h1>
      <section class="stats-total">
        <h2>{labels ? t(labels.total_score) : ""}</h2>
        <strong class="stats-count">{frame ? frame.shown : ""}</strong>
        <div class="stats-bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={frame ? Math.round(frame.fill * 100) : 0}>
          <div class="stats-fill" style={{ width: `${frame ? frame.fill * 100 : 0}%` }} />
        </div>
        <span class="stats-percent">{frame ? frame.percent : ""}</span>
      </section>
      <table class="stats-table">
        <thead>
          <tr>
            <th>{labels ? t(labels.action) : ""}</th>
            <th>{labels ? t(labels.score) : ""}</th>
          </tr>
        </thead>
        <tbody>
          {(s.rows ?? []).map((row) => (
            <tr key={row.label}>
              <td>{t(row.label)}</td>
              <td>{row.score}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
