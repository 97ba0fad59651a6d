// A QR code drawn from the module path the core made (no markup from outside), the logo over its centre.
import type { QrState } from "./types";

export function QrCode({ qr, width, label }: { qr: QrState; width: number | string; label: string }) {
  return (
    <div class="account-qr" style={{ width, height: width }} data-qr-text={qr.text}>
      <svg viewBox={`0 0 ${qr.size} ${qr.size}`} width="100%" height="100%" shape-rendering="crispEdges" role="img" aria-label={label}>
        <rect width={qr.size} height={qr.size} fill="#fff" />
        <path d={qr.path} fill="#000" />
      </svg>
      <img class="account-qr-logo" src="/images/logo.svg" alt="" />
    </div>
  );
}
