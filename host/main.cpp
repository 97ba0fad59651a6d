// velmora: the desktop executable. Takes one optional argument, "--hidden" (start in the background, as the
// login entry does), and reads no settings of its own; exits 0 when the run ends, 2 for an unknown argument
// and 101 when it cannot start. One runs per user session: a second start raises the running window (also
// from the background) and exits 0 without starting a core of its own.

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/client.h"
#include "host/desktop_rules.h"
#include "host/host_config.h"
#include "host/host_platform.h"
#include "host/host_window.h"

namespace {

constexpr std::size_t kBuilderStack = 8 * 1024 * 1024;
constexpr int kStartFailure = 101;
constexpr int kUsage = 2;

struct BuildResult {
  std::optional<velmora::host::HostConfig> config;
  std::string error;
};

void* buildOnWorker(void* data) {
  auto* result = static_cast<BuildResult*>(data);
  pthread_setname_np(pthread_self(), "host-config");
  try {
    result->config = velmora::host::buildHostConfig();
  } catch (const std::exception& e) {
    result->error = e.what();
  }
  return nullptr;
}

bool hasRenderNode() {
  GDir* dri = g_dir_open("/dev/dri", 0, nullptr);
  bool render_node = false;
  if (dri != nullptr) {
    while (const char* name = g_dir_read_name(dri)) {
      if (std::strncmp(name, "renderD", 7) == 0) render_node = true;
    }
    g_dir_close(dri);
  }
  return render_node;
}

// GTK draws with GL by default. Without a GPU that GL is a software rasteriser costing tens of MiB more than
// GTK's own cairo drawing for nothing visible, so a machine without a render node draws with cairo, and GDK
// does not set up GL at all: the page is drawn in software anyway (the web view's hardware acceleration is
// off), and the GL set-up alone costs about 4 MiB in the window's process and as much in the page's. Choices
// made in the environment stay.
void chooseRenderer() {
  if (hasRenderNode()) return;
  g_setenv("GSK_RENDERER", "cairo", FALSE);
  g_setenv("GDK_DEBUG", "gl-disable", FALSE);  // GTK 4.8 to 4.14
  g_setenv("GDK_DISABLE", "gl", FALSE);        // later GTK
}

}  // namespace

int main(int argc, char** argv) {
  const auto start = velmora::host::parseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!start) {
    std::fprintf(stderr, "usage: velmora [--hidden]\n");
    return kUsage;
  }
  chooseRenderer();
  // Configuration, permissions and the asset index are built on a named thread with a large stack and
  // awaited before the window exists.
  BuildResult built;
  pthread_attr_t attr;
  pthread_t builder;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kBuilderStack) != 0 ||
      pthread_create(&builder, &attr, buildOnWorker, &built) != 0) {
    std::fprintf(stderr, "velmora: failed to spawn a thread with an 8 MiB stack\n");
    return kStartFailure;
  }
  pthread_attr_destroy(&attr);
  pthread_join(builder, nullptr);
  if (!built.config) {
    std::fprintf(stderr, "velmora: building the compiled-in configuration failed: %s\n", built.error.c_str());
    return kStartFailure;
  }
  const velmora::host::HostConfig config = *built.config;

  if (!gtk_init_check()) {
    std::fprintf(stderr, "velmora: running the application failed: cannot open a display\n");
    return kStartFailure;
  }

  GtkApplication* app = gtk_application_new(config.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  // Registering finds out whether velmora already runs in this session (without a session bus every start
  // is the first).
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
    std::fprintf(stderr, "velmora: running the application failed: %s\n", error ? error->message : "no bus name");
    g_clear_error(&error);
    g_object_unref(app);
    return kStartFailure;
  }
  // Our own option is read above: GTK sees only the program name.
  char* args[] = {argv[0], nullptr};
  if (g_application_get_is_remote(G_APPLICATION(app))) {
    // Running already. Started at login again (a second session entry): the running one stays as it is.
    if (start->hidden) {
      g_object_unref(app);
      return 0;
    }
    // Running already: the run sends the activation to the first instance, waits until it went out, and ends.
    const int forwarded = g_application_run(G_APPLICATION(app), 1, args);
    g_object_unref(app);
    return forwarded == 0 ? 0 : kStartFailure;
  }

  std::unique_ptr<velmora::client::Client> client;
  try {
    velmora::client::ClientOptions options;
    // Native dialogs, the system browser and desktop notifications come from GTK.
    // The desktop preferences apply to the application and its window on the GTK main thread.
    options.make_platform = [app, &config](velmora::core::Bridge&) -> std::unique_ptr<velmora::core::Platform> {
      return std::make_unique<velmora::host::HostPlatform>(
          app, [app] { return gtk_application_get_active_window(app); },
          [app, &config](velmora::core::DesktopPreferences preferences) {
            velmora::host::applyPreferences(app, config, preferences);
          });
    };
    client = std::make_unique<velmora::client::Client>(velmora::core::BuildSettings::compiled(), std::move(options));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora: running the application failed: %s\n", e.what());
    g_object_unref(app);
    return kStartFailure;
  }

  struct Activation {
    const velmora::host::HostConfig* config;
    velmora::client::Client* client;
    bool start_hidden;
  } activation{&config, client.get(), start->hidden};
  g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication* a, gpointer data) {
    auto* act = static_cast<Activation*>(data);
    velmora::host::activateWindow(a, *act->config, *act->client, act->start_hidden);
    act->start_hidden = false;  // later activations show the window
  }), &activation);

  const int status = g_application_run(G_APPLICATION(app), 1, args);
  // The client's platform refers to the application: end the client first.
  client.reset();
  g_object_unref(app);
  if (status != 0) {
    std::fprintf(stderr, "velmora: running the application failed: event loop ended with status %d\n", status);
    return kStartFailure;
  }
  return 0;
}
