// A text field whose value the core owns (it may rewrite what was typed, e.g. to upper case). While the
// core has not answered every keystroke the field keeps what the user typed; then it shows the core's value.
import { useEffect, useRef } from "preact/hooks";
import type { Json } from "../bridge";

interface CoreInputProps {
  value: string;
  send: (text: string) => Promise<Json>;
  class: string;
  name: string;
  label: string;
  autocomplete: string;
}

export function CoreInput({ value, send, label, ...rest }: CoreInputProps) {
  const ref = useRef<HTMLInputElement>(null);
  const pending = useRef(0);
  const latest = useRef(value);
  latest.current = value;

  const apply = () => {
    const input = ref.current;
    if (!input || pending.current > 0 || input.value === latest.current) return;
    const { selectionStart, selectionEnd } = input;
    const sameLength = input.value.length === latest.current.length;
    input.value = latest.current;
    if (sameLength && document.activeElement === input) input.setSelectionRange(selectionStart, selectionEnd);
  };

  useEffect(apply, [value]);

  return (
    <input
      {...rest}
      type="text"
      placeholder={label}
      aria-label={label}
      ref={ref}
      defaultValue={value}
      onInput={(event) => {
        pending.current += 1;
        void send(event.currentTarget.value).finally(() => {
          pending.current -= 1;
          apply();
        });
      }}
    />
  );
}
