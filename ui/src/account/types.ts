// The shapes the account screens publish (account/screens/*.cpp build them). Texts are catalogue keys unless
// a member says it holds a ready value.
import type { Json } from "../bridge";
import type { ScreenProps } from "../shell/screen";

export interface Labelled {
  label: string;
  value: string; // ready text
}

export interface ShareState {
  url: string;
  title: string;
  text: string;
  text_is_key: boolean;
  header: string;
}

export interface AccountState {
  title: string;
  loaded: boolean;
  profile?: {
    avatar: string;
    background: string;
    username: string;
    full_name: string;
    digital_id: boolean;
    approved_specialist: boolean;
    names: Labelled[];
    details: Labelled[];
  };
  privacy?: {
    title: string;
    public: { label: string; on: boolean };
    direct: { label: string; hint: string; on: boolean };
  };
  entries?: { key: string; text: string; mark?: string; hint?: string }[];
  share: ShareState | null;
}

export interface CodeDialog {
  header: string;
  title: string;
  message: string;
  label: string;
  target: string; // ready text
  value: string;
  cancel: string;
  verify: string;
}

export interface AccountSettingsState {
  title: string;
  loaded: boolean;
  busy: boolean;
  fields?: { [name: string]: { value: string; apply: boolean } };
  avatar?: { url: string; preview: string | null; apply: boolean };
  choices: { timezones: string[]; weekdays: { value: string; label: string }[] };
  code_dialog: CodeDialog | null;
}

export interface ContactRow {
  key: string;
  value: string;
  verified: boolean;
  status: string;
}

export interface DeleteState {
  question: string;
  sure?: string;
  keep?: string;
  delete?: string;
  no?: string;
  yes?: string;
  busy: boolean;
}

export interface QrState {
  size: number;
  path: string;
  text: string;
  width: number;
}

export interface DigitalIdState {
  title: string;
  loaded: boolean;
  status: number;
  header?: { photo: string; name: string; username: string };
  notice: { title?: string; text?: string; button?: string } | null;
  card: {
    photo: string;
    first_name: string;
    last_name: string;
    third_name: string;
    username: string;
    qr: QrState;
    background: string;
    title: string;
    text: string;
  } | null;
  fullscreen: boolean;
  info: { title: string; text: string; close: string } | null;
  form: {
    title: string;
    subtitle: string;
    values: { [field: string]: string };
    genders: { value: string; label: string }[];
    photo: string | null;
    attachments: { key: string; name: string; type: string }[];
    busy: boolean;
  } | null;
  share: ShareState | null;
}

export interface CustomizationState {
  title: string;
  apply_text: string;
  reset_text: string;
  color: string;
  saved: string;
  apply: boolean;
}

export interface SpecialistCardView {
  username: string;
  photo: string;
  name: string;
  location: string;
  categories: string[];
  description: string;
  status: string;
  rejected: boolean;
}

export interface SpecialistState {
  title: string;
  texts: { what_i_can_do: string; short_description: string; edit_for_review?: string };
  card: SpecialistCardView | null;
  chats?: { header: string; cancel: string; rows: ExistingChat[] } | null;
  share?: ShareState | null;
}

export interface ExistingChat {
  key: string;
  name: string;
  saved: boolean;
  avatar: string;
  unread: number;
}

export interface SpecialistFormState {
  labels: { [name: string]: string };
  waiting: { title: string; text: string } | null;
  person: { name: string; photo: string } | null;
  form: {
    country: string;
    state: string;
    city: string;
    description: string;
    categories: string[];
    can_apply: boolean;
    busy: boolean;
  };
  picker: { search: string; rows: { key: string; name: string; added: boolean }[] } | null;
}

export interface SpecialistRow {
  key: string;
  username: string;
  name: string;
  photo: string;
  location: string;
  order: number;
}

export interface SpecialistsListState {
  title: string;
  loaded: boolean;
  labels: { location: string; name: string; remove: string };
  fields: { location: string; name: string };
}

export interface EnterpriseRow {
  key: string;
  name: string;
  host: string;
  description: string;
  avatar: string;
  active: boolean;
  requested: boolean;
  order: number;
}

export interface PersonRow {
  key: string;
  username: string;
  name: string;
  avatar: string;
  admin?: boolean;
  creator?: boolean;
  order: number;
}

export interface EnterpriseListState {
  title: string;
  create_text: string;
  search_text: string;
  test: boolean;
  loaded: boolean;
}

export interface EnterpriseDetailsState {
  title: string;
  labels: { [name: string]: string };
  record: {
    name: string;
    host: string;
    description: string;
    email: string;
    avatar: string;
    participants: number;
  } | null;
}

export interface EnterpriseFormState {
  mode: "create" | "edit";
  labels: { [name: string]: string };
  values: { [field: string]: string };
  notifications: boolean;
  help: boolean;
  password_typed: boolean;
  host_valid: boolean;
  avatar: { url: string };
  can_apply: boolean;
  busy: boolean;
}

export interface ParticipantsState {
  title: string;
  can_add: boolean;
  picker: { rows: { key: string; username: string; picked: boolean }[]; done: string; cancel: string } | null;
}

export interface DeleteEnterpriseState extends DeleteState {
  labels: { [name: string]: string };
  record: {
    name: string;
    host: string;
    description: string;
    participants: number;
    age: number;
    age_unit: string;
  } | null;
}

export interface EnterpriseTestState {
  title: string;
  label: string;
  apply_text: string;
  value: string;
  valid: boolean;
}

export interface ScannedCard {
  header: string;
  username: string;
  name: string;
  photo: string;
  buttons: { text: string; action: string; role?: string }[];
}

// The published state read through one of the types above.
export function stateOf<T>(props: ScreenProps): T {
  return props.state as unknown as T;
}

// A keyed list in the order the core gave its items.
export function listOf<T>(props: ScreenProps, name: string): T[] {
  const list = props.lists[name];
  if (!list) return [];
  return (Array.from(list.values()) as unknown as (T & { order?: number })[]).sort(
    (a, b) => (a.order ?? 0) - (b.order ?? 0),
  );
}

export type { Json };
