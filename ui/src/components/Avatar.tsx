// A person's or chat's picture, or, when there is none or it fails to load, the initials the core
// published for it on their own colour. Never a broken image. The initials are drawn by the style sheet
// (from data-initials), so they never become part of a control's text: the name beside them says who it is.
import { useState } from "preact/hooks";
import "./Avatar.css";

// Published by the core beside an avatar's address.
export interface AvatarMark {
  initials: string;
  color: number;
}

export function Avatar({
  url,
  mark,
  size = 40,
  label = "",
  class: extra = "",
}: {
  url?: string | null;
  mark?: AvatarMark | null;
  size?: number;
  // The accessible name when the picture says something the text beside it does not (a reader's name).
  label?: string;
  class?: string;
}) {
  const [failed, setFailed] = useState("");
  const style = { width: `${size}px`, height: `${size}px` };
  if (url && failed !== url) {
    return (
      <img class={`avatar ${extra}`} src={url} alt={label} style={style} loading="lazy" onError={() => setFailed(url)} />
    );
  }
  const color = Math.abs(Math.trunc(mark?.color ?? 0)) % 8;
  return (
    <span
      class={`avatar avatar-initials avatar-c${color} ${extra}`}
      style={{ ...style, fontSize: `${Math.round(size * 0.4)}px` }}
      role={label ? "img" : undefined}
      aria-label={label || undefined}
      aria-hidden={label ? undefined : "true"}
      data-initials={mark?.initials ?? ""}
    />
  );
}
