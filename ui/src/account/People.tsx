// Rows of people (participants, join requests): avatar, names, username, an administrator mark.
import { Avatar, type Act } from "./parts";
import type { PersonRow } from "./types";
import { Star } from "../components/icons";

function Person({ row }: { row: PersonRow }) {
  return (
    <>
      <Avatar url={row.avatar} size={40} />
      <span>
        <strong>{row.name || row.username}</strong>
        <small>{row.username}</small>
      </span>
      {row.admin && <span class="badge"><Star /></span>}
    </>
  );
}

// Without `act` the rows only show who is there.
export function People({ rows, act, by }: { rows: PersonRow[]; act?: Act; by: "username" | "id" }) {
  return (
    <ul class="account-rows">
      {rows.map((row) => (
        <li key={row.key} data-person={row.key}>
          {act ? (
            <button type="button" class="account-row-open" onClick={() => void act("menu", by === "id" ? { id: row.key } : { username: row.key })}>
              <Person row={row} />
            </button>
          ) : (
            <div class="account-row-open">
              <Person row={row} />
            </div>
          )}
        </li>
      ))}
    </ul>
  );
}
