// Baseline for the whole-process figures: the smallest GTK 4 + WebKitGTK program showing one line of HTML in
// a window of the same size and title, with the same rendering settings as the host.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

static void activate(GtkApplication* app, gpointer) {
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "velmora");
  gtk_window_set_default_size(GTK_WINDOW(window), 415, 900);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_web_view_load_html(view,
                            "<body style='display:flex;align-items:center;justify-content:center;height:90vh'>"
                            "<h1 style='color:#6c4cf1'>Loading...</h1><p style='color:#19b3c8'>baseline</p></body>",
                            nullptr);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  gtk_window_present(GTK_WINDOW(window));
}

int main(int, char** argv) {
  GtkApplication* app = gtk_application_new("com.velmora.bench.minimal", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
  char* args[] = {argv[0], nullptr};
  const int status = g_application_run(G_APPLICATION(app), 1, args);
  g_object_unref(app);
  return status;
}
