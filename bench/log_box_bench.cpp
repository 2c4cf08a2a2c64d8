// The launcher page's log box under a flood: N log lines handed to the real launcher page in
// WebKitGTK, as the shell hands them (the bridge's own script per line, in batches of 1000
// lines per evaluation, the next batch once the page has run the previous one). Measures the
// time from the first batch to the last line in the box, then checks the box's text exactly.
//
//   log_box_bench PAGE.html [lines]          (default 100000)
// Prints "RESULT log_box_ms <ms>" and "RESULT log_box_exact <1|0>"; exits 1 on failure.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/boot_event.h"

namespace {

constexpr int kBatchLines = 1000;

struct Run {
  WebKitWebView* view = nullptr;
  int lines = 0;
  int sent = 0;
  bool started = false;
  std::chrono::steady_clock::time_point t0;
  double ms = -1;
  int exact = -1;
  int status = 1;
};

std::string line_text(int i) {
  return "bench line " + std::to_string(i);
}

void send_next(Run* run);

void on_checked(GObject* object, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<Run*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object),
                                                                          result, &error);
  if (value) {
    run->exact = jsc_value_to_boolean(value) ? 1 : 0;
    g_object_unref(value);
    run->status = run->exact == 1 ? 0 : 1;
  } else {
    std::fprintf(stderr, "check failed: %s\n", error ? error->message : "?");
    g_clear_error(&error);
  }
  gtk_main_quit();
}

void on_shown(GObject* object, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<Run*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object),
                                                                          result, &error);
  run->ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - run->t0).count();
  if (!value || !jsc_value_to_boolean(value)) {
    std::fprintf(stderr, "the last line never reached the box: %s\n",
                 error ? error->message : "timed out");
    g_clear_error(&error);
    if (value) g_object_unref(value);
    gtk_main_quit();
    return;
  }
  g_object_unref(value);
  // Not timed: the whole text, compared with what the lines make.
  const char* check =
      "var want = ['Initializing Vantle Studio...'];"
      "for (var i = 0; i < n; i++) want.push('bench line ' + i);"
      "return document.getElementById('logBox').textContent === want.join('\\n');";
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "n", "i", run->lines);
  webkit_web_view_call_async_javascript_function(run->view, check, -1, g_variant_dict_end(&args),
                                                 nullptr, nullptr, nullptr, on_checked, run);
}

void wait_for_last_line(Run* run) {
  // The deepest last text of the box is the newest line once the page has drawn it.
  const char* body =
      "function last(n) { while (n && n.lastChild) n = n.lastChild; return n && n.nodeValue; }"
      "var box = document.getElementById('logBox');"
      "for (var f = 0; f < 3000; f++) {"
      "  var t = last(box);"
      "  if (t !== null && t.slice(-want.length) === want) return true;"
      "  await new Promise(function (r) { requestAnimationFrame(r); });"
      "}"
      "return false;";
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "want", "s", line_text(run->lines - 1).c_str());
  webkit_web_view_call_async_javascript_function(run->view, body, -1, g_variant_dict_end(&args),
                                                 nullptr, nullptr, nullptr, on_shown, run);
}

void on_batch_done(GObject* object, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
  if (value) g_object_unref(value);
  if (error) {
    std::fprintf(stderr, "batch failed: %s\n", error->message);
    g_clear_error(&error);
  }
  send_next(static_cast<Run*>(data));
}

void send_next(Run* run) {
  if (run->sent >= run->lines) {
    wait_for_last_line(run);
    return;
  }
  std::string script;
  const int end = std::min(run->lines, run->sent + kBatchLines);
  for (; run->sent < end; ++run->sent) {
    script += zefra::boot_event_script(zefra::BootEvent{
        std::nullopt, std::nullopt, line_text(run->sent), std::nullopt, std::nullopt});
  }
  webkit_web_view_evaluate_javascript(run->view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, on_batch_done, run);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (event != WEBKIT_LOAD_FINISHED || run->started) return;
  run->started = true;
  run->t0 = std::chrono::steady_clock::now();
  send_next(run);
}

gboolean on_timeout(gpointer) {
  std::fprintf(stderr, "log_box_bench: timed out\n");
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: log_box_bench PAGE.html [lines]\n");
    return 2;
  }
  Run run;
  run.lines = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100000;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  GtkWidget* view = webkit_web_view_new();
  run.view = WEBKIT_WEB_VIEW(view);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &run);
  gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
  webkit_web_view_load_uri(run.view, uri);
  g_free(uri);
  gtk_widget_show_all(window);
  g_timeout_add_seconds(600, on_timeout, nullptr);
  gtk_main();
  if (run.ms >= 0) std::printf("RESULT log_box_ms %.3f\n", run.ms);
  if (run.exact >= 0) std::printf("RESULT log_box_exact %d\n", run.exact);
  return run.status;
}
