// Rows of enterprises: avatar, name and host; a click opens the row's menu.
import { Avatar, type Act } from "./parts";
import type { EnterpriseRow } from "./types";
import { Check } from "../components/icons";

export function EnterpriseRows({ rows, act }: { rows: EnterpriseRow[]; act: Act }) {
  return (
    <ul class="account-rows">
      {rows.map((row) => (
        <li key={row.key} data-enterprise={row.key} class={row.active ? "active" : undefined}>
          <button type="button" class="account-row-open" onClick={() => void act("menu", { id: row.key })}>
            <Avatar url={row.avatar} size={40} />
            <span>
              <strong>{row.name}</strong>
              <small>{row.host}</small>
              {row.description && <small>{row.description}</small>}
            </span>
            {row.active && <span class="badge"><Check /></span>}
          </button>
        </li>
      ))}
    </ul>
  );
}
