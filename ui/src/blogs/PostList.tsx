// A list of posts drawn virtually: only the rows near the viewport exist. On every scroll it reports the
// visible range (the first and last rows meeting the viewport widened by 200 pixels each way) so that the core
// can decide which posts were seen and which video may play; the core answers with the autoplay key.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import type { ComponentChildren } from "preact";
import type { ScreenProps } from "../shell/screen";
import { PostRow } from "./PostRow";
import type { PostRow as Row } from "./types";

const kEstimate = 420; // px: a post's height until it has been measured
const kOverscan = 900; // px rendered above and below the viewport
const kVisibleMargin = 200; // px: the visible range's widening

export function PostList({
  rows,
  state,
  act,
  empty,
  render,
}: {
  rows: Row[];
  state: ScreenProps["state"];
  act: ScreenProps["act"];
  empty?: ComponentChildren;
  render?: (row: Row) => ComponentChildren;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const heights = useRef(new Map<string, number>());
  const [view, setView] = useState({ top: 0, height: 800 });
  const [measured, remeasured] = useState(0);
  const reported = useRef("");

  const { offsets, total } = useMemo(() => {
    const offsets = new Float64Array(rows.length + 1);
    let total = 0;
    rows.forEach((row, i) => {
      offsets[i] = total;
      total += heights.current.get(row.key) ?? kEstimate;
    });
    offsets[rows.length] = total;
    return { offsets, total };
  }, [rows, measured]);
  const rowAt = (y: number) => {
    let lo = 0;
    let hi = rows.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (offsets[mid + 1] <= y) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  const first = rowAt(view.top - kOverscan);
  const last = Math.min(rows.length, rowAt(view.top + view.height + kOverscan) + 1);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    let changed = false;
    for (const child of Array.from(el.querySelectorAll<HTMLElement>("[data-row]"))) {
      const key = child.dataset.row ?? "";
      const h = child.offsetHeight;
      if (h && heights.current.get(key) !== h) {
        heights.current.set(key, h);
        changed = true;
      }
    }
    if (changed) remeasured((n) => n + 1);
  });

  const report = () => {
    const el = scroller.current;
    if (!el || rows.length === 0) return;
    setView({ top: el.scrollTop, height: el.clientHeight });
    const from = rowAt(Math.max(0, el.scrollTop - kVisibleMargin));
    const to = Math.min(rows.length - 1, rowAt(el.scrollTop + el.clientHeight + kVisibleMargin));
    const signature = `${from}|${to}|${rows.length}`;
    if (signature === reported.current) return;
    reported.current = signature;
    void act("visible", { first: from, last: to, final: rows.length - 1 });
  };
  // The first report comes without a scroll: a list that is only looked at counts too.
  useEffect(() => {
    reported.current = "";
    report();
  }, [rows.length, measured > 0]);

  const scroll = state.scroll as { seq?: number; to?: string } | null;
  useEffect(() => {
    if (!scroll || scroll.to !== "top") return;
    scroller.current?.scrollTo({ top: 0 });
  }, [scroll?.seq ?? 0]);

  const autoplay = typeof state.autoplay === "string" ? state.autoplay : "";
  const muted = state.muted_global !== false;
  if (rows.length === 0) return <div class="post-list-empty">{empty}</div>;
  return (
    <div class="post-list" ref={scroller} onScroll={report}>
      <div style={{ height: `${total}px`, position: "relative" }}>
        {rows.slice(first, last).map((row, i) => (
          <div key={row.key} data-row={row.key} class="post-list-row" style={{ top: `${offsets[first + i]}px` }}>
            {render ? (
              render(row)
            ) : (
              <PostRow row={row} act={act} autoplay={autoplay === row.key} muted={!(autoplay === row.key && !muted)} />
            )}
          </div>
        ))}
      </div>
    </div>
  );
}
