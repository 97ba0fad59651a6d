// A specialist card as the own-card and another user's card screens draw it.
import { t } from "../i18n";
import { Avatar } from "./parts";
import type { SpecialistCardView, SpecialistState } from "./types";

export function SpecialistCard({ card, texts }: { card: SpecialistCardView; texts: SpecialistState["texts"] }) {
  return (
    <section class="specialist-card">
      <Avatar url={card.photo} size={96} />
      <strong>{card.name}</strong>
      {card.location && <p class="specialist-location">{card.location}</p>}
      {card.status && <p class={`specialist-status${card.rejected ? " rejected" : ""}`}>{t(card.status)}</p>}
      <h2>{t(texts.what_i_can_do)}</h2>
      <ul class="specialist-categories">
        {card.categories.map((name) => (
          <li key={name}>{name}</li>
        ))}
      </ul>
      <h2>{t(texts.short_description)}</h2>
      <p>{card.description}</p>
    </section>
  );
}
