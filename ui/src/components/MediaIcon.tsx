// The icon of an attachment by its kind, where no preview of it is shown.
import { FileText, Film, Image, Music } from "./icons";

const byType: Record<string, typeof FileText> = { image: Image, video: Film, audio: Music };

export function MediaIcon({ type }: { type: string }) {
  const Icon = byType[type] ?? FileText;
  return <Icon />;
}
