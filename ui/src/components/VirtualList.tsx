// A long list of rows of one height: only the rows in view (and a few around them) are in the page, so
// ten thousand contacts scroll as smoothly as ten. The list fills its container and scrolls itself.
import "./VirtualList.css";
import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef, useState } from "preact/hooks";

const kOverscan = 8;

export function VirtualList<T>({
  items,
  rowHeight,
  render,
  itemKey,
  class: className,
  label,
}: {
  items: T[];
  rowHeight: number;
  render: (item: T, index: number) => ComponentChildren;
  itemKey: (item: T) => string;
  class?: string;
  label?: string;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 800 });
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setView({ top: el.scrollTop, height: el.clientHeight || 800 });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const first = Math.max(0, Math.floor(view.top / rowHeight) - kOverscan);
  const last = Math.min(items.length, Math.ceil((view.top + view.height) / rowHeight) + kOverscan);
  return (
    <div
      class={className ? `virtual-list ${className}` : "virtual-list"}
      ref={scroller}
      onScroll={(event) => setView({ top: event.currentTarget.scrollTop, height: event.currentTarget.clientHeight })}
    >
      <ul style={{ height: `${items.length * rowHeight}px` }} aria-label={label} role="list">
        {items.slice(first, last).map((item, offset) => (
          <li
            key={itemKey(item)}
            class="virtual-row"
            style={{ top: `${(first + offset) * rowHeight}px`, height: `${rowHeight}px` }}
          >
            {render(item, first + offset)}
          </li>
        ))}
      </ul>
    </div>
  );
}
