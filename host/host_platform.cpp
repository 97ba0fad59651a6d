/*
 * Gives the client desktop services (save and open dialogs, a confirm dialog, outside links,
 * notifications, window activation and preferences) that may be asked for from any thread but must
 * run on GTK's main thread, so each call is queued there through onGtkThread. State lives in a
 * Shared object held by shared_ptr: every queued lambda, dialog job and registered notification
 * action keeps its own reference, so callbacks that fire after the HostPlatform is gone still find
 * valid state. Dialog jobs are heap structs freed by their response callbacks after done is
 * called. A notification carries its click data as JSON text in an action target; activating the
 * action parses it back and passes it to the handler set by setNotificationHandler.
 */
#include "host/host_platform.h"

#include <boost/json.hpp>
#include <cstring>
#include <mutex>
#include <utility>

namespace velmora::host {

namespace json = boost::json;

// State shared between HostPlatform and the callbacks it queues; it lives until the last of them
// drops its reference.
struct HostPlatform::Shared {
  GtkApplication* app = nullptr;
  std::function<GtkWindow*()> current_window;
  std::function<void(core::DesktopPreferences)> apply_preferences;
  std::mutex handler_mutex;
  std::function<void(json::value, std::string)> handler;

  // Null when no window callback was given or it returns none; dialogs then open without a parent.
  GtkWindow* parent() const { return current_window ? current_window() : nullptr; }

  void click(const char* payload) {
    json::value click_data;
    std::string action_id;
    boost::system::error_code ec;
    // A null payload is parsed as empty text, which fails; like any payload that is not an object,
    // it leaves click_data null and action_id empty, and the handler is still called.
    json::value parsed = json::parse(payload == nullptr ? "" : payload, ec);
    if (!ec && parsed.is_object()) {
      const auto& fields = parsed.as_object();
      if (const auto* data = fields.if_contains("click_data")) click_data = *data;
      if (const auto* id = fields.if_contains("action_id"); id != nullptr && id->is_string()) {
        action_id = std::string(id->as_string());
      }
    }
    // The handler is copied under the lock and called outside it, so it may call
    // setNotificationHandler itself without deadlocking on the non-recursive mutex.
    std::function<void(json::value, std::string)> copy;
    {
      std::lock_guard lock(handler_mutex);
      copy = handler;
    }
    if (copy) copy(std::move(click_data), std::move(action_id));
  }
};

namespace {

using Shared = HostPlatform::Shared;

// Runs `fn` on the GTK main thread (the default main context): at once when called there, else queued.
void onGtkThread(std::function<void()> fn) {
  // g_main_context_invoke_full carries only a pointer, so the function goes to the heap; the
  // destroy callback deletes it after it ran or when the call is dropped.
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Secret-bearing bytes (a key backup) are overwritten before their memory is returned.
void wipe(std::string& bytes) {
  // Writes through volatile so the zeroing is not dropped as stores to memory about to be freed.
  volatile char* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

// Wraps the string's buffer in a GBytes without copying it again; when the last reference goes,
// the free function wipes and deletes the string.
GBytes* ownedBytes(std::string bytes) {
  auto* heap = new std::string(std::move(bytes));
  return g_bytes_new_with_free_func(
      heap->data(), heap->size(),
      [](gpointer data) {
        auto* text = static_cast<std::string*>(data);
        wipe(*text);
        delete text;
      },
      heap);
}

// Silences deprecation warnings for the dialog calls up to the matching end macro.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

GtkFileChooserNative* newChooser(const Shared& shared, const char* title, GtkFileChooserAction action,
                                 const char* accept) {
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(title, shared.parent(), action, accept, "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  return native;
}

// Holds the one reference to `bytes` made by ownedBytes; every path that ends the job unrefs it.
struct SaveJob {
  std::shared_ptr<Shared> shared;
  GBytes* bytes;
  std::function<void(bool)> done;
};

struct OpenJob {
  std::shared_ptr<Shared> shared;
  std::function<void(std::optional<std::string>)> done;
};

struct ConfirmJob {
  std::shared_ptr<Shared> shared;
  std::function<void(bool)> done;
};

void saveResponse(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* job = static_cast<SaveJob*>(data);
  // Cancel or closing the chooser gives no file, and the job reports false without writing.
  GFile* file =
      response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)) : nullptr;
  // The chooser is released as soon as its answer is read; the job no longer needs it.
  g_object_unref(dialog);
  if (file == nullptr) {
    job->done(false);
    g_bytes_unref(job->bytes);
    delete job;
    return;
  }
  // Private: the file may be the only copy of the account's private key.
  g_file_replace_contents_bytes_async(
      file, job->bytes, nullptr, FALSE,
      static_cast<GFileCreateFlags>(G_FILE_CREATE_PRIVATE | G_FILE_CREATE_REPLACE_DESTINATION), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* job = static_cast<SaveJob*>(data);
        GError* error = nullptr;
        // Failure details are dropped: done only learns whether the file was written.
        const gboolean ok = g_file_replace_contents_finish(G_FILE(source), result, nullptr, &error);
        if (error != nullptr) g_error_free(error);
        job->done(ok == TRUE);
        g_bytes_unref(job->bytes);
        delete job;
      },
      job);
  g_object_unref(file);
}

void openResponse(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* job = static_cast<OpenJob*>(data);
  GFile* file =
      response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)) : nullptr;
  g_object_unref(dialog);
  if (file == nullptr) {
    job->done(std::nullopt);
    delete job;
    return;
  }
  g_file_load_contents_async(
      file, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* job = static_cast<OpenJob*>(data);
        char* contents = nullptr;
        gsize length = 0;
        GError* error = nullptr;
        std::optional<std::string> bytes;
        // On success the text is copied out and GIO's buffer is zeroed before it is freed, since
        // it may hold a key backup.
        if (g_file_load_contents_finish(G_FILE(source), result, &contents, &length, nullptr, &error)) {
          bytes.emplace(contents, length);
          std::memset(contents, 0, length);
        }
        g_free(contents);
        if (error != nullptr) g_error_free(error);
        // A read failure reports nothing, the same as a cancelled chooser.
        job->done(std::move(bytes));
        delete job;
      },
      job);
  g_object_unref(file);
}

void confirmResponse(GtkDialog* dialog, int response, gpointer data) {
  auto* job = static_cast<ConfirmJob*>(data);
  gtk_window_destroy(GTK_WINDOW(dialog));
  // Any response other than Confirm's, such as Cancel or closing the dialog, gives false.
  job->done(response == GTK_RESPONSE_ACCEPT);
  delete job;
}

G_GNUC_END_IGNORE_DEPRECATIONS

void addClickAction(GtkApplication* app, const char* name, const std::shared_ptr<Shared>& shared) {
  // Takes a string parameter: the JSON text built by clickPayload.
  GSimpleAction* action = g_simple_action_new(name, G_VARIANT_TYPE_STRING);
  // The action holds a reference on the shared state until the action goes away with the application.
  auto* keep = new std::shared_ptr<Shared>(shared);
  // The destroy callback deletes the kept shared_ptr when the handler is disconnected, releasing
  // that reference.
  g_signal_connect_data(
      action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer data) {
        // An activation without a parameter passes null, which click turns into empty data.
        const char* payload = parameter != nullptr ? g_variant_get_string(parameter, nullptr) : nullptr;
        (*static_cast<std::shared_ptr<Shared>*>(data))->click(payload);
      }),
      keep, [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Shared>*>(data); },
      static_cast<GConnectFlags>(0));
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
  // The action map keeps its own reference; this one is no longer needed.
  g_object_unref(action);
}

// Action targets are strings, so data and button id travel as JSON text, e.g.
// {"click_data":{"chat":5},"action_id":"reply"}, and click() parses them back.
std::string clickPayload(const json::value& click_data, const std::string& action_id) {
  return json::serialize(json::object{{"click_data", click_data}, {"action_id", action_id}});
}

}  // namespace

// Takes a reference on the application, dropped by the destructor's queued task; the two
// notification actions are registered later on the GTK thread.
HostPlatform::HostPlatform(GtkApplication* app, std::function<GtkWindow*()> current_window,
                           std::function<void(core::DesktopPreferences)> apply_preferences)
    : shared_(std::make_shared<Shared>()) {
  shared_->app = app;
  shared_->current_window = std::move(current_window);
  shared_->apply_preferences = std::move(apply_preferences);
  g_object_ref(app);
  onGtkThread([shared = shared_] {
    addClickAction(shared->app, "notification-open", shared);
    addClickAction(shared->app, "notification-button", shared);
  });
}

// The handler is cleared first, so a click still queued reaches nothing; the actions are then
// removed and the application released on the GTK thread.
HostPlatform::~HostPlatform() {
  {
    std::lock_guard lock(shared_->handler_mutex);
    shared_->handler = nullptr;
  }
  // Captures only the application pointer, which stays valid through the reference taken in the
  // constructor.
  onGtkThread([app = shared_->app] {
    g_action_map_remove_action(G_ACTION_MAP(app), "notification-open");
    g_action_map_remove_action(G_ACTION_MAP(app), "notification-button");
    g_object_unref(app);
  });
}

void HostPlatform::saveFile(std::string suggested_name, std::string bytes, std::function<void(bool)> done) {
  // The bytes move into a GBytes at once, on the calling thread; the job is freed by saveResponse.
  auto* job = new SaveJob{shared_, ownedBytes(std::move(bytes)), std::move(done)};
  onGtkThread([job, name = std::move(suggested_name)] {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkFileChooserNative* native =
        newChooser(*job->shared, "Save File", GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(native), name.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(native, "response", G_CALLBACK(saveResponse), job);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  });
}

void HostPlatform::openFile(std::string title, std::function<void(std::optional<std::string>)> done) {
  auto* job = new OpenJob{shared_, std::move(done)};
  onGtkThread([job, title = std::move(title)] {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkFileChooserNative* native =
        newChooser(*job->shared, title.c_str(), GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(native, "response", G_CALLBACK(openResponse), job);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  });
}

void HostPlatform::confirmUser(std::string title, std::string message, std::function<void(bool)> done) {
  auto* job = new ConfirmJob{shared_, std::move(done)};
  onGtkThread([job, title = std::move(title), message = std::move(message)] {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* dialog = gtk_message_dialog_new(
        job->shared->parent(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", title.c_str());
    // Title and message go through "%s" so a percent sign in them is shown, not read as a format.
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_Confirm",
                           GTK_RESPONSE_ACCEPT, nullptr);
    // Enter must not confirm a protected action by accident.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(dialog, "response", G_CALLBACK(confirmResponse), job);
    gtk_window_present(GTK_WINDOW(dialog));
  });
}

void HostPlatform::openExternal(std::string url) {
  // The system browser gets web addresses only; other schemes would start arbitrary handlers.
  if (!url.starts_with("https://") && !url.starts_with("http://")) return;
  onGtkThread([url = std::move(url)] {
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
          GError* error = nullptr;
          // A failed launch only logs a warning; the caller is never told.
          if (!g_app_info_launch_default_for_uri_finish(result, &error) && error != nullptr) {
            g_warning("no browser could open an outside page");
            g_error_free(error);
          }
        },
        nullptr);
  });
}

void HostPlatform::showNotification(core::DesktopNotification notification) {
  onGtkThread([shared = shared_, notification = std::move(notification)] {
    GNotification* shown = g_notification_new(notification.title.c_str());
    if (!notification.body.empty()) g_notification_set_body(shown, notification.body.c_str());
    // A click on the notification body sends the click data with an empty action id; each button
    // sends the same data with its own id.
    const std::string open = clickPayload(notification.click_data, "");
    g_notification_set_default_action_and_target_value(shown, "app.notification-open",
                                                       g_variant_new_string(open.c_str()));
    // The sender's avatar, a file of the media cache; without one the desktop shows the application's icon.
    if (!notification.icon.empty()) {
      GFile* file = g_file_new_for_path(notification.icon.c_str());
      GIcon* icon = g_file_icon_new(file);
      g_notification_set_icon(shown, icon);
      g_object_unref(icon);
      g_object_unref(file);
    }
    for (const auto& button : notification.buttons) {
      const std::string payload = clickPayload(notification.click_data, button.action_id);
      g_notification_add_button_with_target_value(shown, button.label.c_str(), "app.notification-button",
                                                  g_variant_new_string(payload.c_str()));
    }
    // An empty id becomes null, and withdrawNotification ignores an empty id.
    g_application_send_notification(G_APPLICATION(shared->app),
                                    notification.id.empty() ? nullptr : notification.id.c_str(), shown);
    g_object_unref(shown);
  });
}

void HostPlatform::withdrawNotification(std::string id) {
  if (id.empty()) return;
  onGtkThread([shared = shared_, id = std::move(id)] {
    g_application_withdraw_notification(G_APPLICATION(shared->app), id.c_str());
  });
}

void HostPlatform::applyDesktopPreferences(core::DesktopPreferences preferences) {
  onGtkThread([shared = shared_, preferences = std::move(preferences)] {
    // Nothing happens when no preferences callback was given.
    if (shared->apply_preferences) shared->apply_preferences(preferences);
  });
}

void HostPlatform::presentWindow() {
  // Activation shows the window wherever it is: open, hidden in the background or not made yet.
  onGtkThread([shared = shared_] { g_application_activate(G_APPLICATION(shared->app)); });
}

// Replaces, or with an empty function clears, the handler from any thread; the next click uses
// whatever is set then.
void HostPlatform::setNotificationHandler(std::function<void(json::value, std::string)> handler) {
  std::lock_guard lock(shared_->handler_mutex);
  shared_->handler = std::move(handler);
}

}  // namespace velmora::host
