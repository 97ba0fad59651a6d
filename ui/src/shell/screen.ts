import type { Json } from "../bridge";

export type State = { [key: string]: Json };
export type Lists = { [list: string]: Map<string, Json> };

export interface ScreenProps {
  state: State;
  lists: Lists;
  params: { [key: string]: Json };
  act: (action: string, args?: Json) => Promise<Json>;
}
