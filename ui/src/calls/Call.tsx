// "Call": the incoming panel, or the meeting (in its frame, or the note that it is open in the browser), and
// the participant picker. The core decides the phase, the title and what the picker offers.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { ContactPicker } from "./ContactPicker";
import { MeetingFrame } from "./MeetingFrame";
import { type CallState, type PanelEntry, stateOf } from "./types";
import "./Calls.css";
import { ArrowDownLeft, ArrowLeft, ArrowLeftRight, ArrowUpRight, EllipsisVertical } from "../components/icons";

const arrows = { incoming: ArrowDownLeft, outgoing: ArrowUpRight, meeting: ArrowLeftRight } as const;

function Arrow({ direction }: { direction: keyof typeof arrows }) {
  const Icon = arrows[direction];
  return <Icon />;
}

function Caller({ entry }: { entry: PanelEntry }) {
  const name = [entry.first_name, entry.last_name].filter((part) => part !== "").join(" ");
  return (
    <li class="call-caller">
      <img src={entry.avatar} alt="" />
      <span class="call-caller-username">@{entry.username}</span>
      {name !== "" && <span class="call-caller-name">{name}</span>}
    </li>
  );
}

export function Call({ state, act }: ScreenProps) {
  const s = stateOf<CallState>(state);
  const direction = s.direction ?? "";
  const meeting = s.meeting ?? null;
  return (
    <div class="call" data-phase={s.phase ?? "opening"}>
      <header class="call-header">
        <button type="button" class="call-back" aria-label={t("app.controls.back")} onClick={() => void act("back")}>
          <ArrowLeft />
        </button>
        <h1 class="call-title">
          {direction !== "" && <Arrow direction={direction} />}
          {s.title ?? ""}
        </h1>
        <button type="button" class="call-menu" aria-label={t("app.controls.menu")} onClick={() => void act("screen_menu")}>
          <EllipsisVertical />
        </button>
      </header>
      {s.phase === "incoming" && (
        <section class="call-incoming">
          <ul class="call-callers">
            {(s.panel ?? []).map((entry) => (
              <Caller key={entry.username} entry={entry} />
            ))}
          </ul>
          <div class="call-answer">
            <button type="button" class="call-decline" onClick={() => void act("decline")}>
              {t("call.call.decline")}
            </button>
            <button type="button" class="call-accept" onClick={() => void act("accept")}>
              {t("call.call.accept")}
            </button>
          </div>
        </section>
      )}
      {meeting?.mode === "frame" && (
        <MeetingFrame url={meeting.url} origin={meeting.origin} title={s.title ?? ""} act={act} />
      )}
      {meeting?.mode === "outside" && (
        <section class="call-outside">
          <p>{t(meeting.opened ? "call.call.the_meeting_is_open_in_your_browser" : "call.call.open_the_meeting_in_your_browser")}</p>
          <div class="call-answer">
            <button type="button" class="call-open-outside" onClick={() => void act("open_outside")}>
              {t("call.call.open_the_meeting_in_your_browser")}
            </button>
            <button type="button" class="call-decline call-hang-up" onClick={() => void act("hang_up")}>
              {t("call.call.hang_up")}
            </button>
          </div>
        </section>
      )}
      {s.picker && <ContactPicker picker={s.picker} act={act} />}
    </div>
  );
}
