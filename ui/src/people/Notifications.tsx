// "Notifications": the notification centre. The core classifies, filters, labels and decides what a tap
// and each menu entry do; this view draws the rows (windowed: the list may be long), the details dialog, and
// forwards taps, menus and the filter.
import { t } from "../i18n";
import type { ScreenProps } from "../shell/screen";
import { VirtualList } from "../components/VirtualList";
import { type InfoDialog, type NotificationRow, type NotificationsState, listOf, stateOf } from "./types";
import "../messaging/Chats.css";
import "./people.css";
import { ArrowLeft, ChevronDown, EllipsisVertical, RefreshCw } from "../components/icons";
import { Avatar } from "../components/Avatar";

const kRowHeight = 72;

function Row({ row, act }: { row: NotificationRow; act: ScreenProps["act"] }) {
  const menu = () => void act("menu", { id: row.key });
  return (
    <div
      class={`notification-row notification-${row.kind}`}
      data-notification={row.key}
      onContextMenu={(event) => {
        event.preventDefault();
        menu();
      }}
    >
      <Avatar class="contact-avatar" url={row.avatar} size={45} />
      <button type="button" class="contact-text" onClick={() => void act("open", { id: row.key })}>
        {row.label !== "" && <span class="notification-label">{t(row.label)}</span>}
        <span class="contact-detail">{row.text_is_key ? t(row.text) : row.text}</span>
      </button>
      <span class="chat-date">{row.date}</span>
      <button type="button" class="contact-menu" aria-label={t("app.controls.menu")} onClick={menu}>
        <EllipsisVertical />
      </button>
    </div>
  );
}

function Info({ info, act }: { info: InfoDialog; act: ScreenProps["act"] }) {
  return (
    <div class="alert-backdrop" onClick={() => void act("info_close")}>
      <div class="alert notification-info" role="dialog" aria-modal="true" onClick={(event) => event.stopPropagation()}>
        <h2>{t(info.header)}</h2>
        <dl>
          {info.rows.map((row) => (
            <div key={row.label}>
              <dt>{t(row.label)}</dt>
              <dd>{row.value}</dd>
            </div>
          ))}
        </dl>
        <div class="alert-buttons">
          <button type="button" onClick={() => void act("info_close")}>
            {t("notifications.notifications.ok")}
          </button>
        </div>
      </div>
    </div>
  );
}

export function Notifications({ state, lists, act }: ScreenProps) {
  const s = stateOf<NotificationsState>(state);
  const rows = listOf<NotificationRow>(lists, "notifications");
  return (
    <div class="chats notifications">
      <div class="chats-list-pane people-pane">
        <header class="chats-header">
          <button type="button" class="directory-back" onClick={() => history.back()} aria-label={t("app.controls.back")}>
            <ArrowLeft />
          </button>
          <h1>{t(s.title ?? "notifications.notifications.notifications")}</h1>
          <button type="button" onClick={() => void act("refresh")} aria-label={t("app.controls.refresh")}>
            <RefreshCw />
          </button>
          <button type="button" class="notifications-filter" onClick={() => void act("filter_menu")}>
            {t(s.category_label ?? "notifications.notifications.show_all")} <ChevronDown />
          </button>
          <button type="button" class="notifications-menu" onClick={() => void act("screen_menu")} aria-label={t("app.controls.menu")}>
            <EllipsisVertical />
          </button>
        </header>
        {s.loaded !== true && rows.length === 0 && <div class="spinner directory-spinner" role="progressbar" aria-label={t("app.controls.loading")} />}
        <VirtualList
          items={rows}
          rowHeight={kRowHeight}
          itemKey={(row) => row.key}
          label={t("notifications.notifications.notifications")}
          render={(row) => <Row row={row} act={act} />}
        />
      </div>
      {s.info && <Info info={s.info} act={act} />}
    </div>
  );
}
