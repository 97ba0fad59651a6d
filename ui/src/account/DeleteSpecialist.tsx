import type { ScreenProps } from "../shell/screen";
import { Avatar, Confirm } from "./parts";
import { stateOf, type DeleteState, type SpecialistCardView } from "./types";

export function DeleteSpecialist(props: ScreenProps) {
  const state = stateOf<DeleteState & { card: SpecialistCardView | null }>(props);
  return (
    <Confirm question={state.question} no={state.no ?? ""} yes={state.yes ?? ""} busy={state.busy} act={props.act} noAction="no" yesAction="yes">
      {state.card && (
        <section class="did-header">
          <Avatar url={state.card.photo} size={72} />
          <strong>{state.card.name}</strong>
          <span>{state.card.location}</span>
        </section>
      )}
    </Confirm>
  );
}
