// Rows of specialists: photo and names; a click opens the row's menu.
import type { ComponentChildren } from "preact";
import { Avatar, type Act } from "./parts";
import type { SpecialistRow } from "./types";

export function SpecialistRows({ rows, act, extra }: { rows: SpecialistRow[]; act: Act; extra?: (row: SpecialistRow) => ComponentChildren }) {
  return (
    <ul class="account-rows">
      {rows.map((row) => (
        <li key={row.key} data-username={row.username}>
          <button type="button" class="account-row-open" onClick={() => void act("menu", { username: row.username })}>
            <Avatar url={row.photo} size={40} />
            <span>
              <strong>{row.name || `@${row.username}`}</strong>
              {row.location && <small>{row.location}</small>}
            </span>
          </button>
          {extra?.(row)}
        </li>
      ))}
    </ul>
  );
}
