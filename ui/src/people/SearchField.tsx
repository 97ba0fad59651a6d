// The search field of the search screens: keystrokes go to the core, which debounces and searches; Escape
// clears the field (or, when it is already empty, goes back).
import { useEffect, useRef } from "preact/hooks";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { ArrowLeft, X } from "../components/icons";

export function SearchField({ placeholder, query, act }: { placeholder: string; query: string; act: ScreenProps["act"] }) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  // The core may empty the field (a clear): the input follows it, never the other way round while typing.
  useEffect(() => {
    const input = field.current;
    if (input && query === "" && input.value !== "") input.value = "";
  }, [query]);
  const clear = () => {
    if (field.current) field.current.value = "";
    void act("clear");
    field.current?.focus();
  };
  return (
    <header class="chats-header">
      <button type="button" class="directory-back" onClick={() => void act("back")} aria-label={t("app.controls.back")}>
        <ArrowLeft />
      </button>
      <input
        ref={field}
        class="directory-field"
        type="search"
        name="search_term"
        autocomplete="off"
        placeholder={t(placeholder)}
        aria-label={t(placeholder)}
        defaultValue={query}
        onInput={(event) => void act("query", { text: event.currentTarget.value })}
        onKeyDown={(event) => {
          if (event.key !== "Escape") return;
          event.preventDefault();
          if (field.current && field.current.value !== "") {
            clear();
          } else {
            void act("back");
          }
        }}
      />
      {query !== "" && (
        <button type="button" class="directory-clear" aria-label={t("app.controls.clear")} onClick={clear}>
          <X />
        </button>
      )}
    </header>
  );
}
