// What the calls screens publish, as the C++ view-models build it (calls/screens/*.cpp).
import type { Json } from "../bridge";
import type { ScreenProps } from "../shell/screen";

export type CallTypeName = "active" | "incoming" | "missed" | "outgoing" | "dropped";

export interface CallParticipant {
  username: string;
  fullname: string;
  deleted: boolean;
  own: boolean;
}

export interface DayRow {
  key: string;
  kind: "day";
  label: string;
  order: number;
}

export interface CallRow {
  key: string;
  kind: "call";
  call_id: string;
  avatars: string[];
  participants: CallParticipant[];
  type: CallTypeName;
  type_key: string;
  time: string;
  duration: string;
  active: boolean;
  order: number;
}

export type HistoryRow = DayRow | CallRow;

export interface CallDetails {
  call_id: string;
  participants: CallParticipant[];
  time: string;
  type_key: string;
  duration: string;
}

export interface CallsState {
  title: string;
  placeholders: number;
  loaded: boolean;
  details: CallDetails | null;
  hint: string;
}

export interface CallsSearchState {
  placeholder: string;
  text: string;
  filter: CallTypeName | "all";
  searching: boolean;
  searched: boolean;
  details: CallDetails | null;
}

export interface PanelEntry {
  username: string;
  avatar: string;
  first_name: string;
  last_name: string;
}

export type Meeting =
  | { mode: "frame"; url: string; origin: string; room: string }
  | { mode: "outside"; opened: boolean; room: string };

export interface PickerRow {
  key: string;
  username: string;
  name: string;
  show_username: boolean;
  avatar: string;
  phones: string[];
  emails: string[];
  selected: boolean;
  can_add: boolean;
  can_remove: boolean;
}

export interface Picker {
  empty: boolean;
  text: string;
  rows: PickerRow[];
  any_selected: boolean;
}

export interface CallState {
  phase: "opening" | "incoming" | "outgoing" | "meeting" | "closed";
  title: string;
  direction: "" | "incoming" | "outgoing" | "meeting";
  panel: PanelEntry[];
  meeting: Meeting | null;
  picker: Picker | null;
  joined: boolean;
}

// The published state read through its declared shape.
export function stateOf<T>(state: ScreenProps["state"]): Partial<T> {
  return state as unknown as Partial<T>;
}

// A keyed list in the order the core gave its items.
export function listOf<T extends { order: number }>(lists: ScreenProps["lists"], name: string): T[] {
  const list = lists[name];
  if (!list) return [];
  return (Array.from(list.values()) as unknown as T[]).sort((a, b) => a.order - b.order);
}

export type Act = (action: string, args?: Json) => Promise<Json>;
