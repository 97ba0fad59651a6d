// "CreateBlog", "EditBlog" and "DeleteBlog".
import { useEffect, useRef, useState } from "preact/hooks";
import { ImageEditor } from "../components/ImageEditor";
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { goBack } from "./back";
import { readBase64 } from "./CreatePost";
import type { CreateForm, DeleteInfo, EditForm } from "./types";
import "./blogs.css";
import { ArrowLeft, Image } from "../components/icons";

export function AvatarPicker({ avatar, busy, act }: { avatar: string; busy: boolean; act: ScreenProps["act"] }) {
  const [chosen, setChosen] = useState<File | null>(null);
  return (
    <div class="blog-form-avatar">
      {avatar ? <img src={avatar} alt="" /> : <span class="avatar-empty"><Image /></span>}
      <label class="link">
        {busy ? "…" : t("createblog.createblog.choose_file")}
        <input
          type="file"
          accept="image/png,image/jpeg,image/gif,image/bmp,image/webp"
          hidden
          onChange={(e) => {
            const input = e.currentTarget as HTMLInputElement;
            const file = input.files?.[0];
            input.value = "";
            if (file) setChosen(file);
          }}
        />
      </label>
      {chosen && (
        <ImageEditor
          source={chosen}
          onCancel={() => setChosen(null)}
          onApply={async (crop) => {
            const file = chosen;
            setChosen(null);
            void act("avatar", { name: file.name, type: file.type, data: await readBase64(file), crop: { ...crop } });
          }}
        />
      )}
    </div>
  );
}

// Text fields keep what the user types; the core's value comes back only after it changed it (a revision).
function Field({ value, revision, onText, multiline, max, cls }: { value: string; revision: number; onText: (text: string) => void; multiline?: boolean; max: number; cls: string }) {
  const ref = useRef<HTMLInputElement & HTMLTextAreaElement>(null);
  useEffect(() => {
    if (ref.current && ref.current.value !== value) ref.current.value = value;
  }, [revision]);
  const onInput = (e: Event) => onText((e.currentTarget as HTMLInputElement).value);
  return multiline ? (
    <textarea ref={ref} class={cls} maxLength={max} onInput={onInput} />
  ) : (
    <input ref={ref} class={cls} maxLength={max} onInput={onInput} />
  );
}

export function CreateBlog({ state, act }: ScreenProps) {
  const form = state.form as unknown as CreateForm | null;
  if (!form) return <div class="blog-form" />;
  return (
    <div class="blog-form">
      <header class="blog-header-bar">
        <button type="button" onClick={goBack} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        <h1>{t("createblog.createblog.create_blog")}</h1>
      </header>
      <AvatarPicker avatar={form.avatar} busy={form.avatar_busy} act={act} />
      <label>
        {t("createblog.createblog.name")} <small class="counter">{form.name_count}</small>
        <Field value={form.name} revision={form.revision} max={50} cls="blog-form-name" onText={(text) => void act("name", { text })} />
      </label>
      <label>
        {t("createblog.createblog.description")} <small class="counter">{form.description_count}</small>
        <Field value={form.description} revision={form.revision} max={500} multiline cls="blog-form-description" onText={(text) => void act("description", { text })} />
      </label>
      <label class="toggle">
        <input type="checkbox" checked={form.private} onChange={(e) => void act("private", { on: (e.currentTarget as HTMLInputElement).checked })} />
        {t("createblog.createblog.make_it_private")}
      </label>
      <label class="toggle">
        <input
          type="checkbox"
          checked={form.paid}
          disabled={form.private}
          onChange={(e) => void act("paid", { on: (e.currentTarget as HTMLInputElement).checked })}
        />
        {t("createblog.createblog.allow_optional_paid_subscriptions")}
      </label>
      {form.paid && (
        <label>
          {t("createblog.createblog.monthly_price")}
          <input
            type="number"
            min="0"
            step="0.01"
            value={form.price || ""}
            onChange={(e) => void act("price", { value: (e.currentTarget as HTMLInputElement).value })}
          />
        </label>
      )}
      <button type="button" class="primary blog-form-create" disabled={!form.can_create} onClick={() => void act("create")}>
        {t("createblog.createblog.create")}
      </button>
    </div>
  );
}

export function EditBlog({ state, act }: ScreenProps) {
  const form = state.form as unknown as EditForm | null;
  if (!form) return <div class="blog-form"><progress class="blog-progress" /></div>;
  const apply = (shown: boolean) =>
    shown && (
      <button type="button" class="link apply" disabled={form.busy} onClick={() => void act("apply")}>
        {t("editblog.editblog.apply")}
      </button>
    );
  return (
    <div class="blog-form">
      <header class="blog-header-bar">
        <button type="button" onClick={goBack} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        <h1>{t("editblog.editblog.edit_blog")}</h1>
      </header>
      <AvatarPicker avatar={form.avatar} busy={form.busy} act={act} />
      {apply(form.avatar_changed)}
      <label>
        {t("editblog.editblog.name")}
        <Field value={form.name} revision={form.revision} max={50} cls="blog-form-name" onText={(text) => void act("name", { text })} />
        {apply(form.name_changed)}
      </label>
      <label>
        {t("editblog.editblog.description")}
        <Field value={form.description} revision={form.revision} max={500} multiline cls="blog-form-description" onText={(text) => void act("description", { text })} />
        {apply(form.description_changed)}
      </label>
    </div>
  );
}

export function DeleteBlog({ state, act }: ScreenProps) {
  const blog = state.blog as unknown as DeleteInfo | null;
  return (
    <div class="blog-form delete">
      <header class="blog-header-bar">
        <button type="button" onClick={goBack} aria-label={t("app.controls.back")}>
          <ArrowLeft />
        </button>
        <h1>{t("deleteblog.deleteblog.delete_blog")}</h1>
      </header>
      {!blog && <progress class="blog-progress" />}
      {blog && (
        <>
          <img class="blog-avatar" src={blog.avatar} alt="" />
          <h2>{blog.name}</h2>
          <p>{t("deleteblog.deleteblog.posts")} {blog.posts}</p>
          <p>{t("deleteblog.deleteblog.moments")} {blog.moments}</p>
          <p>{t("deleteblog.deleteblog.subscribers")} {blog.subscribers}</p>
          <p>
            {t("deleteblog.deleteblog.exists_for")} {blog.exists_for} {t("deleteblog.deleteblog.days_months_years")}
          </p>
          <p class="question">{t("deleteblog.deleteblog.do_you_realy_want_to_delete_this_blog")}</p>
          <button type="button" class="primary" onClick={() => void act("no")}>
            {t("deleteblog.deleteblog.no_i_ve_changed_my_mind")}
          </button>
          <button type="button" class="danger" onClick={() => void act("yes")}>
            {t("deleteblog.deleteblog.yes")}
          </button>
        </>
      )}
    </div>
  );
}
