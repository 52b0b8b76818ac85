#include "core/app_host.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <utility>

#include "bridge/bridge.hpp"
#include "config/content_policy.hpp"
#include "config/identity.hpp"
#include "config/test_hooks.hpp"
#include "core/bridge_script.hpp"
#include "core/host_core.hpp"
#include "environment.hpp"
#include "install/renames_lock.hpp"
#include "tarn/build_settings.hpp"
#include "core/messages.hpp"

namespace tarn::app {
namespace {

using Json = nlohmann::ordered_json;

// Runs `fn` on the main loop, in the order of the calls (idle sources of one
// priority are dispatched first in, first out).
void on_main_loop(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool is_own_page(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(bridge::own_origin);
}

std::expected<void, std::string> open_external(const std::string& url) {
  if (!bridge::is_external_link(url)) return {};
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string text = error != nullptr ? error->message : "";
  g_clear_error(&error);
  return std::unexpected(text);
}

}  // namespace

// The GTK backend of the bridge: it moves strings between the web view and the
// portable bridge, and owns the window.
struct AppHost::Impl final : bridge::Backend, HostCore {
  AppHost& self;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;

  Impl(AppHost& host, assets::AssetTable a, HostOptions o)
      : HostCore(host, *this, std::move(a), std::move(o), std::string(bridge::own_origin)), self(host) {}

  // --- bridge::Backend ---------------------------------------------------------

  bool on_main_thread() const override { return g_main_context_is_owner(g_main_context_default()); }
  void post_to_main(std::function<void()> task) override { on_main_loop(std::move(task)); }
  void run_script(const std::string& script) override {
    if (view == nullptr) return;
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  std::expected<void, std::string> open_url(const std::string& url) override { return open_external(url); }
  void start_drag() override {
    if (window == nullptr) return;
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window), 1, x, y, GDK_CURRENT_TIME);
  }

  // --- the embedded document -------------------------------------------------

  static void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    std::optional<std::string> body;
    if (is_own_page(uri)) body = impl->assets.read(path);
    if (!body) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s: not found", path.c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    auto size = static_cast<gint64>(body->size());
    auto* owned = new std::string(std::move(*body));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);

    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    std::string type(assets::content_type_for(path));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (type == "text/html") {
      std::string policy = config::content_policy();
      soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
      type += "; charset=utf-8";
    }
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // --- page → host ------------------------------------------------------------

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (!jsc_value_is_string(value)) {
      webkit_script_message_reply_return_error_message(reply, "refused");
      return TRUE;
    }
    char* text = jsc_value_to_string(value);
    std::string message(text);
    g_free(text);
    const char* page = webkit_web_view_get_uri(impl->view);
    auto pending = std::make_shared<Reply>(reply, jsc_value_get_context(value));
    impl->bridge.receive(page != nullptr ? page : "", message,
                         [pending](const std::string& envelope) { pending->send(envelope); });
    return TRUE;
  }

  // One pending answer to the page; completed once, on the main thread.
  struct Reply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    Reply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    ~Reply() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    }
    void send(const std::string& envelope) {
      JSCValue* v = jsc_value_new_string(context, envelope.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
    }
  };

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Impl*>(data)->bridge.page_reset();
  }

  // A page that cannot load never asks for the tray; the icon is the way back to
  // a hidden window and out of the program all the same.
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data) {
    static_cast<Impl*>(data)->tray_wanted();
    return FALSE;
  }

  // --- navigation ---------------------------------------------------------------

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // The page never gets a second window: its links for one open in the browser.
      if (uri != nullptr) (void)open_external(uri);  // a click has no one to tell
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // The window only ever shows the embedded document; the bridge must never be
    // handed to another origin.
    if (is_own_page(uri) || g_strcmp0(uri, "about:blank") == 0) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
    gtk_widget_hide(widget);  // closing keeps the program running in the tray
    return TRUE;
  }

  // --- automation (WebDriver sessions of the tests) ---------------------------

  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Impl*>(data)->view;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Mervanto Tarn");
    webkit_application_info_set_version(info, build::version_major, build::version_minor, build::version_patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
  }

  std::expected<void, std::string> build() {
    // The web view's storage (local storage, cache) sits with the program's
    // other per-user data.
    const auto data = options.data_folder / "webview";
    const auto base = data.string();
    const auto cache = (data / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    web_context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);

    const std::string scheme(config::asset_scheme);
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), &Impl::serve, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    if (options.automation) {
      webkit_web_context_set_automation_allowed(web_context, TRUE);
      g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "tarn", nullptr))
      return std::unexpected(host::messages::bridge_not_registered.fr);
    g_signal_connect(content, "script-message-with-reply-received::tarn", G_CALLBACK(on_message), this);
    WebKitUserScript* script =
        webkit_user_script_new(bridge_script(bridge::own_origin).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                        content, "is-controlled-by-automation", options.automation ? TRUE : FALSE,
                                        nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, config::developer_tools() ? TRUE : FALSE);
    // The document is flat 2-D and needs no GL compositor. Without a GPU
    // (virtual machines, remote sessions) that compositor runs on a software
    // rasterizer whose start more than doubled the web process's work before
    // the first frame and half again its memory; CPU painting costs neither.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);

    const auto& cfg = config::main_window;
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    const std::string title(cfg.title);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), cfg.width, cfg.height);
    GdkGeometry hints{};
    hints.min_width = cfg.min_width;
    hints.min_height = cfg.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window), cfg.resizable);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);

    // The page is handed over with the first navigation: asking the scheme handler
    // for it cost a round trip to this process before the first frame. It carries
    // its policy inside; a reload and every other file still come from `serve`.
    const std::string start(config::start_url);
    auto page = assets.read("/index.html");
    auto with_policy = page ? config::page_with_policy(std::move(*page), config::content_policy()) : std::nullopt;
    if (with_policy) webkit_web_view_load_html(view, with_policy->c_str(), start.c_str());
    else webkit_web_view_load_uri(view, start.c_str());
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    return {};
  }

  void show_window() override {
    if (window == nullptr) return;
    gtk_widget_show(window);
    gtk_window_deiconify(GTK_WINDOW(window));
    gtk_window_present(GTK_WINDOW(window));
  }

  // The system's own folder dialog, without a title of ours. A choice that is not a
  // local path (a remote location) counts as a cancel.
  PickedFolder run_folder_picker(const std::filesystem::path& start) override {
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        nullptr, window ? GTK_WINDOW(window) : nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.c_str());
    std::optional<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
      if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
        chosen = std::filesystem::path(file);
        g_free(file);
      }
    }
    g_object_unref(chooser);
    return chosen;
  }
};

AppHost::AppHost(assets::AssetTable assets, HostOptions options)
    : impl_(std::make_unique<Impl>(*this, std::move(assets), std::move(options))) {}

AppHost::~AppHost() = default;

HostCore& AppHost::core() { return *impl_; }

std::expected<void, std::string> AppHost::build() { return impl_->build(); }

std::expected<void, std::string> AppHost::start_toolkit(int& argc, char**& argv) {
  g_set_prgname("mervanto-tarn");
  g_set_application_name("Mervanto Tarn");
  if (!gtk_init_check(&argc, &argv))
    return std::unexpected(host::messages::no_display(platform::environment("DISPLAY").value_or("")).fr);
  return {};
}

int AppHost::run() {
  gtk_main();
  return 0;
}

void AppHost::hide_main_window() {
  if (impl_->window != nullptr) gtk_widget_hide(impl_->window);
}

void AppHost::exit_program() {
  // Ends at once, even while commands run on the pool: their work is abandoned
  // the same way as when the session ends, except that no plugin is left between
  // two renames (the next start repairs the rest).
  install::hold_placements_for_exit();
  std::fflush(nullptr);
  std::_Exit(0);
}

void AppHost::restart_program() {
  on_main_loop([impl = impl_.get()] {
    impl->guard.reset();  // the new process must find no running instance
    GError* error = nullptr;
    const std::string exe = impl->options.own_executable.string();
    const char* argv[] = {exe.c_str(), nullptr};
    g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
    g_clear_error(&error);
    install::hold_placements_for_exit();
    std::fflush(nullptr);
    std::_Exit(0);
  });
}

void AppHost::on_tray_wanted(std::function<void()> make) {
  // A page that loads but never listens (a broken script) still gets its icon.
  constexpr unsigned latest_s = 5;
  impl_->make_tray = std::move(make);
  g_timeout_add_seconds(
      latest_s,
      [](gpointer data) -> gboolean {
        static_cast<Impl*>(data)->tray_wanted();
        return G_SOURCE_REMOVE;
      },
      impl_.get());
}

}  // namespace tarn::app
