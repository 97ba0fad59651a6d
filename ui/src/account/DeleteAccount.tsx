import type { ScreenProps } from "../shell/screen";
import { Confirm } from "./parts";
import { stateOf, type DeleteState } from "./types";

export function DeleteAccount(props: ScreenProps) {
  const state = stateOf<DeleteState>(props);
  return (
    <Confirm
      question={state.question}
      sure={state.sure}
      no={state.keep ?? ""}
      yes={state.delete ?? ""}
      busy={state.busy}
      act={props.act}
      noAction="keep"
      yesAction="delete"
    />
  );
}
