// The shapes the events screens publish (events/screens/*.cpp builds them). Views read state and list rows
// only through these types.
import type { ScreenProps } from "../shell/screen";

export interface Tab {
  name: string;
  label: string;
}

export interface CalendarDay {
  date: string;
  label: string;
  selected: boolean;
  events: boolean;
  today: boolean;
  outside: boolean;
}

export interface CalendarWeek {
  id: string;
  current: boolean;
  days: CalendarDay[];
}

export interface EventsState {
  title: string;
  tab: string;
  tabs: Tab[];
  calendar: { weekdays: string[]; weeks: CalendarWeek[] };
  weeks_hidden: boolean;
  weeks_toggle: string;
  selected_day: string;
  datepicker: string;
  day_title: string;
  today_title: string;
  is_today: boolean;
  loaded: { calendar: boolean; day: boolean };
  urgent_shown: boolean;
}

export interface Location {
  text: string;
  route?: string;
}

export interface DayRow {
  key: string;
  order: number;
  event_id: string;
  name: string;
  description: string;
  avatar: string;
  location: Location;
  recurrence: string;
  start: string;
  end: string;
  duration: string;
  is_public: boolean;
  is_urgent: boolean;
  whole_day: boolean;
  status?: { key: string; minutes?: number };
}

export interface Share {
  url: string;
  title: string;
  text: string;
  text_is_key: boolean;
  header: string;
}

export interface EventView {
  id: string;
  name: string;
  description: string;
  avatar: string;
  location: Location;
  created: string;
  creator: string;
  participants_count: number;
  type: string;
  from: string;
  to: string;
  frequency: string;
  urgency: string;
  whole_day: string;
  joinable: string;
  is_creator: boolean;
  can_edit: boolean;
  can_join: boolean;
  can_leave: boolean;
  is_bookmarked: boolean;
}

export interface EventDetailsState {
  loaded: boolean;
  event: EventView | null;
  share: Share | null;
}

export interface ParticipantsState {
  title: string;
  loaded: boolean;
  is_creator: boolean;
  tab: string;
  tabs: Tab[];
  picker_open: boolean;
  filter: string;
  contacts_loaded: boolean;
  has_contacts: boolean;
  chosen: string[];
  busy: boolean;
}

export interface PersonRow {
  key: string;
  order: number;
  username: string;
  fullname: string;
  avatar: string;
  self?: boolean;
  invite_id?: string;
}

export interface ContactRow {
  key: string;
  order: number;
  username: string;
  name: string;
  chosen?: boolean;
  disabled?: boolean;
  added?: boolean;
  self?: boolean;
}

export interface SearchState {
  title: string;
  tabs: Tab[];
  tab: string;
  term: string;
  filter: string;
  searching: boolean;
}

export interface SearchRow {
  key: string;
  order: number;
  event_id: string;
  name: string;
  description: string;
  avatar: string;
  recurrence: { key: string; every?: number; unit?: string };
  when: string;
  is_public: boolean;
  joined: boolean;
}

export interface FormParticipant {
  username: string;
  fixed: boolean;
}

export interface EventFormView {
  name: string;
  description: string;
  location: string;
  location_locked: boolean;
  avatar: string;
  start: string;
  end: string;
  start_min: string;
  start_max: string;
  end_min: string;
  is_public: boolean;
  is_urgent: boolean;
  is_joinable: boolean;
  is_whole_day: boolean;
  online: boolean;
  show_urgent: boolean;
  show_joinable: boolean;
  public_locked: boolean;
  participants_limit: number;
  limit_locked: boolean;
  participants: FormParticipant[];
  max_name: number;
  max_description: number;
  max_location: number;
}

export interface RecurrenceView {
  preset: string;
  presets: Tab[];
  custom: boolean;
  unit: string;
  units: Tab[];
  repeat_every: number;
  max_every: number;
  repeat_on: { day: number; label: string; checked: boolean }[];
  monthly_day: number;
  repeats: boolean;
  number_of_repeats: number;
  repeats_locked: boolean;
  ends: string;
  ends_min: string;
  ends_max: string;
}

export interface CreateEventState {
  title: string;
  kind: string;
  form?: EventFormView;
  recurrence?: RecurrenceView;
  can_create: boolean;
  busy: boolean;
  avatar_busy: boolean;
  picker_open: boolean;
  filter: string;
  contacts_loaded: boolean;
  has_contacts: boolean;
}

export interface EditFields {
  name: string;
  description: string;
  location: string;
  avatar: string;
  start: string;
  end: string;
}

export interface EditEventState {
  title: string;
  loaded: boolean;
  busy: boolean;
  avatar_busy: boolean;
  fields?: EditFields;
  changed?: { [field in keyof EditFields]: boolean };
  location_locked: boolean;
  recurring: boolean;
  limits?: { name: number; description: number; location: number };
}

export interface DeleteEventState {
  title: string;
  loaded: boolean;
  busy: boolean;
  event: {
    name: string;
    avatar: string;
    from: string;
    to: string;
    participants_count: number;
    location: string;
    exists_for: string;
  } | null;
}

// The published state read as its declared shape.
export function stateOf<T>(props: ScreenProps): Partial<T> {
  return props.state as unknown as Partial<T>;
}

// A keyed list in the order the core gave its items.
export function listOf<T extends { order: number }>(props: ScreenProps, name: string): T[] {
  const list = props.lists[name];
  if (!list) return [];
  return (Array.from(list.values()) as unknown as T[]).slice().sort((a, b) => a.order - b.order);
}
