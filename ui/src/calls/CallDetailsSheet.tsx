// A call's details over the list: participants (each opens a profile), time, type and duration.
import { useEffect } from "preact/hooks";
import { t } from "../i18n";
import type { Act, CallDetails } from "./types";

export function CallDetailsSheet({ details, act }: { details: CallDetails; act: Act }) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") void act("details_close");
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [act]);
  return (
    <div class="alert-backdrop sheet-backdrop" onClick={() => void act("details_close")}>
      <div class="sheet call-details" role="dialog" aria-modal="true" onClick={(event) => event.stopPropagation()}>
        <dl>
          <dt>{t("calls.calls.participants")}</dt>
          <dd>
            <ul class="call-details-people">
              {details.participants.map((p, index) =>
                p.deleted ? (
                  <li key={index}>{t("calls.calls.deleted_account")}</li>
                ) : (
                  <li key={index}>
                    <button type="button" class="link" onClick={() => void act("open_profile", { username: p.username })}>
                      @{p.username}
                      {p.fullname && ` (${p.fullname})`}
                    </button>
                  </li>
                ),
              )}
            </ul>
          </dd>
          <dt>{t("calls.calls.call_time")}</dt>
          <dd class="call-details-time">{details.time}</dd>
          <dt>{t("calls.calls.type")}</dt>
          <dd class="call-details-type">{t(details.type_key)}</dd>
          <dt>{t("calls.calls.call_duration")}</dt>
          <dd class="call-details-duration">{details.duration}</dd>
        </dl>
        <button type="button" class="sheet-button" onClick={() => void act("details_close")}>
          {t("calls.calls.close")}
        </button>
      </div>
    </div>
  );
}
