// One call of the history or the search: who took part, the call's type, its time and duration. The row
// opens the call's menu.
import { t } from "../i18n";
import type { Act, CallParticipant, CallRow as Row, CallTypeName } from "./types";
import { ArrowDownLeft, ArrowUpRight, Circle } from "../components/icons";

const glyphs: Record<CallTypeName, typeof Circle> = {
  active: Circle,
  incoming: ArrowDownLeft,
  missed: ArrowDownLeft,
  outgoing: ArrowUpRight,
  dropped: ArrowUpRight,
};

function TypeIcon({ type }: { type: CallTypeName }) {
  const Icon = glyphs[type];
  return <Icon />;
}

export function participantText(participants: CallParticipant[]): string {
  return participants
    .map((p) => (p.deleted ? t("calls.calls.deleted_account") : p.fullname ? `@${p.username} (${p.fullname})` : `@${p.username}`))
    .join(", ");
}

export function CallRowView({ row, act }: { row: Row; act: Act }) {
  const open = () => void act("open", { call_id: row.call_id });
  return (
    <li class={`call-row call-${row.type}`} data-call={row.call_id}>
      <button type="button" class="call-open" onClick={open}>
        <span class="call-avatars" aria-hidden="true">
          {row.avatars.slice(0, 4).map((src, index) => (
            <img key={index} src={src} alt="" loading="lazy" />
          ))}
        </span>
        <span class="call-text">
          <span class="call-people">{participantText(row.participants)}</span>
          <span class="call-meta">
            <span class="call-type" data-type={row.type}>
              <TypeIcon type={row.type} /> 
              {t(row.type_key)}
            </span>{" "}
            <span class="call-time">
              {t("components.date_formatter.at")} {row.time}
            </span>
            {row.duration !== "" && <span class="call-duration"> ({row.duration})</span>}
          </span>
        </span>
      </button>
    </li>
  );
}
