// Fields of the event editors. Each follows the core's value only when it differs from what is shown and the
// field is not being typed into (the core clears, clips or moves values).
import { useEffect, useRef, useState } from "preact/hooks";
import { ImageEditor } from "../components/ImageEditor";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { Camera } from "../components/icons";

export function Field(props: {
  name: string;
  label: string;
  value: string;
  type?: "text" | "datetime-local" | "date" | "number";
  multiline?: boolean;
  disabled?: boolean;
  autofocus?: boolean;
  min?: string | number;
  max?: string | number;
  maxLength?: number;
  onChange: (value: string) => void;
}) {
  const ref = useRef<HTMLInputElement & HTMLTextAreaElement>(null);
  useEffect(() => {
    if (props.autofocus) ref.current?.focus();
  }, []);
  useEffect(() => {
    const input = ref.current;
    if (input && document.activeElement !== input && input.value !== props.value) input.value = props.value;
  }, [props.value]);
  const common = {
    ref,
    name: props.name,
    class: "directory-input",
    "aria-label": props.label,
    placeholder: props.label,
    defaultValue: props.value,
    disabled: props.disabled,
    maxLength: props.maxLength,
  };
  if (props.multiline) {
    return <textarea rows={3} {...common} onInput={(e) => props.onChange(e.currentTarget.value)} />;
  }
  const type = props.type ?? "text";
  // Dates and numbers are sent when they are complete, text as it is typed.
  const handler = type === "text" ? { onInput: (e: Event) => props.onChange((e.currentTarget as HTMLInputElement).value) }
    : { onChange: (e: Event) => props.onChange((e.currentTarget as HTMLInputElement).value) };
  return <input type={type} autocomplete="off" min={props.min} max={props.max} {...common} {...handler} />;
}

export function Labelled({ label, children }: { label: string; children: preact.ComponentChildren }) {
  return (
    <label class="event-field">
      <span class="event-field-label">{t(label)}</span>
      {children}
    </label>
  );
}

export function Switch(props: {
  name: string;
  label: string;
  on: boolean;
  disabled?: boolean;
  act: ScreenProps["act"];
}) {
  return (
    <label class={props.disabled ? "directory-switch disabled" : "directory-switch"}>
      <span class="directory-switch-text">
        <span>{t(props.label)}</span>
      </span>
      <input
        type="checkbox"
        role="switch"
        name={props.name}
        checked={props.on}
        disabled={props.disabled}
        onChange={(e) => void props.act("toggle", { name: props.name, value: e.currentTarget.checked })}
      />
    </label>
  );
}

// A picture chosen from disk, handed whole to the core, which uploads it.
export function PicturePick({ src, busy, act }: { src: string; busy: boolean; act: ScreenProps["act"] }) {
  const [chosen, setChosen] = useState<File | null>(null);
  return (
    <div class="create-chat-avatar event-picture-pick">
      <img src={src} alt="" />
      <label class="directory-avatar-pick">
        {busy ? "…" : <Camera />}
        <input
          type="file"
          accept="image/png,image/jpeg,image/gif,image/webp"
          hidden
          onChange={(event) => {
            const input = event.currentTarget;
            const file = input.files?.[0];
            input.value = "";
            if (file) setChosen(file);
          }}
        />
      </label>
      {chosen && (
        <ImageEditor
          source={chosen}
          onCancel={() => setChosen(null)}
          onApply={(crop) => {
            const file = chosen;
            setChosen(null);
            const reader = new FileReader();
            reader.onload = () => {
              const data = String(reader.result).replace(/^data:[^,]*,/, "");
              void act("avatar", { name: file.name, type: file.type, data, crop: { ...crop } });
            };
            reader.readAsDataURL(file);
          }}
        />
      )}
    </div>
  );
}
