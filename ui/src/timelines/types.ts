// What the timeline screens publish (written by timelines/screens/timeline_screen.cpp).
import type { CommentRow, MediaItem, PostRow, ReactionsSummary, TextNode } from "../blogs/types";

export interface TimelineHead {
  word: string; // "post", "message", "comment", "recurring_event", "one_time_event" within the screen's group
  joiner: string; // "in", "on" or ""
  link: string;
  post_link: string | null;
  source_name: string;
  source_avatar: string;
  source_link: string;
  author: string;
  author_link: string;
}

export interface TimelineEvent {
  name: string;
  description: TextNode[];
  location: string;
  start: string;
  end: string;
  participants: number;
}

export interface TimelineRow {
  key: string;
  order: number;
  type: "post" | "message" | "comment" | "event";
  head: TimelineHead;
  tags: string[];
  all_tags: string[];
  bookmarked: boolean;
  reactions: ReactionsSummary | null;
  post: PostRow | null;
  comment: CommentRow | null;
  message: { text: TextNode[]; media: MediaItem[]; date: string } | null;
  event: TimelineEvent | null;
}

// Which row's player owns the clip of the global audio player (null: none of this page's rows).
export interface TimelineAudioState {
  id: string;
  slide: number;
  local: boolean;
  paused: boolean;
  resume: { seq: number; time: number };
}

export interface FilterState {
  entries: { text: string; selected: boolean }[];
  search: string;
}

export interface NamedDialogState {
  name: string;
  tags: string[];
  busy: boolean;
  can_create: boolean;
}

// What the tag subscription and named timeline screens publish (timelines/screens/tag_screens.cpp).
export interface TagRow {
  key: string; // tag_id
  order: number;
  name: string;
  chosen?: boolean; // in a picker
}

export interface EnterTagState {
  input: string;
  echo: string;
  busy: boolean;
  can_submit: boolean;
}

export interface NamedRow {
  key: string;
  order: number;
  name: string;
  tags: string[];
  selected: boolean;
}

export interface NamedFormState {
  name: string;
  tags: TagRow[];
  can_submit: boolean;
  busy: boolean;
  picker: { term: string; tags: TagRow[] } | null;
}

export interface DeleteNamedState {
  name: string;
  tags: string[];
}

// The home timeline's "Auto subscription settings" dialog (timelines/screens/autosubscribe_dialog.cpp).
export interface AutoSubscribeState {
  tags: { key: string; name: string; following: boolean; busy: boolean }[];
  chats: { key: string; name: string; avatar: string; subscribed: boolean; busy: boolean }[];
  blogs: { key: string; name: string; avatar: string; following: boolean; busy: boolean }[];
  busy: boolean;
}
