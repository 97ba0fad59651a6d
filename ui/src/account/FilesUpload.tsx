// The upload panel of "Files": the chosen files (pictures previewed), "Upload to SFS", "Upload to DFS" and
// the progress of the batch.
import { useEffect, useRef, useState } from "preact/hooks";
import { t } from "../i18n";
import type { Act, UploadPanel } from "./featureTypes";
import { sizeText } from "./FilePanels";
import { sendFile } from "./fileTransfer";
import { X } from "../components/icons";

export function FilesUpload({ upload, act }: { upload: UploadPanel; act: Act }) {
  // Previews of the pictures this page handed over, by the id the core gave them.
  const [previews, setPreviews] = useState<Record<string, string>>({});
  const [sending, setSending] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => () => Object.values(previews).forEach((url) => URL.revokeObjectURL(url)), []);

  const choose = async (files: FileList | null) => {
    if (!files) return;
    setSending(true);
    try {
      for (const file of Array.from(files)) {
        const id = await sendFile(file, act);
        if (file.type.startsWith("image/")) {
          const url = URL.createObjectURL(file);
          setPreviews((all) => ({ ...all, [id]: url }));
        }
      }
    } finally {
      setSending(false);
      if (input.current) input.current.value = "";
    }
  };
  const busy = upload.busy || sending;
  return (
    <div class="alert-backdrop">
      <section class="alert files-upload" role="dialog" aria-modal="true">
        <h2>{t("files.files.upload_new_file")}</h2>
        <label class="files-choose">
          {t("files.files.select_files")}
          <input
            ref={input}
            type="file"
            multiple
            disabled={busy}
            onChange={(event) => void choose(event.currentTarget.files)}
          />
        </label>
        <ul class="files-chosen">
          {upload.chosen.map((file) => (
            <li key={file.key}>
              {file.picture && previews[file.key] && <img src={previews[file.key]} alt="" />}
              <span class="file-name">{file.name}</span>
              <span class="file-meta">{sizeText(file.size_value, file.size_unit)}</span>
              <button
                type="button"
                disabled={busy}
                aria-label={t("files.files.delete")}
                onClick={() => void act("upload_remove", { key: file.key })}
              >
                <X />
              </button>
            </li>
          ))}
        </ul>
        {upload.busy && <progress class="files-progress" max={1} value={upload.progress} />}
        <div class="alert-buttons">
          <button type="button" disabled={busy} onClick={() => void act("upload_close")}>
            {t("files.files.cancel")}
          </button>
          <button
            type="button"
            disabled={busy || upload.chosen.length === 0}
            onClick={() => void act("upload", { storage: "SFS" })}
          >
            {t("files.files.upload_to_sfs")}
          </button>
          <button
            type="button"
            disabled={busy || upload.chosen.length === 0}
            onClick={() => void act("upload", { storage: "DFS" })}
          >
            {t("files.files.upload_to_dfs")}
          </button>
        </div>
      </section>
    </div>
  );
}
