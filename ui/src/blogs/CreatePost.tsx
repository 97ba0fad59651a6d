// "CreatePost" and "EditPost": the post form. Files go to the core in parts; a video's first frame becomes its
// poster. What may be chosen and when the button works is the core's to say.
import { useEffect, useRef } from "preact/hooks";
import { useFileDrop } from "../components/fileDrop";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { goBack } from "./back";
import { type PostForm, as } from "./types";
import "./blogs.css";
import { ArrowLeft, Paperclip, TriangleAlert, X } from "../components/icons";
import { MediaIcon } from "../components/MediaIcon";

const kPart = 768 * 1024; // bytes of a file sent to the core per call

export function readBase64(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ""));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

// The video's first frame at its own size, as a JPEG (Base64), or "" when none can be drawn.
function posterOf(file: File): Promise<string> {
  return new Promise((resolve) => {
    const url = URL.createObjectURL(file);
    const video = document.createElement("video");
    const done = (data: string) => {
      URL.revokeObjectURL(url);
      resolve(data);
    };
    video.muted = true;
    video.preload = "auto";
    video.onloadeddata = () => {
      const canvas = document.createElement("canvas");
      canvas.width = video.videoWidth;
      canvas.height = video.videoHeight;
      const context = canvas.getContext("2d");
      if (!context || !canvas.width) return done("");
      context.drawImage(video, 0, 0);
      done(canvas.toDataURL("image/jpeg", 0.8).replace(/^data:[^,]*,/, ""));
    };
    video.onerror = () => done("");
    window.setTimeout(() => done(""), 5000);
    video.src = url;
  });
}

async function sendFiles(files: FileList | File[], act: ScreenProps["act"]) {
  const list = Array.from(files);
  for (const file of list) {
    const type = file.type || "application/octet-stream";
    const begun = (await act("attach_begin", { name: file.name, type, size: file.size, count: list.length })) as {
      id: string;
      refused: boolean;
    };
    if (begun.refused) {
      await act("attach_abort", { id: begun.id });
      continue;
    }
    try {
      for (let offset = 0; offset < file.size; offset += kPart) {
        await act("attach_part", { id: begun.id, data: await readBase64(file.slice(offset, offset + kPart)) });
      }
      const added = (await act("attach_end", { id: begun.id })) as { id?: string } | null;
      if (added?.id && type.startsWith("video/")) {
        const poster = await posterOf(file);
        if (poster) await act("poster", { id: added.id, data: poster });
      }
    } catch (error) {
      await act("attach_abort", { id: begun.id });
      throw error;
    }
  }
}

export function CreatePost({ state, act }: ScreenProps) {
  const form = as<PostForm>(state.form);
  const text = useRef<HTMLTextAreaElement>(null);
  const picker = useRef<HTMLInputElement>(null);
  const editing = state.mode === "edit";
  // Files dropped on the form or pasted into it take the file button's way; the core says what it accepts.
  const drop = useFileDrop((files) => void sendFiles(files, act), !!form?.loaded);
  useEffect(() => {
    if (form && text.current && text.current.value !== form.text) text.current.value = form.text;
  }, [form?.revision ?? 0]);
  if (!form) return <div class="post-form" />;
  const group = editing ? "editpost.editpost." : "createpost.createpost.";
  return (
    <div class={drop.over ? "post-form drop-over" : "post-form"} {...drop.handlers}>
      <header class="blog-header-bar">
        <button type="button" onClick={goBack} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        <h1>{t(`${group}${editing ? "edit_post" : "create_post"}`)}</h1>
      </header>
      {!form.loaded && <progress class="blog-progress" />}
      {form.blog && <p class="post-form-blog">{form.blog}</p>}
      {form.blocked && <p class="blog-notice">{t(form.blocked)}</p>}
      <label class="toggle">
        <input type="checkbox" checked={form.moment} onChange={(e) => void act("moment", { on: (e.currentTarget as HTMLInputElement).checked })} />
        {t(`${group}make_it_a_moment`)}
      </label>
      {!editing && form.moment && <p class="hint">{t("createpost.createpost.this_post_will_be_available_for_a_limited_amount_of_time")}</p>}
      {!editing && form.paid && (
        <label class="toggle">
          <input
            type="checkbox"
            checked={form.subscribers_only}
            onChange={(e) => void act("subscribers_only", { on: (e.currentTarget as HTMLInputElement).checked })}
          />
          {t("createpost.createpost.make_it_available_to_subscribers_only")}
        </label>
      )}
      <ul class="post-form-media">
        {form.attachments.map((a) => (
          <li key={a.id} data-type={a.type}>
            {a.type === "image" && a.url ? <img src={a.url} alt="" /> : <span class="media-icon"><MediaIcon type={a.type} /></span>}
            <span class="media-name">{a.name}</span>
            {a.type === "video" && !a.ready && !a.failed && <progress max={1} value={a.progress} />}
            {a.failed && <span class="media-failed"><TriangleAlert /></span>}
            <button type="button" aria-label={t("app.controls.remove")} onClick={() => void act("detach", { id: a.id })}>
              <X />
            </button>
          </li>
        ))}
      </ul>
      <input
        ref={picker}
        type="file"
        multiple
        hidden
        onChange={(e) => {
          const input = e.currentTarget as HTMLInputElement;
          if (input.files?.length) void sendFiles(input.files, act).finally(() => (input.value = ""));
        }}
      />
      <button type="button" class="post-form-attach" onClick={() => picker.current?.click()}>
        <Paperclip /> {t("createpost.createpost.choose_file")}
      </button>
      <label class="post-form-text">
        {t(`${group}description`)}
        <textarea
          ref={text}
          maxLength={500}
          onInput={(e) => void act("text", { text: (e.currentTarget as HTMLTextAreaElement).value })}
        />
        <small class="counter">{form.count}</small>
      </label>
      <button type="button" class="primary post-form-submit" disabled={!form.can_submit} onClick={() => void act("submit")}>
        {t(editing ? "editpost.editpost.edit" : "createpost.createpost.create")}
      </button>
    </div>
  );
}
