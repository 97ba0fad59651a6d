// Hands a chosen file to the core in parts ("file_begin", "file_part", "file_end"); the core writes it to
// disk and decides what happens with it.
import type { Act } from "./featureTypes";

const kPart = 768 * 1024; // bytes per call

function readBase64(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ""));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

// The id the core gave the file.
export async function sendFile(file: File, act: Act): Promise<string> {
  const begun = (await act("file_begin", {
    name: file.name,
    type: file.type || "application/octet-stream",
    size: file.size,
  })) as { id?: string } | null;
  const id = begun?.id ?? "";
  try {
    for (let offset = 0; offset < file.size; offset += kPart) {
      await act("file_part", { id, data: await readBase64(file.slice(offset, offset + kPart)) });
    }
    await act("file_end", { id });
  } catch (error) {
    await act("file_abort", { id });
    throw error;
  }
  return id;
}
