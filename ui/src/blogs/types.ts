// The shapes the blog screens publish, written once here for the views (their C++ side: blogs/post_rows.cpp,
// blogs/dialogs/*, blogs/screens/*). Readers turn the published JSON into these types in one place.
import type { Json } from "../bridge";
import type { ScreenProps } from "../shell/screen";

// An element tree made by the core: a text, or an allowed element with children.
export type TextNode = string | { tag: string; children?: TextNode[]; href?: string; style?: string };

export interface MediaItem {
  id: string;
  type: "image" | "video" | "audio" | "file";
  url: string;
  poster: string;
  width: number | null;
  height: number | null;
  muted: boolean;
}

export interface ReactionEntry {
  reaction_id: string;
  emoji: string;
  count: number;
  mine: boolean;
}

export interface ReactionsSummary {
  face: "blank" | "positive" | "negative" | "neutral" | "none";
  total: number;
  entries: ReactionEntry[];
}

export interface ForwardFrame {
  kind: "post" | "comment" | "message" | "event";
  source_name: string;
  source_link: string;
  item_link: string;
  post_link?: string;
  author: string;
  author_link: string;
  text: TextNode[];
  media: MediaItem[];
  recurring?: boolean;
  participants?: number;
}

export interface PostRow {
  key: string;
  order: number;
  kind: "post";
  blog_id: string;
  blog_name: string;
  blog_avatar: string;
  blog_link: string;
  post_link: string;
  author: string;
  author_link: string;
  date: string;
  text: TextNode[];
  media: MediaItem[];
  encrypted: boolean;
  forward: ForwardFrame | null;
  views: string;
  bookmarked: boolean;
  comments: string;
  reactions: ReactionsSummary;
  tags: string[];
  subscribers_only: boolean;
  moment: boolean;
}

export interface CommentRow {
  key: string;
  order: number;
  kind: "comment";
  author: string;
  author_avatar: string;
  author_link: string;
  own: boolean;
  date: string;
  text: TextNode[];
  quote: { target: string; author: string; text: TextNode[] } | null;
  forward: ForwardFrame | null;
  encrypted: boolean;
  edited: boolean;
  bookmarked: boolean;
  reactions: ReactionsSummary;
  tags: string[];
  ogp: { url: string; image: string; title: string; description: string }[];
}

export interface ForwardTarget {
  key: string;
  name: string;
  name_is_key?: boolean;
  avatar: string;
  secure?: boolean;
  private?: boolean;
}

export interface ForwardState {
  tab: "chat" | "blog" | "post";
  chats: ForwardTarget[];
  blogs: ForwardTarget[];
  comment_blogs: ForwardTarget[];
  posts: { key: string; text: string; encrypted: boolean }[];
  picked_blog: { key: string; name: string } | null;
  loading: boolean;
  busy: boolean;
}

export interface ReactionsState {
  entries: ReactionEntry[];
  catalogue: { reaction_id: string; emoji: string; label: string }[] | null;
}

export interface TagsState {
  group: string; // the catalogue group of the dialog's texts
  tags: string[];
  input: string;
  echo: string;
  busy: boolean;
}

export interface ShareState {
  url: string;
  title: string;
  text: string;
  text_is_key: boolean;
  header: string;
}

export interface BlogRow {
  key: string;
  order: number;
  name: string;
  avatar: string;
  description: string;
  posts: string;
  followers: string;
  subscribed: boolean;
  creator: boolean;
  public: boolean;
  paid: boolean;
  busy: boolean;
}

export interface BlogHeader {
  id: string;
  name: string;
  handle: string;
  avatar: string;
  description: string;
  description_cut: boolean;
  description_expanded: boolean;
  posts: string;
  moments: string;
  followers: string;
  creator: string;
  creator_link: string;
  is_creator: boolean;
  subscribed: boolean;
  paid: boolean;
  paid_subscribed: boolean;
  price: string;
  private: boolean;
  key_missing: boolean;
}

export interface Tab {
  name: string;
  label: string;
  count: number;
}

export interface PostFormAttachment {
  id: string;
  type: string;
  name: string;
  url: string;
  ready: boolean;
  progress: number;
  failed: boolean;
  has_poster: boolean;
}

export interface PostForm {
  blog: string | null;
  paid: boolean;
  moment: boolean;
  subscribers_only: boolean;
  text: string;
  revision: number;
  count: string;
  attachments: PostFormAttachment[];
  can_submit: boolean;
  busy: boolean;
  loaded: boolean;
  blocked: string | null;
}

export interface Composer {
  text: string;
  revision: number;
  mode: "new" | "edit";
  quote: { username: string } | null;
  follow_first: boolean;
  blocked: string | null;
  busy: boolean;
}

export interface Participant {
  key: string;
  order: number;
  list: string;
  username: string;
  fullname: string;
  avatar: string;
  paid?: boolean;
}

export interface Picker {
  contacts: { username: string; name: string; picked: boolean; member: boolean; invited: boolean }[];
  has_contacts: boolean;
  filter: string;
  can_send: boolean;
  busy: boolean;
}

export interface CreateForm {
  name: string;
  description: string;
  avatar: string;
  private: boolean;
  paid: boolean;
  price: number;
  name_count: string;
  description_count: string;
  can_create: boolean;
  busy: boolean;
  avatar_busy: boolean;
  revision: number;
}

export interface EditForm {
  name: string;
  description: string;
  avatar: string;
  name_changed: boolean;
  description_changed: boolean;
  avatar_changed: boolean;
  busy: boolean;
  revision: number;
}

export interface DeleteInfo {
  name: string;
  avatar: string;
  posts: string;
  moments: string;
  subscribers: string;
  exists_for: string;
}

export interface DetailsInfo {
  name: string;
  description: string;
  created: string;
  creator: string;
  creator_link: string;
  subscribers: string;
  type: string;
  price: string;
  safe_mode: boolean;
  is_creator: boolean;
  subscribed: boolean;
  paid: boolean;
  paid_subscribed: boolean;
  busy: boolean;
}

export interface DeletePostInfo {
  row: PostRow;
  blog_name: string;
  views: string;
  comments: string;
  reactions: string;
  exists_for: string;
}

// The published JSON read as one of the types above. The core writes exactly these shapes; a missing member
// reads as null, never as a crash.
export function as<T>(value: Json | undefined): T | null {
  return value !== null && value !== undefined && typeof value === "object" ? (value as unknown as T) : null;
}

// A keyed list in the order the core gave its items.
export function listOf<T extends { order: number }>(lists: ScreenProps["lists"], name: string): T[] {
  const list = lists[name];
  if (!list) return [];
  return (Array.from(list.values()) as unknown as T[]).slice().sort((a, b) => a.order - b.order);
}

// One slide of "Moments" (blogs/moments/moments_screen.cpp).
export interface MomentRow {
  key: string;
  order: number;
  video: string;
  video_type: string;
  poster: string;
  text: TextNode[];
  encrypted: boolean;
  blog_name: string;
  blog_avatar: string;
  blog_link: string;
  author: string;
  author_link: string;
  date: string;
  muted: boolean;
  liked: boolean;
  likes: number;
  own: boolean;
}

// The feed category screens (blogs/categories/categories_screens.cpp).
export interface CategoryRow {
  key: string;
  order: number;
  name: string;
  avatar: string;
  blogs: number;
  selected: boolean;
}

export interface CategoryBlog {
  key: string;
  name: string;
  avatar: string;
  chosen?: boolean;
}

export interface CategoryFormState {
  name: string;
  avatar: string;
  blogs: CategoryBlog[];
  can_submit: boolean;
  busy: boolean;
  picker: { term: string; blogs: CategoryBlog[] } | null;
}
