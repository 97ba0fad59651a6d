// "ChatStatistics" and "DeleteChat": the chat's counts and age; the delete screen asks before deleting.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { AdminHeader } from "./ChatDetails";
import { type ChatStatisticsState, stateOf } from "./types";
import "./ChatAdmin.css";

function Statistics({ props }: { props: ScreenProps }) {
  const s = stateOf<ChatStatisticsState>(props);
  const g = s.deleting ? "deletechat.deletechat." : "chatstatistics.chatstatistics.";
  const v = s.statistics;
  return (
    <div class="chat-admin chat-statistics">
      <AdminHeader title={s.title ?? `${g}chat_statistics`} />
      {v ? (
        <section class="admin-card">
          {v.avatar && <img class="admin-avatar" src={v.avatar} alt="" />}
          <dl class="admin-fields">
            <dt>{t(`${g}exists_for`)}</dt>
            <dd class="statistics-age">
              {v.age} <small>{t(`${g}days_months_years`)}</small>
            </dd>
            <dt>{t(`${g}messages`)}</dt>
            <dd class="statistics-messages">{v.messages}</dd>
            <dt>{s.deleting ? t(`${g}participants`) : t(v.participants_label)}</dt>
            <dd>{v.participants}</dd>
            <dt>{t(`${g}poll`)}</dt>
            <dd>{v.polls}</dd>
          </dl>
        </section>
      ) : (
        <progress class="admin-progress" />
      )}
      {s.deleting && (
        <section class="admin-card delete-chat">
          <p>{t("deletechat.deletechat.are_you_sure_you_want_to_delete_this_chat")}</p>
          <button type="button" class="sheet-button destructive" disabled={s.busy === true} onClick={() => void props.act("yes")}>
            {t("deletechat.deletechat.yes")}
          </button>
          <button type="button" class="sheet-button" onClick={() => void props.act("no")}>
            {t("deletechat.deletechat.no_i_ve_changed_my_mind")}
          </button>
        </section>
      )}
    </div>
  );
}

export function ChatStatistics(props: ScreenProps) {
  return <Statistics props={props} />;
}

export function DeleteChat(props: ScreenProps) {
  return <Statistics props={props} />;
}
