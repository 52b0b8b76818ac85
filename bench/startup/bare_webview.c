/* The anchor of the start-up benchmark: the least a program with a web view can
 * do. One GTK window, one WebKitWebView with a persistent data folder, a
 * one-line page; with MERVANTO_TARN_AUTOMATION=1 in its environment it lets a
 * WebDriver session drive the view, as the program's test build does, so both
 * are started and measured the same way. With --cpu-painting it paints on the
 * CPU, as the program does, so that a comparison with it shows what the program
 * adds rather than what that setting saves. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <string.h>

static WebKitWebView *view;

static WebKitWebView *on_create_web_view(WebKitAutomationSession *session, gpointer data) {
  (void)session;
  (void)data;
  return view;
}

static void on_automation_started(WebKitWebContext *context, WebKitAutomationSession *session, gpointer data) {
  (void)context;
  (void)data;
  WebKitApplicationInfo *info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Bare web view");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}

int main(int argc, char **argv) {
  const char *switch_on = g_getenv("MERVANTO_TARN_AUTOMATION");
  gboolean automation = switch_on != NULL && strcmp(switch_on, "1") == 0;
  gtk_init(&argc, &argv);

  gchar *base = g_build_filename(g_get_user_data_dir(), "bare-webview", NULL);
  gchar *cache = g_build_filename(g_get_user_cache_dir(), "bare-webview", NULL);
  WebKitWebsiteDataManager *manager =
      webkit_website_data_manager_new("base-data-directory", base, "base-cache-directory", cache, NULL);
  WebKitWebContext *context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  g_free(base);
  g_free(cache);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
  }

  view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation", automation, NULL));
  if (argc > 1 && strcmp(argv[1], "--cpu-painting") == 0)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  webkit_web_view_load_html(view, "<!doctype html><title>Bare</title><p>Bare web view</p>", "https://bare.invalid/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
