// The shapes the conversation publishes (messaging/screens/message_rows.cpp and chat_screen.cpp build them).
// Views read state and list rows only through these types.
import type { Json } from "../bridge";
import type { ScreenProps } from "../shell/screen";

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
}

export interface QuoteView {
  author: string;
  avatar: string;
  name?: string;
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
  poll?: boolean;
  forward?: ForwardView;
  edited?: boolean;
  time?: string;
  author?: string;
  author_username?: string;
  author_avatar?: string;
  readers?: Reader[];
  readers_more?: boolean;
  reactions?: Reaction[];
  menu?: boolean;
}

export interface ChatHeader {
  name: string;
  name_is_key: boolean;
  saved: boolean;
  avatar: string;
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
  notice: { seq: number; text: string; ms: number } | null;
  background: { image?: string; color?: string } | null;
  composer: ComposerState;
  share: ShareState | null;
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
