// The side menu (a panel opened from the bottom menu's "Menu" item) and the bottom menu of the section
// screens. Both only draw what their view-models publish and forward the choice.
import { useEffect } from "preact/hooks";
import type { Json } from "../bridge";
import { t } from "../i18n";
import { actOn, useShellModel } from "./shellStore";
import { Avatar, type AvatarMark } from "../components/Avatar";

interface Entry {
  key: string;
  text: string;
  how: string;
  disabled?: boolean;
  children?: Entry[];
}

interface Header {
  avatar: Json;
  mark?: AvatarMark;
  full_name: string;
  username: string;
  digital_id: boolean;
}

const side = actOn("SideMenu");
const bottom = actOn("BottomMenu");

export function SideMenu({ open, onClose }: { open: boolean; onClose: () => void }) {
  const { state } = useShellModel("SideMenu");
  const enabled = state.enabled !== false;
  useEffect(() => {
    if (open && !enabled) onClose();
  }, [open, enabled, onClose]);
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open, onClose]);
  if (!open || !enabled) return null;
  const header = state.header as unknown as Header | undefined;
  const entries = (state.entries ?? []) as unknown as Entry[];
  const choose = async (key: string) => {
    const answer = (await side("open", { entry: key })) as { close?: boolean } | null;
    if (answer?.close) onClose();
  };
  const toAccount = async () => {
    await side("header");
    onClose();
  };
  const counter = Number(state.notifications ?? 0);
  const renderEntry = (entry: Entry) => (
    <li key={entry.key}>
      <button
        type="button"
        class="side-entry"
        disabled={entry.disabled === true}
        onClick={() => void choose(entry.key)}
      >
        <span>{t(entry.text)}</span>
        {entry.key === "notifications" && counter !== 0 && <span class="badge">{counter}</span>}
        {entry.key === "about" && (
          <span class="side-version">
            {String(state.version ?? "")}
            {state.new_version === true && <span class="mark" aria-label={t("app.controls.new_version_available")} />}
          </span>
        )}
      </button>
      {entry.children && <ul class="side-group">{entry.children.map(renderEntry)}</ul>}
    </li>
  );
  return (
    <div class="side-backdrop" onClick={onClose}>
      <nav class="side-menu" onClick={(event) => event.stopPropagation()} aria-label={t("app.controls.menu")}>
        {header && (
          <header class="side-header">
            <span class="side-avatar" onClick={() => void toAccount()}>
              <Avatar url={typeof header.avatar === "string" ? header.avatar : ""} mark={header.mark} size={64} />
            </span>
            <button type="button" class="side-name" onClick={() => void toAccount()}>
              {header.full_name}
              {header.digital_id && <span class="did-badge" title={t("components.sidemenu.digital_id")} />}
            </button>
            <button type="button" class="side-username" onClick={() => void toAccount()}>
              {header.username}
            </button>
          </header>
        )}
        <ul class="side-entries">{entries.map(renderEntry)}</ul>
      </nav>
    </div>
  );
}

interface Item {
  key: string;
  text: string;
  path: string;
  counter?: number;
  mark?: boolean;
  selected?: boolean;
}

export function BottomMenu({ onOpenSideMenu }: { onOpenSideMenu: () => void }) {
  const { state } = useShellModel("BottomMenu");
  if (state.shown !== true) return null;
  const items = (state.items ?? []) as unknown as Item[];
  const choose = async (key: string) => {
    const answer = (await bottom("select", { item: key })) as { open_side_menu?: boolean } | null;
    if (answer?.open_side_menu) onOpenSideMenu();
  };
  return (
    <nav class="bottom-menu" aria-label={t("app.controls.sections")}>
      {items.map((item) => (
        <button
          type="button"
          key={item.key}
          class={item.selected ? "bottom-item selected" : "bottom-item"}
          onClick={() => void choose(item.key)}
        >
          <span>{t(item.text)}</span>
          {item.counter !== undefined && <span class="badge">{item.counter}</span>}
          {item.mark === true && <span class="mark" />}
        </button>
      ))}
    </nav>
  );
}
