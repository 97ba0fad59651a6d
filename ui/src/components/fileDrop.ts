// Files dropped from the file manager on a composer, or pictures pasted into it, go the same way as files
// chosen from the attachment menu: the view hands them to the core, which decides what becomes of them.
import { useState } from "preact/hooks";

// Whether a drag carries files (as opposed to text or a link dragged inside the page).
export function carriesFiles(transfer: DataTransfer | null): boolean {
  return !!transfer && Array.from(transfer.types).includes("Files");
}

// The files of a drop or a paste; a copied picture arrives as a file item without a file list in some engines.
export function filesOf(transfer: DataTransfer | null): File[] {
  if (!transfer) return [];
  if (transfer.files.length) return Array.from(transfer.files);
  const files: File[] = [];
  for (const item of Array.from(transfer.items)) {
    const file = item.kind === "file" ? item.getAsFile() : null;
    if (file) files.push(file);
  }
  return files;
}

// Handlers for an element that takes dropped and pasted files, and whether files are being dragged over it
// (to show where they will land). `enabled` false refuses them as the attachment button would.
export function useFileDrop(onFiles: (files: File[]) => void, enabled = true) {
  const [over, setOver] = useState(false);
  return {
    over,
    handlers: {
      onDragOver: (event: DragEvent) => {
        if (!carriesFiles(event.dataTransfer)) return;
        event.preventDefault();
        if (event.dataTransfer) event.dataTransfer.dropEffect = enabled ? "copy" : "none";
        if (enabled) setOver(true);
      },
      onDragLeave: (event: DragEvent) => {
        const into = event.relatedTarget as Node | null;
        if (into && (event.currentTarget as Node).contains(into)) return;
        setOver(false);
      },
      onDrop: (event: DragEvent) => {
        if (!carriesFiles(event.dataTransfer)) return;
        event.preventDefault();
        event.stopPropagation();
        setOver(false);
        const files = filesOf(event.dataTransfer);
        if (enabled && files.length) onFiles(files);
      },
      onPaste: (event: ClipboardEvent) => {
        const files = filesOf(event.clipboardData);
        if (!files.length) return; // text pastes as text
        event.preventDefault();
        if (enabled) onFiles(files);
      },
    },
  };
}

// A file dropped anywhere else must not replace the page (the web view would open it in place of the client).
export function refuseStrayDrops(): void {
  const refuse = (event: DragEvent) => {
    if (!carriesFiles(event.dataTransfer) || event.defaultPrevented) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = "none";
  };
  window.addEventListener("dragover", refuse);
  window.addEventListener("drop", refuse);
}
