// The shapes the people screens publish (people/screens/*.cpp builds them): read through these types, never
// through ad-hoc readers.
import type { Json } from "../bridge";
import type { ScreenProps } from "../shell/screen";
import type { AvatarMark } from "../components/Avatar";

export interface Tab {
  name: string;
  label: string; // catalogue key
  count: number;
}

export interface VelmoraRow {
  key: string;
  order: number;
  username: string; // "@" + username
  phones: string; // joined by ", "
  emails: string;
  avatar: string;
  mark: AvatarMark;
  self: boolean;
}

export interface SystemRow {
  key: string;
  order: number;
  name: string;
  phones: string;
  emails: string;
  avatar: string;
  mark: AvatarMark;
}

export interface ExistingChat {
  key: string;
  name: string;
  name_is_key: boolean;
  saved: boolean;
  avatar: string;
  mark?: AvatarMark;
  unread: number;
}

export interface ExistingChats {
  header: string;
  chats: ExistingChat[];
}

export interface ContactsState {
  title: string;
  loaded: boolean;
  syncing: boolean;
  hint: string;
  tabs: Tab[];
  tab: "velmora" | "system";
  existing: ExistingChats | null;
}

export interface ContactsSearchState {
  placeholder: string;
  query: string;
  tabs: Tab[];
  tab: "velmora" | "system";
  existing: ExistingChats | null;
}

export interface FoundUserRow {
  key: string;
  order: number;
  username: string;
  phones: string;
  main_phone: string;
  main_email: string;
  emails: string;
  avatar: string;
}

export interface SearchState {
  title?: string;
  placeholder: string;
  query: string;
  searching: boolean;
  loaded?: boolean;
}

export interface ProfileButton {
  action: string;
  text: string; // catalogue key
  hint: string; // catalogue key or ""
}

export interface Profile {
  username: string;
  picture: string;
  mark?: AvatarMark;
  verified: boolean;
  specialist: boolean;
  blocked: boolean;
  display_name: string;
  names: string[];
  email: string | null;
  phone: string | null;
  last_online: string | null;
  buttons: ProfileButton[];
}

export interface Item {
  key: string;
  name: string;
  avatar: string;
}

export interface Share {
  url: string;
  title: string; // catalogue key
  text: string; // catalogue key
  header: string; // catalogue key
}

export interface UserState {
  username: string;
  loaded: boolean;
  profile: Profile | null;
  blogs: Item[];
  events: Item[];
  share: Share | null;
}

export interface BlockedRow {
  key: string;
  order: number;
  username: string;
  avatar: string;
}

export interface NotificationRow {
  key: string;
  order: number;
  kind: "chat_invite" | "blog_invite" | "event_invite" | "chat_message" | "comment" | "event" | "call" | "other";
  label: string; // catalogue key or ""
  avatar: string;
  text: string;
  text_is_key: boolean;
  date: string;
  invitation: boolean;
}

export interface InfoDialog {
  header: string;
  rows: { label: string; value: string }[];
}

export interface NotificationsState {
  title: string;
  category: string;
  category_label: string; // catalogue key
  loaded: boolean;
  info: InfoDialog | null;
}

// The published state read as its declared shape.
export function stateOf<T>(state: ScreenProps["state"]): T {
  return state as unknown as T;
}

// A keyed list in the order the core gave its items.
export function listOf<T extends { order: number }>(lists: ScreenProps["lists"], name: string): T[] {
  const list = lists[name];
  if (!list) return [];
  return (Array.from(list.values()) as Json[] as unknown as T[]).sort((a, b) => a.order - b.order);
}
