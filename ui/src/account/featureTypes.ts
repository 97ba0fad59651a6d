// What the file, settings, feedback, about and statistics screens publish (built in account/files,
// account/settings and account/about of the core), read through these types only.
import type { Json } from "../bridge";
import type { ScreenProps } from "../shell/screen";

export type Act = ScreenProps["act"];

export interface FileRow {
  key: string;
  order: number;
  name: string;
  link: string;
  size_value: string;
  size_unit: string;
  expires: string;
  storage: "SFS" | "DFS";
}

export interface DeletedRow {
  key: string;
  order: number;
  name: string;
  size_value: string;
  size_unit: string;
}

export interface Tab {
  name: string;
  label: string;
}

export interface FileDetails {
  key: string;
  name: string;
  size_value: string;
  size_unit: string;
  storage: string;
  created: string;
  expires: string;
  picture: string;
  video: string;
}

export interface ChosenFile {
  key: string;
  name: string;
  size_value: string;
  size_unit: string;
  picture: boolean;
}

export interface UploadPanel {
  chosen: ChosenFile[];
  busy: boolean;
  progress: number;
}

export interface Clipboard {
  serial: number;
  text: string;
}

export interface FilesState {
  title?: string;
  tabs?: Tab[];
  tab?: string;
  term?: string;
  loaded?: boolean;
  details?: FileDetails | null;
  clipboard?: Clipboard | null;
  upload?: UploadPanel | null;
  bin?: { term: string; busy: boolean } | null;
}

export interface SettingChoice {
  value: string;
  label: string;
}

export interface SettingEntry {
  key: string;
  label: string;
  value: boolean | string;
  choices?: SettingChoice[];
}

export interface SettingAction {
  name: string;
  label: string;
  button: string;
  note?: string;
}

export interface SettingsSection {
  title: string;
  entries: SettingEntry[];
  actions: SettingAction[];
}

export interface SettingsState {
  title?: string;
  sections?: SettingsSection[];
  busy?: boolean;
}

export interface CustomizationState {
  title?: string;
  labels?: { custom_background_color: string; current_color: string; apply: string; reset: string };
  saved?: string;
  chosen?: string;
  can_apply?: boolean;
}

export interface FeedbackState {
  title?: string;
  text?: string;
  serial?: number;
  busy?: boolean;
  attachment?: { name: string; busy: boolean; link: string } | null;
}

export interface AboutItem {
  name: string;
  label: string;
  value?: string;
}

export interface AboutSection {
  title: string;
  text?: string;
  items: AboutItem[];
}

export interface AboutState {
  title?: string;
  sections?: AboutSection[];
  new_version?: boolean;
  new_version_label?: string;
}

export interface StatsFrame {
  shown: number;
  fill: number;
  percent: string;
}

export interface StatsState {
  title?: string;
  labels?: { total_score: string; action: string; score: string };
  total?: number | null;
  frames?: StatsFrame[];
  rows?: { label: string; score: number }[];
}

// The published state read as the screen's declared shape.
export function stateAs<T>(state: { [key: string]: Json }): T {
  return state as unknown as T;
}

// A keyed list's rows in the order the core gave them.
export function rowsAs<T extends { order: number }>(lists: ScreenProps["lists"], name: string): T[] {
  const list = lists[name];
  if (!list) return [];
  return (Array.from(list.values()) as unknown as T[]).slice().sort((a, b) => a.order - b.order);
}
