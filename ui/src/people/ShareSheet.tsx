// The copy-address sheet of a share: the desktop has no system share dialog, so the address is shown with
// "Copy url".
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import type { Share } from "./types";

export function ShareSheet({ share, act }: { share: Share; act: ScreenProps["act"] }) {
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(share.url);
    } catch {
      // Without clipboard access the address stays selectable in the field.
    }
    void act("share_copied");
  };
  return (
    <div class="alert-backdrop sheet-backdrop" onClick={() => void act("share_close")}>
      <div class="sheet chat-share" role="dialog" aria-modal="true" onClick={(event) => event.stopPropagation()}>
        <h2>{t(share.header)}</h2>
        <p class="chat-share-title">{t(share.title)}</p>
        <p>{t(share.text)}</p>
        <input class="chat-share-url" readOnly value={share.url} />
        <button type="button" class="sheet-button" onClick={() => void copy()}>
          {t("components.toast-share.copy_url")}
        </button>
        <button type="button" class="sheet-button" onClick={() => void act("share_close")}>
          {t("components.toast-share.close")}
        </button>
      </div>
    </div>
  );
}
