// The picture editor of avatars and covers: the chosen picture with a square frame the person moves (drag, or
// the arrow keys; Shift for larger steps) and sizes (the slider, or + and -). "Apply" hands the frame, in the
// picture's own pixels, to the caller; the core cuts and scales the picture.
import { useEffect, useRef, useState } from "preact/hooks";
import { t } from "../i18n";
import "./ImageEditor.css";

export interface PictureFrame {
  x: number;
  y: number;
  width: number;
  height: number;
}

interface Frame {
  x: number;
  y: number;
  side: number;
}

const kShownSide = 420;

function fit(frame: Frame, width: number, height: number): Frame {
  const side = Math.max(1, Math.min(frame.side, width, height));
  return {
    side,
    x: Math.min(Math.max(0, frame.x), width - side),
    y: Math.min(Math.max(0, frame.y), height - side),
  };
}

export function ImageEditor({ source, onApply, onCancel }: {
  source: Blob;
  onApply: (frame: PictureFrame) => void;
  onCancel: () => void;
}) {
  const [url, setUrl] = useState("");
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  const [frame, setFrame] = useState<Frame>({ x: 0, y: 0, side: 1 });
  const drag = useRef<{ pointer: number; startX: number; startY: number; from: Frame } | null>(null);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const objectUrl = URL.createObjectURL(source);
    setUrl(objectUrl);
    return () => URL.revokeObjectURL(objectUrl);
  }, [source]);

  const scale = size ? Math.min(1, kShownSide / Math.max(size.width, size.height)) : 1;
  const move = (next: Frame) => {
    if (size) setFrame(fit(next, size.width, size.height));
  };

  const onKey = (event: KeyboardEvent) => {
    if (!size) return;
    const step = Math.max(1, Math.round(Math.min(size.width, size.height) * (event.shiftKey ? 0.1 : 0.01)));
    const moves: { [key: string]: [number, number, number] } = {
      ArrowLeft: [-step, 0, 0],
      ArrowRight: [step, 0, 0],
      ArrowUp: [0, -step, 0],
      ArrowDown: [0, step, 0],
      "+": [-step / 2, -step / 2, step],
      "-": [step / 2, step / 2, -step],
    };
    const change = moves[event.key];
    if (event.key === "Enter") {
      event.preventDefault();
      onApply({ x: frame.x, y: frame.y, width: frame.side, height: frame.side });
      return;
    }
    if (event.key === "Escape") {
      event.preventDefault();
      onCancel();
      return;
    }
    if (!change) return;
    event.preventDefault();
    move({ x: Math.round(frame.x + change[0]), y: Math.round(frame.y + change[1]), side: frame.side + change[2] });
  };

  const minSide = size ? Math.max(16, Math.round(Math.min(size.width, size.height) * 0.1)) : 1;
  const maxSide = size ? Math.min(size.width, size.height) : 1;

  return (
    <div class="alert-backdrop">
      <div class="alert image-editor" role="dialog" aria-modal="true" aria-label={t("imageeditor.imageeditor.edit_the_picture")}>
        <h2>{t("imageeditor.imageeditor.edit_the_picture")}</h2>
        <div
          ref={box}
          class="image-editor-stage"
          tabIndex={0}
          aria-label={t("imageeditor.imageeditor.move_the_frame_with_the_arrow_keys")}
          onKeyDown={onKey}
          style={size ? { width: `${size.width * scale}px`, height: `${size.height * scale}px` } : undefined}
        >
          {url && (
            <img
              src={url}
              alt=""
              draggable={false}
              onLoad={(event) => {
                const image = event.currentTarget;
                const width = image.naturalWidth;
                const height = image.naturalHeight;
                const side = Math.min(width, height);
                setSize({ width, height });
                setFrame({ side, x: Math.round((width - side) / 2), y: Math.round((height - side) / 2) });
                box.current?.focus();
              }}
            />
          )}
          {size && (
            <div
              class="image-editor-frame"
              style={{
                left: `${frame.x * scale}px`,
                top: `${frame.y * scale}px`,
                width: `${frame.side * scale}px`,
                height: `${frame.side * scale}px`,
              }}
              onPointerDown={(event) => {
                event.currentTarget.setPointerCapture(event.pointerId);
                drag.current = { pointer: event.pointerId, startX: event.clientX, startY: event.clientY, from: frame };
              }}
              onPointerMove={(event) => {
                const d = drag.current;
                if (!d || d.pointer !== event.pointerId) return;
                move({
                  x: Math.round(d.from.x + (event.clientX - d.startX) / scale),
                  y: Math.round(d.from.y + (event.clientY - d.startY) / scale),
                  side: d.from.side,
                });
              }}
              onPointerUp={() => {
                drag.current = null;
              }}
            />
          )}
        </div>
        <label class="image-editor-size">
          <span>{t("imageeditor.imageeditor.frame_size")}</span>
          <input
            type="range"
            min={minSide}
            max={maxSide}
            value={frame.side}
            disabled={!size}
            onInput={(event) => {
              const side = Number(event.currentTarget.value);
              const centre = { x: frame.x + frame.side / 2, y: frame.y + frame.side / 2 };
              move({ side, x: Math.round(centre.x - side / 2), y: Math.round(centre.y - side / 2) });
            }}
          />
        </label>
        <div class="alert-buttons">
          <button type="button" onClick={onCancel}>
            {t("imageeditor.imageeditor.cancel")}
          </button>
          <button
            type="button"
            class="primary"
            disabled={!size}
            onClick={() => onApply({ x: frame.x, y: frame.y, width: frame.side, height: frame.side })}
          >
            {t("imageeditor.imageeditor.apply")}
          </button>
        </div>
      </div>
    </div>
  );
}
