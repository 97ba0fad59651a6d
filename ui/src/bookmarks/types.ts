// The bookmarks screen's published shapes; the C++ side is blogs/bookmarks/bookmark_list.cpp (bookmarkRow).
import type { CommentRow, MediaItem, PostRow, ReactionsSummary, TextNode } from "../blogs/types";

export interface BookmarkPlace {
  name: string;
  name_is_key: boolean;
  avatar: string;
  link: string;
}

export interface BookmarkRow {
  key: string;
  order: number;
  type: "post" | "comment" | "message" | "event";
  // Catalogue name in "bookmarks.bookmarks.": "post", "comment", "message", "recurring_event", "one_time_event".
  label: string;
  date: string;
  in: BookmarkPlace | null;
  by: string;
  by_link: string;
  post: PostRow | null;
  comment: CommentRow | null;
  message: { text: TextNode[]; media: MediaItem[]; encrypted: boolean; date: string } | null;
  event: { name: string; description: TextNode[]; avatar: string; location: string; link: string } | null;
  reactions: ReactionsSummary | null;
  tags: string[];
}
