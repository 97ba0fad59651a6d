// The shapes the conversation publishes (messaging/screens/message_rows.cpp and chat_screen.cpp build them).
// Views read state and list rows only through these types.
import type { ForwardState, ReactionsState } from "../blogs/types";
import type { Json } from "../bridge";
import type { ScreenProps } from "../shell/screen";
import type { AvatarMark } from "../components/Avatar";

// A cleaned element tree: texts and elements with the tags and attributes the core kept.
export type TextNode = string | { tag: string; href?: string; style?: string; children?: TextNode[] };

export interface MediaItem {
  id: string;
  type: string; // "image", "video", "audio" or "file"
  url: string;
  poster: string;
  state: "shown" | "progress" | "others_uploading";
  value?: number;
  buffer?: number;
  name?: string; // the file's own name, when its sender gave it
}

export interface QuoteView {
  author: string;
  avatar: string;
  name?: string;
  message_id?: string; // the quoted message: a click moves the conversation to it
  text: TextNode[];
  quote?: QuoteView;
}

export interface LinkPreview {
  url: string;
  image: string;
  title: string;
  description: string;
}

export interface ForwardView {
  kind?: string;
  chat_name?: string;
  author?: string;
  text?: TextNode[];
}

export interface Reader {
  username: string;
  avatar: string;
  mark?: AvatarMark;
}

export interface Reaction {
  emoji: string;
  count: number;
  mine: boolean;
}

export interface ActionView {
  avatar: string;
  name: string;
  text: string; // a catalogue key
  time: string;
}

export interface PollOptionView {
  id: string;
  name: string;
  percentage: number;
  count: number;
  selected?: boolean;
  users?: Reader[]; // results of a poll that is not anonymous
}

export interface PollView {
  id: string;
  question: string;
  description: string;
  anonymous: boolean;
  multiple: boolean;
  voted: boolean;
  options: PollOptionView[];
  can_vote: boolean;
  busy: boolean;
}

export interface PollFormState {
  question: string;
  description: string;
  options: string[];
  anonymous: boolean;
  multiple: boolean;
  done_enabled: boolean;
}

export interface PollResultState {
  anonymous: boolean;
  question: string;
  description: string;
  options: PollOptionView[];
}

export interface PollEditState {
  target: string; // the message (or poll) being edited
  poll_id: string;
  options: { id: string; name: string }[];
}

export interface MessageRow {
  key: string;
  order: number;
  own: boolean;
  day: string;
  kind: "action" | "deleted" | "deleted_poll" | "empty" | "bubble";
  action?: ActionView;
  media?: MediaItem[];
  quote?: QuoteView;
  text?: TextNode[];
  previews?: LinkPreview[];
  poll?: PollView | null;
  forward?: ForwardView;
  edited?: boolean;
  time?: string;
  author?: string;
  author_username?: string;
  author_avatar?: string;
  author_mark?: AvatarMark;
  readers?: Reader[];
  readers_more?: boolean;
  reactions?: Reaction[];
  menu?: boolean;
  // Only on a message that has not reached the server yet.
  outbox?: "sending" | "waiting" | "failed";
  outbox_id?: string;
}

export interface ChatHeader {
  name: string;
  name_is_key: boolean;
  saved: boolean;
  avatar: string;
  mark?: AvatarMark;
  subscribed: boolean;
  subscribers: number | null;
  secure: boolean;
  public: boolean;
  p2p: boolean;
  refreshable: boolean;
}

export interface ComposerAttachment {
  id: string;
  type: string;
  name: string;
  progress?: number; // a direct message's file on its way up (0 to 1)
}

export interface ComposerState {
  html: string;
  revision: number;
  mode: "edit" | "new";
  busy: boolean;
  ready: boolean;
  blocked: string | null;
  join: boolean;
  quote: { author: string; text: string } | null;
  attachments: ComposerAttachment[];
  voice: string | null;
  recording: boolean;
  refused: string | null;
  send_enabled: boolean;
}

export interface ShareState {
  url: string;
  title: string;
  text: string;
  text_is_key: boolean;
  header: string;
}

export interface ChatState {
  chat_id: string;
  progress: number;
  loaded: boolean;
  chat: ChatHeader | null;
  divider: { before: string; count: number } | null;
  scroll: { seq: number; to: string; delay: number; retries: number } | null;
  // The rows are a window of the chat: whether more come before or after it ("window" {edge} asks for them).
  window: { before: boolean; after: boolean } | null;
  notice: { seq: number; text: string; ms: number } | null;
  background: { image?: string; color?: string } | null;
  composer: ComposerState;
  share: ShareState | null;
  poll_form: PollFormState | null;
  poll_result: PollResultState | null;
  poll_edit: PollEditState | null;
  clipboard: { seq: number; text: string } | null;
  history: HistoryState | null;
  tags: TagsState | null;
  forward: ForwardState | null; // the shared forward dialog (blogs/dialogs)
  reactions: ReactionsState | null; // the shared reaction catalogue
}

export interface HistoryEntry {
  time: string;
  media: { type: string; url: string; uploading: boolean }[];
  quote: { author: string; text: string } | null;
  text: string;
}

export interface HistoryState {
  message_id: string;
  entries: HistoryEntry[];
}

export interface TagsState {
  message_id: string;
  tags: string[];
  field: string;
  count: string;
  can_add: boolean;
}

export interface ChatPollRow {
  key: string; // the poll id
  order: number;
  question: string;
  description: string;
  created: string;
}

export interface ChatPollsState {
  title: string;
  chat_id: string;
  loaded: boolean;
  poll_result: PollResultState | null;
  poll_edit: PollEditState | null;
}

export interface ChatDetailsView {
  name: string;
  name_is_key: boolean;
  description: string;
  description_is_key: boolean;
  avatar: string;
  saved: boolean;
  created: string;
  creator: string;
  participants: number;
  type: string; // a catalogue key
  event_related: string; // a catalogue key
  favorite: boolean;
  muted: boolean;
  safe_mode: boolean;
  subscribed: boolean;
  edit: boolean;
  share: boolean;
  polls: boolean;
}

export interface ChatDetailsState {
  title: string;
  loaded: boolean;
  chat: ChatDetailsView | null;
  share: ShareState | null;
}

export interface StatisticsView {
  avatar: string;
  messages: number;
  polls: number;
  participants: number;
  participants_label: string; // a catalogue key
  age: string; // days/months/years
}

export interface ChatStatisticsState {
  title: string;
  deleting: boolean;
  statistics: StatisticsView | null;
  busy: boolean;
}

export interface ChatCustomizationState {
  title: string;
  current: { image?: string; color?: string } | null;
  color: string;
  images: { url: string; shown: string; active: boolean; chosen: boolean }[];
  apply_enabled: boolean;
}

export interface EditChatState {
  title: string;
  loaded: boolean;
  name: string;
  description: string;
  avatar: string;
  avatar_is_new: boolean;
  apply_enabled: boolean;
  busy: boolean;
  avatar_busy: boolean;
}

export interface GalleryGroup {
  key: string;
  order: number;
  day: string;
  items: { file: string; url: string; poster: string; name: string }[];
}

export interface ChatGalleryState {
  title: string;
  tabs: { name: string; label: string }[];
  tab: string;
  loaded: boolean;
}

export interface ParticipantRow {
  key: string;
  order: number;
  list: "users" | "invited";
  username: string;
  fullname: string;
  avatar: string;
}

export interface InvitePicker {
  contacts: { username: string; name: string; picked: boolean; member: boolean; invited: boolean }[];
  has_contacts: boolean;
  filter: string;
  can_send: boolean;
  busy: boolean;
}

export interface ChatParticipantsState {
  title: string;
  tab: "users" | "invited";
  creator: boolean;
  picker: InvitePicker | null;
  loaded: boolean;
}

export interface ChatSearchState {
  placeholder: string;
  query: string;
  searching: boolean;
  searched: boolean;
  chat: { name: string; name_is_key: boolean } | null;
  share: ShareState | null;
  filter: "messages" | "files" | "links" | "users" | "show_all";
  forward: ForwardState | null;
  reactions: ReactionsState | null;
}

// A participant matching the search (list "users" of ChatSearch).
export interface SearchUserRow {
  key: string;
  order: number;
  username: string; // "@" + username
  name: string;
  avatar: string;
}

export function stateOf<T>(props: { state: ScreenProps["state"] }): Partial<T> {
  return props.state as unknown as Partial<T>;
}

// A keyed list in the order the core gave its items.
export function listOf<T extends { order: number }>(lists: ScreenProps["lists"], name: string): T[] {
  const list = lists[name];
  if (!list) return [];
  return (Array.from(list.values()) as unknown as T[]).slice().sort((a, b) => a.order - b.order);
}

export type { Json };
