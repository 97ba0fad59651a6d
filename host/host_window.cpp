#include "host/host_window.h"

#include <malloc.h>
#include <webkit/webkit.h>

#include <array>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "assets/asset_resolver.h"
#include "client/client.h"
#include "client/csp.h"
#include "core/net/transfers.h"
#include "host/desktop_rules.h"
#include "host/media_consent.h"

namespace velmora::host {

namespace {

constexpr const char* kScheme = "velmora";
constexpr const char* kOrigin = "velmora://localhost";

// Runs `fn` on the GTK main thread (the core calls back from its own loop).
void runOnMain(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// What the application keeps of the desktop preferences, on the GTK main thread.
struct DesktopState {
  core::DesktopPreferences preferences;
  bool known = false;  // the core handed its preferences over at least once
  bool held = false;          // the window is hidden: the application is held so the run goes on
};

constexpr const char* kDesktopStateKey = "velmora-desktop";

DesktopState& desktopState(GtkApplication* app) {
  auto* state = static_cast<DesktopState*>(g_object_get_data(G_OBJECT(app), kDesktopStateKey));
  if (state == nullptr) {
    state = new DesktopState;
    g_object_set_data_full(G_OBJECT(app), kDesktopStateKey, state,
                           [](gpointer data) { delete static_cast<DesktopState*>(data); });
  }
  return *state;
}

void hold(GtkApplication* app, bool held) {
  auto& state = desktopState(app);
  if (state.held == held) return;
  state.held = held;
  if (held) {
    g_application_hold(G_APPLICATION(app));
  } else {
    g_application_release(G_APPLICATION(app));
  }
}

void applySpelling(WebKitWebView* view, const core::DesktopPreferences& preferences) {
  WebKitWebContext* context = webkit_web_view_get_context(view);
  webkit_web_context_set_spell_checking_enabled(context, preferences.spell_checking);
  const std::string dictionary = spellingDictionary(preferences.language);
  const char* languages[] = {dictionary.c_str(), nullptr};
  webkit_web_context_set_spell_checking_languages(context, languages);
}

struct Window {
  const HostConfig* config;
  client::Client* client;
  WebKitWebView* view = nullptr;
  GtkWindow* gtk_window = nullptr;
  std::string csp;
  int downloads = 0;         // page downloads not finished yet
  bool quit_asked = false;   // the quit question is showing
  bool quit_granted = false;  // the user chose to quit although a transfer runs
  bool quitting = false;      // Ctrl+Q: the run ends even when it is kept running in the background
  MediaConsent media_consent;  // camera and microphone the person agreed to in this run
  // Cleared when the window goes; late events from the core then fall on the floor.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

bool isClientPage(const Window& window) {
  const char* uri = webkit_web_view_get_uri(window.view);
  if (!uri) return false;
  const std::string page(uri);
  const std::string origin = window.config->use_dev_server ? window.config->dev_server : std::string(kOrigin);
  return page.rfind(origin + "/", 0) == 0 || page == origin;
}

void finishNotFound(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Someone else's bytes: never sniffed into something else, and an SVG opened on its own runs no script.
void finishStream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, const std::string& type,
                  const char* cache_control) {
  auto* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kOrigin);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; sandbox");
  soup_message_headers_append(headers, "Cache-Control", cache_control);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// "/media/<key>": a picture of the client's cache, downloaded by the core first when it is not there yet,
// or the placeholder picture when it cannot be had.
void serveMedia(WebKitURISchemeRequest* request, client::Client& client, std::string key) {
  g_object_ref(request);
  client.media(std::move(key), [request](core::MediaAnswer answer) {
    runOnMain([request, answer = std::move(answer)] {
      if (answer.kind == core::MediaAnswer::Kind::kFile) {
        GFile* file = g_file_new_for_path(answer.path.c_str());
        GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_SIZE, G_FILE_QUERY_INFO_NONE, nullptr,
                                            nullptr);
        GFileInputStream* in = info ? g_file_read(file, nullptr, nullptr) : nullptr;
        if (in) {
          finishStream(request, G_INPUT_STREAM(in), g_file_info_get_size(info), answer.content_type,
                       "private, max-age=3600");
          g_object_unref(in);
        } else {
          finishNotFound(request, "the cached picture went away");  // evicted meanwhile
        }
        if (info) g_object_unref(info);
        g_object_unref(file);
      } else if (answer.kind == core::MediaAnswer::Kind::kPlaceholder) {
        std::optional<assets::ResolvedAsset> asset;
        try {
          asset = assets::resolveAsset(assets::AssetTable::embedded(),
                                       std::string(kOrigin) + std::string(core::kMediaPlaceholder));
        } catch (const std::exception& e) {
          std::cerr << "velmora: " << e.what() << '\n';
        }
        if (asset && asset->found_path.ends_with(core::kMediaPlaceholder)) {
          auto* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
          auto* stream = g_memory_input_stream_new_from_bytes(bytes);
          finishStream(request, stream, static_cast<gint64>(asset->bytes.size()), asset->content_type, "no-store");
          g_object_unref(stream);
          g_bytes_unref(bytes);
        } else {
          finishNotFound(request, "no placeholder picture");
        }
      } else {
        finishNotFound(request, "not a picture of this client");
      }
      g_object_unref(request);
    });
  });
}

void serveAsset(WebKitURISchemeRequest* request, gpointer data) {
  auto* window = static_cast<Window*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string media_prefix = std::string(kOrigin) + std::string(core::kMediaPathPrefix);
  if (uri.rfind(media_prefix, 0) == 0) {
    auto key = uri.substr(media_prefix.size());
    key = key.substr(0, key.find_first_of("?#"));
    serveMedia(request, *window->client, std::move(key));
    return;
  }
  std::optional<assets::ResolvedAsset> asset;
  try {
    asset = assets::resolveAsset(assets::AssetTable::embedded(), uri);
  } catch (const std::exception& e) {
    std::cerr << "velmora: " << e.what() << '\n';
  }
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not in the asset table");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
  auto* stream = g_memory_input_stream_new_from_bytes(bytes);
  auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With explicit headers WebKit takes the type from them, so it goes in both places.
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kOrigin);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (asset->content_type == "text/html") {
    soup_message_headers_append(headers, "Content-Security-Policy", window->csp.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Page -> core. Only the client's own top-level page may use the bridge.
gboolean onBridgeMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                         gpointer data) {
  auto* window = static_cast<Window*>(data);
  if (!isClientPage(*window) || !jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "refused");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  std::string message(text);
  g_free(text);
  webkit_script_message_reply_ref(reply);
  JSCContext* context = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value)));
  window->client->bridge().receive(std::move(message), [reply, context](std::string answer) {
    runOnMain([reply, context, answer = std::move(answer)] {
      JSCValue* result = jsc_value_new_string(context, answer.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  });
  return TRUE;
}

// Core -> page: calls the page's bridge entry point with the event text as an argument (never spliced into
// script source).
void deliverEvent(Window* window, std::weak_ptr<bool> alive, std::string text) {
  runOnMain([window, alive = std::move(alive), text = std::move(text)] {
    if (alive.expired() || !isClientPage(*window)) return;
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "m", "s", text.c_str());
    webkit_web_view_call_async_javascript_function(
        window->view, "if (window.__velmoraBridge) window.__velmoraBridge(m);", -1, g_variant_dict_end(&dict),
        nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer) {
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (error) {
            std::cerr << "velmora: event delivery failed: " << error->message << '\n';
            g_error_free(error);
          }
          if (value) g_object_unref(value);
        },
        nullptr);
  });
}

void openOutside(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    std::cerr << "velmora: cannot open an outside page: " << (error ? error->message : "") << '\n';
    if (error) g_error_free(error);
  }
}

// The camera (and microphone) for the client's own page only, after the person agreed: the QR scanner and
// voice messages need them. Everything else the page might ask for (location, notifications through the page)
// is refused; desktop notifications go through the core.
void askForMedia(Window* window, WebKitPermissionRequest* request, MediaConsent::Request what) {
  client::Client* client = window->client;
  g_object_ref(request);
  client->loop().post([window, client, request, what, alive = std::weak_ptr<bool>(window->alive)] {
    std::array<std::string, 3> texts = {client->translate(std::string(MediaConsent::questionKey(what))),
                                        client->translate("app.window.deny"), client->translate("app.window.allow")};
    runOnMain([window, request, what, alive, texts = std::move(texts)] {
      if (alive.expired()) {
        webkit_permission_request_deny(request);
        g_object_unref(request);
        return;
      }
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      GtkWidget* dialog = gtk_message_dialog_new(
          window->gtk_window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
          GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", texts[0].c_str());
      gtk_dialog_add_buttons(GTK_DIALOG(dialog), texts[1].c_str(), GTK_RESPONSE_REJECT, texts[2].c_str(),
                             GTK_RESPONSE_ACCEPT, nullptr);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
      G_GNUC_END_IGNORE_DEPRECATIONS
      struct Pending {
        Window* window;
        std::weak_ptr<bool> alive;
        WebKitPermissionRequest* request;
        MediaConsent::Request what;
      };
      g_signal_connect_data(
          dialog, "response", G_CALLBACK(+[](GtkWidget* d, int response, gpointer data) {
            auto* pending = static_cast<Pending*>(data);
            gtk_window_destroy(GTK_WINDOW(d));
            if (response == GTK_RESPONSE_ACCEPT && !pending->alive.expired()) {
              pending->window->media_consent.agreed(pending->what);
              webkit_permission_request_allow(pending->request);
            } else {
              webkit_permission_request_deny(pending->request);
            }
            g_object_unref(pending->request);
            pending->request = nullptr;
          }),
          new Pending{window, alive, request, what},
          [](gpointer d, GClosure*) {
            auto* pending = static_cast<Pending*>(d);
            // Closed without an answer (the window went): the page hears a refusal.
            if (pending->request) {
              webkit_permission_request_deny(pending->request);
              g_object_unref(pending->request);
            }
            delete pending;
          },
          G_CONNECT_DEFAULT);
      gtk_window_present(GTK_WINDOW(dialog));
    });
  });
}

gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto* window = static_cast<Window*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  const std::string origin = window->config->use_dev_server ? window->config->dev_server : std::string(kOrigin);
  MediaConsent::Request what;
  what.own_page = uri && std::string_view(uri).starts_with(origin + "/");
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    what.user_media = true;
    what.audio = webkit_user_media_permission_is_for_audio_device(media);
    what.video = webkit_user_media_permission_is_for_video_device(media);
    what.display = webkit_user_media_permission_is_for_display_device(media);
  }
  switch (window->media_consent.decide(what)) {
    case MediaConsent::Decision::kAllow:
      webkit_permission_request_allow(request);
      break;
    case MediaConsent::Decision::kDeny:
      webkit_permission_request_deny(request);
      break;
    case MediaConsent::Decision::kAsk:
      askForMedia(window, request, what);
      break;
  }
  return TRUE;
}

// New windows and navigations away from the client go to the system browser; the client page stays.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    return FALSE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  const bool own = target.rfind(std::string(kScheme) + ":", 0) == 0;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (own || target == "about:blank")) return FALSE;
  // Frames (the meeting room) load inside the page.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && webkit_navigation_action_get_frame_name(action)) {
    return FALSE;
  }
  if (!own && !target.empty()) openOutside(target.c_str());
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Downloads started by the page ask where to save, like any desktop program.
gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* parent = GTK_WINDOW(data);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new("Save", parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), suggested ? suggested : "download");
  g_object_ref(download);
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer d) {
    auto* dl = static_cast<WebKitDownload*>(d);
    if (response == GTK_RESPONSE_ACCEPT) {
      GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
      char* path = g_file_get_path(file);
      webkit_download_set_allow_overwrite(dl, TRUE);
      webkit_download_set_destination(dl, path);
      g_free(path);
      g_object_unref(file);
    } else {
      webkit_download_cancel(dl);
    }
    g_object_unref(dl);
    g_object_unref(dialog);
  }), download);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  G_GNUC_END_IGNORE_DEPRECATIONS
  return TRUE;
}

// What a late GTK callback holds of the window: usable only while `alive` holds.
struct WindowToken {
  Window* window;
  std::weak_ptr<bool> alive;
};

void onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
  auto* window = static_cast<Window*>(data);
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), window->gtk_window);
  ++window->downloads;
  g_signal_connect_data(
      download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer d) {
        auto* token = static_cast<WindowToken*>(d);
        if (!token->alive.expired() && token->window->downloads > 0) --token->window->downloads;
      }),
      new WindowToken{window, window->alive}, [](gpointer d, GClosure*) { delete static_cast<WindowToken*>(d); },
      G_CONNECT_DEFAULT);
}

// The window's size and maximised state between runs, in "<config dir>/<identifier>/window.ini".
constexpr const char* kStateGroup = "window";
constexpr int kMinSide = 320, kMaxSide = 16384;

std::string windowStatePath(const HostConfig& config) {
  return std::string(g_get_user_config_dir()) + "/" + config.identifier + "/window.ini";
}

// A missing or damaged file leaves the first-run size.
void restoreWindowState(GtkWindow* gtk_window, const HostConfig& config) {
  GKeyFile* file = g_key_file_new();
  if (g_key_file_load_from_file(file, windowStatePath(config).c_str(), G_KEY_FILE_NONE, nullptr)) {
    GError* error = nullptr;
    const int width = g_key_file_get_integer(file, kStateGroup, "width", &error);
    const int height = error ? 0 : g_key_file_get_integer(file, kStateGroup, "height", &error);
    if (!error && width >= kMinSide && width <= kMaxSide && height >= kMinSide && height <= kMaxSide) {
      gtk_window_set_default_size(gtk_window, width, height);
    }
    g_clear_error(&error);
    if (g_key_file_get_boolean(file, kStateGroup, "maximized", nullptr)) gtk_window_maximize(gtk_window);
  }
  g_key_file_free(file);
}

void saveWindowState(GtkWindow* gtk_window, const HostConfig& config) {
  int width = 0, height = 0;
  // The size the window has when not maximised: GTK keeps the default size in step with the user's resizing.
  gtk_window_get_default_size(gtk_window, &width, &height);
  const std::string path = windowStatePath(config);
  GKeyFile* file = g_key_file_new();
  g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
  if (width >= kMinSide && height >= kMinSide) {
    g_key_file_set_integer(file, kStateGroup, "width", width);
    g_key_file_set_integer(file, kStateGroup, "height", height);
  }
  g_key_file_set_boolean(file, kStateGroup, "maximized", gtk_window_is_maximized(gtk_window));
  char* folder = g_path_get_dirname(path.c_str());
  GError* error = nullptr;
  if (g_mkdir_with_parents(folder, 0700) != 0 || !g_key_file_save_to_file(file, path.c_str(), &error)) {
    std::cerr << "velmora: cannot keep the window's size: " << (error ? error->message : folder) << '\n';
  }
  g_clear_error(&error);
  g_free(folder);
  g_key_file_free(file);
}

// Quitting while a file goes up or down asks first, in the interface language.
void askBeforeQuitting(Window* window) {
  if (window->quit_asked) return;
  window->quit_asked = true;
  client::Client* client = window->client;
  client->loop().post([window, client, alive = std::weak_ptr<bool>(window->alive)] {
    std::array<std::string, 4> texts = {client->translate("app.window.quit_while_a_transfer_is_running"),
                                        client->translate("app.window.a_file_is_still_being_sent_or_saved_quitting_stops_it"),
                                        client->translate("app.window.cancel"), client->translate("app.window.quit")};
    runOnMain([window, alive, texts = std::move(texts)] {
      if (alive.expired()) return;
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      GtkWidget* dialog = gtk_message_dialog_new(
          window->gtk_window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
          GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", texts[0].c_str());
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", texts[1].c_str());
      gtk_dialog_add_buttons(GTK_DIALOG(dialog), texts[2].c_str(), GTK_RESPONSE_CANCEL, texts[3].c_str(),
                             GTK_RESPONSE_ACCEPT, nullptr);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      G_GNUC_END_IGNORE_DEPRECATIONS
      g_signal_connect_data(
          dialog, "response", G_CALLBACK(+[](GtkWidget* d, int response, gpointer data) {
            auto* token = static_cast<WindowToken*>(data);
            gtk_window_destroy(GTK_WINDOW(d));
            if (token->alive.expired()) return;
            token->window->quit_asked = false;
            if (response == GTK_RESPONSE_ACCEPT) {
              token->window->quit_granted = true;
              token->window->quitting = true;
              gtk_window_close(token->window->gtk_window);
            }
          }),
          new WindowToken{window, window->alive}, [](gpointer d, GClosure*) { delete static_cast<WindowToken*>(d); },
          G_CONNECT_DEFAULT);
      gtk_window_present(GTK_WINDOW(dialog));
    });
  });
}

// Start-up and big loads (the page's files, the catalogues, lists of JSON) leave freed heap behind that the
// allocator keeps; it goes back to the system once things settled: a few seconds after the page loaded and
// whenever the window goes to the background. About 5 MiB at the sign-in screen.
void returnFreedHeapSoon(guint seconds) {
  static guint pending = 0;
  if (pending != 0) return;
  pending = g_timeout_add_seconds_full(G_PRIORITY_LOW, seconds, [](gpointer) -> gboolean {
    pending = 0;
    malloc_trim(0);
    return G_SOURCE_REMOVE;
  }, nullptr, nullptr);
}

gboolean onCloseRequest(GtkWindow* gtk_window, gpointer data) {
  auto* window = static_cast<Window*>(data);
  GtkApplication* app = gtk_window_get_application(gtk_window);
  const CloseRequest request{.keep_running = app != nullptr && desktopState(app).preferences.keep_running,
                             .quit_asked = window->quitting,
                             .transfers_running = core::runningTransfers() > 0 || window->downloads > 0,
                             .quit_granted = window->quit_granted};
  window->quitting = false;
  switch (closeAction(request)) {
    case CloseAction::kAskFirst:
      askBeforeQuitting(window);
      return TRUE;
    case CloseAction::kHide:
      // The client runs on: channels, notifications and calls still arrive; the launcher or a notification
      // brings the window back.
      saveWindowState(gtk_window, *window->config);
      if (app != nullptr) hold(app, true);
      gtk_widget_set_visible(GTK_WIDGET(gtk_window), FALSE);
      return TRUE;
    case CloseAction::kQuit:
      break;
  }
  saveWindowState(gtk_window, *window->config);
  if (app != nullptr) hold(app, false);
  return FALSE;
}

// Ctrl+Q closes the window as its close button does (asking first while a transfer runs), which ends the run.
void addQuitAction(GtkApplication* app) {
  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
    for (GList* item = gtk_application_get_windows(GTK_APPLICATION(data)); item != nullptr; item = item->next) {
      auto* window = static_cast<Window*>(g_object_get_data(G_OBJECT(item->data), "velmora-window"));
      if (window == nullptr) continue;
      window->quitting = true;
      gtk_window_close(GTK_WINDOW(item->data));
    }
  }), app);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit));
  g_object_unref(quit);
  const char* accels[] = {"<Control>q", nullptr};
  gtk_application_set_accels_for_action(app, "app.quit", accels);
}

}  // namespace

void applyPreferences(GtkApplication* app, const HostConfig& config, const core::DesktopPreferences& preferences) {
  auto& state = desktopState(app);
  const bool login_changed = preferences.start_at_login != state.preferences.start_at_login ||
                             preferences.start_hidden != state.preferences.start_hidden;
  const bool first = !state.known;
  state.preferences = preferences;
  state.known = true;
  for (GList* item = gtk_application_get_windows(app); item != nullptr; item = item->next) {
    if (auto* window = static_cast<Window*>(g_object_get_data(G_OBJECT(item->data), "velmora-window"))) {
      applySpelling(window->view, preferences);
    }
  }
  // The login entry follows the setting: written (again) at start, so a moved executable is found, and
  // whenever the setting changes.
  if (!first && !login_changed) return;
  char* executable = g_file_read_link("/proc/self/exe", nullptr);
  try {
    applyAutostart(g_get_user_config_dir(), config.product_name, config.identifier, executable ? executable : "",
                   preferences.start_at_login, preferences.start_hidden);
  } catch (const std::exception& e) {
    std::cerr << "velmora: cannot change the login entry: " << e.what() << '\n';
  }
  g_free(executable);
}

void activateWindow(GtkApplication* app, const HostConfig& config, client::Client& client, bool start_hidden) {
  // One window per user: a second start (or a notification) raises the one that is open, also from the
  // background.
  for (GList* item = gtk_application_get_windows(app); item != nullptr; item = item->next) {
    if (g_object_get_data(G_OBJECT(item->data), "velmora-window") != nullptr) {
      if (core::BuildSettings::compiled().isTestBuild()) std::cout << "velmora: raising the open window" << std::endl;
      gtk_window_present(GTK_WINDOW(item->data));
      hold(app, false);
      return;
    }
  }
  if (g_action_map_lookup_action(G_ACTION_MAP(app), "quit") == nullptr) addQuitAction(app);
  auto* window = new Window{&config, &client};
  // No frames at all: meetings open in the system browser (see HostPlatform::meetingsInFrame).
  window->csp = client::contentSecurityPolicy(core::BuildSettings::compiled(), "", false);

  const std::string data_dir = std::string(g_get_user_data_dir()) + "/" + config.identifier + "/webview";
  const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + config.identifier + "/webview";
  WebKitNetworkSession* session = webkit_network_session_new(data_dir.c_str(), cache_dir.c_str());

  WebKitWebContext* context = webkit_web_context_new();
  // One page that never navigates away and whose files come from the executable: the browser's memory and
  // back-forward caches would only hold copies.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, kScheme, serveAsset, window, nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bridge", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bridge", G_CALLBACK(onBridgeMessage), window);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  const bool test_build = core::BuildSettings::compiled().isTestBuild();
  webkit_settings_set_enable_developer_extras(settings, test_build);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // Test builds echo the page's console to standard output, where smoke tests and developers can read it.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, test_build);

  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "network-session",
                                              session, "user-content-manager", content, "settings", settings,
                                              nullptr));
  // Spelling is checked in the interface language from the start; the core's preferences refine it.
  applySpelling(window->view, desktopState(app).preferences);
  g_object_unref(settings);
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
  g_signal_connect(window->view, "permission-request", G_CALLBACK(onPermissionRequest), window);
  // A crashed page would leave a blank window; say why and load the client again.
  g_signal_connect(window->view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
                     std::cerr << "velmora: the page's process ended (reason " << static_cast<int>(reason)
                               << "); reloading\n";
                     webkit_web_view_reload(view);
                   }),
                   nullptr);

  g_signal_connect(window->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) returnFreedHeapSoon(5);
  }), nullptr);

  GtkWidget* gtk_window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(gtk_window), config.window_title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(gtk_window), config.width, config.height);
  restoreWindowState(GTK_WINDOW(gtk_window), config);
  window->gtk_window = GTK_WINDOW(gtk_window);
  g_signal_connect(gtk_window, "close-request", G_CALLBACK(onCloseRequest), window);
  g_signal_connect(gtk_window, "notify::is-active", G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer) {
    if (!gtk_window_is_active(GTK_WINDOW(object))) returnFreedHeapSoon(1);
  }), nullptr);
  gtk_widget_set_name(gtk_window, config.window_label.c_str());
  gtk_window_set_child(GTK_WINDOW(gtk_window), GTK_WIDGET(window->view));
  g_signal_connect(session, "download-started", G_CALLBACK(onDownloadStarted), window);

  client.bridge().setEventSink([window, alive = std::weak_ptr<bool>(window->alive)](std::string text) {
    deliverEvent(window, alive, std::move(text));
  });
  g_object_set_data_full(G_OBJECT(gtk_window), "velmora-window", window, [](gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->alive.reset();
    delete w;
  });

  // The origin's root serves the start page, so the client's router sees "/" as the first address.
  const std::string start = config.use_dev_server ? config.dev_server + "/" : std::string(kOrigin) + "/";
  webkit_web_view_load_uri(window->view, start.c_str());
  if (start_hidden) {
    // Started at login in the background: the client runs, the window waits for the launcher.
    gtk_widget_realize(gtk_window);
    hold(app, true);
    if (core::BuildSettings::compiled().isTestBuild()) std::cout << "velmora: started in the background" << std::endl;
  } else {
    gtk_window_present(GTK_WINDOW(gtk_window));
  }
  g_object_unref(content);
  g_object_unref(context);
  g_object_unref(session);
}

}  // namespace velmora::host
