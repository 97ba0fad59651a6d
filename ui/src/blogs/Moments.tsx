// "Moments": one full-screen slide per moment, scrolled one at a time. The view reports which slide is shown
// and forwards the mute, like and menu buttons; the core decides which moment has sound.
import { useEffect, useMemo, useRef } from "preact/hooks";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Banner } from "./Blogs";
import { RichText } from "./RichText";
import { type MomentRow, type Tab, listOf } from "./types";
import "./blogs.css";
import { EllipsisVertical, Heart, RefreshCw, Volume2, VolumeX } from "../components/icons";

function Slide({ row, index, current, act }: { row: MomentRow; index: number; current: boolean; act: ScreenProps["act"] }) {
  const video = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const el = video.current;
    if (!el) return;
    el.muted = row.muted;
    if (current) void el.play().catch(() => undefined);
    else el.pause();
  }, [current, row.muted, row.video]);
  return (
    <section class="moment-slide" data-index={index} data-moment={row.key}>
      {row.video && (
        <video ref={video} class="moment-video" loop playsInline preload="metadata" poster={row.poster || undefined} muted={row.muted}>
          <source src={row.video} type={row.video_type} />
        </video>
      )}
      <div class="moment-overlay">
        <button type="button" class="link moment-blog" onClick={() => void act("open_link", { path: row.blog_link })}>
          <img src={row.blog_avatar} alt="" loading="lazy" /> {row.blog_name}
        </button>
        <button type="button" class="link" onClick={() => void act("open_link", { path: row.author_link })}>
          @{row.author}
        </button>
        <span class="moment-date">{row.date}</span>
        <p class="moment-caption">
          <RichText nodes={row.text} />
        </p>
      </div>
      <div class="moment-actions">
        <button type="button" class="moment-mute" aria-label={t("app.controls.sound")} aria-pressed={!row.muted} onClick={() => void act("mute", { index })}>
          {row.muted ? <VolumeX /> : <Volume2 />}
        </button>
        <button type="button" class={row.liked ? "moment-like liked" : "moment-like"} aria-pressed={row.liked} onClick={() => void act("like", { key: row.key })}>
          <Heart fill={row.liked ? "currentColor" : "none"} /> {row.likes}
        </button>
        <button type="button" class="moment-menu" aria-label={t("moments.moments.actions_for_the_moment")} onClick={() => void act("menu", { key: row.key })}>
          <EllipsisVertical />
        </button>
      </div>
    </section>
  );
}

export function Moments({ state, lists, act }: ScreenProps) {
  const rows = useMemo(() => listOf<MomentRow>(lists, "moments"), [lists.moments]);
  const tabs = (Array.isArray(state.tabs) ? state.tabs : []) as unknown as Tab[];
  const current = typeof state.current === "number" ? state.current : 0;
  const scroller = useRef<HTMLDivElement>(null);
  const reported = useRef(current);
  const onScroll = () => {
    const el = scroller.current;
    if (!el || el.clientHeight === 0) return;
    const index = Math.round(el.scrollTop / el.clientHeight);
    if (index !== reported.current && index >= 0 && index < rows.length) {
      reported.current = index;
      void act("slide", { index });
    }
  };
  return (
    <div class="moments">
      <header class="blog-header-bar">
        <nav class="blog-tabs" role="tablist">
          {tabs.map((tab) => (
            <button
              type="button"
              role="tab"
              key={tab.name}
              aria-selected={tab.name === "moments"}
              class={tab.name === "moments" ? "blog-tab selected" : "blog-tab"}
              onClick={() => void act("tab", { name: tab.name })}
            >
              {t(tab.label)}
              {tab.count !== 0 && ` (${tab.count})`}
            </button>
          ))}
        </nav>
        <button type="button" onClick={() => void act("refresh")} aria-label={t("moments.moments.update_moments_list")}>
          <RefreshCw />
        </button>
        <button type="button" class="blog-screen-menu" onClick={() => void act("screen_menu")} aria-label={t("moments.moments.actions_in_moments")}>
          <EllipsisVertical />
        </button>
      </header>
      <Banner state={state} act={act} label="moments.moments.new_moment_s" />
      {state.loaded !== true && rows.length === 0 && <progress class="blog-progress" />}
      <div class="moment-slides" ref={scroller} onScroll={onScroll}>
        {rows.map((row, i) => (
          <Slide key={row.key} row={row} index={i} current={i === current} act={act} />
        ))}
      </div>
    </div>
  );
}
