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

export function Gallery({
  media,
  autoplay = false,
  muted = true,
  onMute,
  compact = false,
}: {
  media: MediaItem[];
  autoplay?: boolean;
  muted?: boolean;
  onMute?: (muted: boolean) => void;
  compact?: boolean;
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
        {item.type === "audio" && <audio class="post-audio" src={item.url} controls preload="metadata" />}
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
