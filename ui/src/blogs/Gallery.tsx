// A post's media, one medium per slide: pictures at the size the core worked out, videos that play only
// when the list says so (autoplay) and muted as the list says, inline audio, and download links for files.
import { useEffect, useRef, useState } from "preact/hooks";
import type { MediaItem } from "./types";
import { FileText } from "../components/icons";

function Video({ item, autoplay, muted, onMute }: { item: MediaItem; autoplay: boolean; muted: boolean; onMute?: (muted: boolean) => void }) {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const video = ref.current;
    if (!video) return;
    if (autoplay) {
      void video.play().catch(() => undefined);
    } else {
      video.pause();
      video.currentTime = 0;
    }
  }, [autoplay]);
  return (
    <video
      ref={ref}
      class="post-video"
      src={item.url}
      poster={item.poster || undefined}
      muted={muted}
      loop
      playsInline
      preload="metadata"
      controls
      width={640}
      height={360}
      onVolumeChange={(e) => onMute?.((e.currentTarget as HTMLVideoElement).muted)}
    />
  );
}

// A list that hands its clips to the global audio bar (the timelines) says which slide's player owns the
// clip now and hears of play, pause and time; the core decides the rest.
export interface InlineAudio {
  slide: number | null; // the slide whose player owns the clip; null: none of this gallery's
  local: boolean; // the owner is in view and should play
  paused: boolean; // the bar was paused by the person: taken back, the clip stays paused
  resume: { seq: number; time: number }; // taken back from the bar: go on from `time`
  onPlay: (slide: number) => void;
  onPause: (slide: number) => void;
  onTime: (slide: number, time: number) => void;
}

const kTimeReportMs = 1000;

function AudioSlide({ item, slide, audio }: { item: MediaItem; slide: number; audio: InlineAudio }) {
  const ref = useRef<HTMLAudioElement>(null);
  const handled = useRef(audio.resume.seq);
  const reported = useRef(0);
  const owns = audio.slide === slide;
  useEffect(() => {
    const element = ref.current;
    if (element && (!owns || !audio.local) && !element.paused) element.pause();
  }, [owns, audio.local]);
  useEffect(() => {
    const element = ref.current;
    if (!element || handled.current === audio.resume.seq) return;
    handled.current = audio.resume.seq;
    if (!owns || !audio.local) return;
    element.currentTime = audio.resume.time;
    if (!audio.paused) void element.play().catch(() => undefined);
  }, [audio.resume.seq]);
  return (
    <audio
      ref={ref}
      class="post-audio"
      src={item.url}
      controls
      preload="metadata"
      onPlay={() => audio.onPlay(slide)}
      onPause={() => audio.onPause(slide)}
      onTimeUpdate={(e) => {
        const now = Date.now();
        if (now - reported.current < kTimeReportMs) return;
        reported.current = now;
        audio.onTime(slide, (e.currentTarget as HTMLAudioElement).currentTime);
      }}
    />
  );
}

export function Gallery({
  media,
  autoplay = false,
  muted = true,
  onMute,
  compact = false,
  audio,
}: {
  media: MediaItem[];
  autoplay?: boolean;
  muted?: boolean;
  onMute?: (muted: boolean) => void;
  compact?: boolean;
  audio?: InlineAudio;
}) {
  const [slide, setSlide] = useState(0);
  if (media.length === 0) return null;
  const index = Math.min(slide, media.length - 1);
  const item = media[index];
  const size = item.width && item.height ? { width: `${item.width}px`, height: `${item.height}px` } : undefined;
  return (
    <div class={compact ? "post-gallery compact" : "post-gallery"}>
      <div class="post-slide" data-type={item.type}>
        {item.type === "image" && <img class="post-image" src={item.url} alt="" loading="lazy" style={compact ? undefined : size} />}
        {item.type === "video" && <Video item={item} autoplay={autoplay && index === 0} muted={muted} onMute={onMute} />}
        {item.type === "audio" &&
          (audio ? (
            <AudioSlide key={`${index}:${item.url}`} item={item} slide={index} audio={audio} />
          ) : (
            <audio class="post-audio" src={item.url} controls preload="metadata" />
          ))}
        {item.type === "file" && (
          <a class="post-file" href={item.url} target="_blank" rel="noopener noreferrer" download>
            <FileText /> {decodeURIComponent(item.url.split("/").pop() ?? item.url)}
          </a>
        )}
      </div>
      {media.length > 1 && !compact && (
        <div class="post-dots">
          {media.map((m, i) => (
            <button
              type="button"
              key={m.id || i}
              class={i === index ? "post-dot selected" : "post-dot"}
              aria-label={`${i + 1}/${media.length}`}
              onClick={() => setSlide(i)}
            />
          ))}
        </div>
      )}
    </div>
  );
}
