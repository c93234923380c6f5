// The desktop shell on GTK 3 and WebKitGTK: one window, the page served from memory through the
// "veltrano:" scheme, and a page-side object whose methods call the bound operations.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/linux/gobject_ptr.hpp"
#include "platform/page_bridge.hpp"
#include "platform/shell.hpp"

namespace veltrano {
namespace {

using nlohmann::json;
constexpr const char* kOrigin = "veltrano://app/";
constexpr std::string_view kCallPath = ".call";

const char* mimeOf(std::string_view name) {
    if (name.ends_with(".html")) return "text/html";
    if (name.ends_with(".js")) return "text/javascript";
    if (name.ends_with(".css")) return "text/css";
    if (name.ends_with(".ico")) return "image/x-icon";
    return "application/octet-stream";
}

// The shell is shared with the workers of the page's calls, which may finish after the window
// has gone: only the main thread touches GTK and WebKit, and only while the window lives; what
// arrives later is dropped.
class GtkShell final : public Shell, public std::enable_shared_from_this<GtkShell> {
  public:
    explicit GtkShell(const ShellOptions& o) : options_(o) {}

    Status run();

    Result<std::string> readClipboard() override {
        return onMain(Result<std::string>(fail("窗口已关闭")), []() -> Result<std::string> {
            GCharPtr text(gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)));
            if (!text) return fail("剪贴板中没有文字");
            return std::string(text.get());
        });
    }

    Status writeClipboard(const std::string& text) override {
        return onMain(Status(fail("窗口已关闭")), [&]() -> Status {
            GtkClipboard* c = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            gtk_clipboard_set_text(c, text.c_str(), static_cast<gint>(text.size()));
            gtk_clipboard_store(c);
            return {};
        });
    }

    void openInBrowser(const std::string& address) override {
        // Handed to the desktop's opener as one argument; no shell sees it.
        const gchar* argv[] = {"xdg-open", address.c_str(), nullptr};
        g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                      nullptr, nullptr, nullptr);
    }

    Result<std::string> saveFileDialog(
        const std::string& title, const std::string& defaultName,
        const std::vector<std::pair<std::string, std::string>>& filters) override {
        return onMain(Result<std::string>(fail("窗口已关闭")), [&]() -> Result<std::string> {
            GObjectPtr<GtkFileChooserNative> dialog(
                gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(window_),
                                            GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
            auto* chooser = GTK_FILE_CHOOSER(dialog.get());
            gtk_file_chooser_set_current_name(chooser, defaultName.c_str());
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            for (const auto& [name, pattern] : filters) {
                GtkFileFilter* f = gtk_file_filter_new();
                gtk_file_filter_set_name(f, name.c_str());
                gtk_file_filter_add_pattern(f, pattern.c_str());
                gtk_file_chooser_add_filter(chooser, f);
            }
            if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())) != GTK_RESPONSE_ACCEPT)
                return std::string();
            GCharPtr path(gtk_file_chooser_get_filename(chooser));
            return path ? std::string(path.get()) : std::string();
        });
    }

    // Queued, so that a quit from inside a page call lets that call return first; a quit after the
    // window has gone is dropped.
    void quit() override {
        post([](GtkShell& shell) { gtk_widget_destroy(shell.window_); }, G_PRIORITY_DEFAULT_IDLE);
    }

    std::optional<WindowGeometry> windowGeometry() override {
        return onMain(std::optional<WindowGeometry>(), [this] { return measure(); });
    }

    std::optional<Rect> placeWindow(int x, int y, int width, int height) override;

  private:
    // Queues `job` for the main loop, where it runs only while the window lives. It never runs at
    // once: once the loop has ended, a thread that calls g_main_context_invoke takes the idle
    // context and runs the function itself, which is how a late answer used to reach the view.
    void post(std::function<void(GtkShell&)> job, gint priority = G_PRIORITY_DEFAULT);
    // Runs `f` on the main thread and returns its result; `fallback` once the window is gone, so
    // no worker waits on a loop that no longer runs.
    template <class R, class F>
    R onMain(R fallback, F&& f);
    // The thread that runs the window. Before the loop starts it owns no context, so a context's
    // owner cannot tell it apart from a worker.
    [[nodiscard]] bool onMainThread() const { return std::this_thread::get_id() == mainThread_; }
    std::optional<WindowGeometry> measure() const;
    void serve(WebKitURISchemeRequest* request);
    void receive(std::string_view text);
    // The page's bridge to the operations, and its styles for this platform.
    WebKitUserContentManager* pageContent();
    void settle(long long id, bool ok, const json& value);

    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer);

    const ShellOptions& options_;  // read on the main thread, while the window lives
    Context context_;
    const std::thread::id mainThread_ = std::this_thread::get_id();
    std::atomic<bool> alive_{true};  // set false on the main thread as the window goes
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
};

std::optional<WindowGeometry> GtkShell::measure() const {
    GdkWindow* w = window_ != nullptr ? gtk_widget_get_window(window_) : nullptr;
    if (w == nullptr) return std::nullopt;
    const int scale = gdk_window_get_scale_factor(w);
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(w), w);
    if (monitor == nullptr) return std::nullopt;
    GdkRectangle work{}, frame{};
    gdk_monitor_get_workarea(monitor, &work);
    gdk_window_get_frame_extents(w, &frame);
    int cx = 0, cy = 0, cw = 0, ch = 0;
    gdk_window_get_geometry(w, &cx, &cy, &cw, &ch);
    auto rect = [scale](int x, int y, int wd, int ht) {
        return Rect{x * scale, y * scale, (x + wd) * scale, (y + ht) * scale};
    };
    return WindowGeometry{rect(work.x, work.y, work.width, work.height),
                          rect(frame.x, frame.y, frame.width, frame.height), rect(0, 0, cw, ch)};
}

std::optional<Rect> GtkShell::placeWindow(int x, int y, int width, int height) {
    auto apply = [&, this]() -> bool {
        auto g = measure();
        if (!g) return false;
        GdkWindow* w = gtk_widget_get_window(window_);
        const int scale = gdk_window_get_scale_factor(w);
        const int frameW = g->outer.width() - g->client.width(),
                  frameH = g->outer.height() - g->client.height();
        const int cw = (width - frameW) / scale, ch = (height - frameH) / scale;
        // The window cannot be resized by the user, so its size follows the page's request.
        gtk_widget_set_size_request(GTK_WIDGET(view_), cw, ch);
        gtk_window_move(GTK_WINDOW(window_), x / scale, y / scale);
        gtk_window_resize(GTK_WINDOW(window_), cw, ch);
        gdk_window_move_resize(w, x / scale, y / scale, cw, ch);
        gdk_display_sync(gdk_window_get_display(w));
        return true;
    };
    if (!onMain(false, apply)) return std::nullopt;
    // Wait a short while for the window system to apply it. A hidden window, or one the window
    // manager leaves alone, has its size at once, so the first look comes before any wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    const bool mainThread = onMainThread();
    std::optional<WindowGeometry> g;
    for (;;) {
        if (mainThread) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
        }
        g = windowGeometry();
        if (g && g->outer.width() == width && g->outer.height() == height) break;
        if (std::chrono::steady_clock::now() >= deadline) break;
        if (!mainThread) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!g) return std::nullopt;
    return g->outer;
}

// The whole body of a request, which for a page call is a short JSON text already in memory.
std::string requestBody(WebKitURISchemeRequest* request) {
    std::string text;
    GObjectPtr<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
    if (!body) return text;
    char buffer[4096];
    gssize n = 0;
    while ((n = g_input_stream_read(body.get(), buffer, sizeof buffer, nullptr, nullptr)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

void GtkShell::serve(WebKitURISchemeRequest* request) {
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (path.starts_with('/')) path.remove_prefix(1);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (path == kCallPath && method != nullptr && std::string_view(method) == "POST") {
        // The call is taken; its answer goes to the page through settle().
        const std::string text = requestBody(request);
        GObjectPtr<GInputStream> empty(g_memory_input_stream_new());
        webkit_uri_scheme_request_finish(request, empty.get(), 0, "text/plain");
        receive(text);
        return;
    }
    auto file = options_.assets ? options_.assets(path) : std::nullopt;
    if (!file) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(
        file->data(), static_cast<gssize>(file->size()), nullptr));
    webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(file->size()),
                                     mimeOf(path));
}

void GtkShell::post(std::function<void(GtkShell&)> job, gint priority) {
    struct Posted {
        std::shared_ptr<GtkShell> shell;
        std::function<void(GtkShell&)> job;
    };
    g_idle_add_full(
        priority,
        [](gpointer data) -> gboolean {
            auto* posted = static_cast<Posted*>(data);
            if (posted->shell->alive_) posted->job(*posted->shell);
            return G_SOURCE_REMOVE;
        },
        new Posted{shared_from_this(), std::move(job)},
        [](gpointer data) { delete static_cast<Posted*>(data); });
}

template <class R, class F>
R GtkShell::onMain(R fallback, F&& f) {
    if (onMainThread()) return alive_ ? f() : fallback;
    if (!alive_) return fallback;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto result = task->get_future();
    post([task](GtkShell&) { (*task)(); });
    // The task runs on the main thread only while the window lives, and the window goes on that
    // thread too: once it has gone, the task has either run or never will.
    while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        if (!alive_) return fallback;
    return result.get();
}

void GtkShell::settle(long long id, bool ok, const json& value) {
    if (view_ == nullptr) return;
    const std::string script = settleScript(id, ok, value);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void GtkShell::receive(std::string_view text) {
    auto request = parsePageCall(text);
    if (!request) return;
    // Operations may be slow (network, child processes): each runs on a worker of its own, which
    // shares the shell, and answers through the main loop.
    std::thread([self = shared_from_this(), call = options_.call, id = request->id,
                 name = request->name, args = request->args] {
        auto result = call(name, args);
        const bool ok = result.has_value();
        json value = ok ? std::move(*result) : json(result.error().text());
        self->post(
            [id, ok, value = std::move(value)](GtkShell& shell) { shell.settle(id, ok, value); });
    }).detach();
}

gboolean GtkShell::decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri != nullptr && std::string_view(uri).starts_with(kOrigin)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
    }
    // Guide links go through OpenGuide; the page itself goes nowhere else and opens no windows.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

WebKitUserContentManager* GtkShell::pageContent() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string bridge = bridgeScript(
        options_.operations, std::string("(m) => fetch('") + kOrigin + std::string(kCallPath) +
                                 "', { method: 'POST', body: m })");
    WebKitUserScript* script =
        webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // The page names the fonts of Windows first. None of them is found here, and the engine's
    // search for each, family by family and weight by weight, cost the window's start more than the
    // rest of the page's work; the system's sans-serif is where that search ends anyway.
    WebKitUserStyleSheet* fonts = webkit_user_style_sheet_new(
        ":root { font-family: sans-serif !important; }", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, fonts);
    webkit_user_style_sheet_unref(fonts);
    return content;
}

// GDK probes GLX when it opens the display, which loads and starts the whole GL stack before the
// window exists. The web view draws with GTK's GL only through its DMA-BUF renderer; with that
// renderer turned off the probe is wasted, so it is left out, unless the user chose a GL setting.
// The setting is taken back at once, so that programs started from here see the environment as
// it was.
bool openDisplay() {
    const char* dmabufOff = g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    const bool ours =
        dmabufOff != nullptr && std::string_view(dmabufOff) != "0" && g_getenv("GDK_GL") == nullptr;
    if (ours) g_setenv("GDK_GL", "disable", TRUE);
    const bool opened = gtk_init_check(nullptr, nullptr) != FALSE;
    if (ours) g_unsetenv("GDK_GL");
    return opened;
}

Status GtkShell::run() {
    g_set_prgname(options_.windowClass.c_str());
    gdk_set_program_class(options_.windowClass.c_str());
    if (!openDisplay()) return fail("无法打开窗口：没有可用的图形显示。");

    WebKitWebContext* web = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(
        web, "veltrano",
        [](WebKitURISchemeRequest* r, gpointer data) {
            auto shell = static_cast<std::weak_ptr<GtkShell>*>(data)->lock();
            if (shell && shell->alive_) return shell->serve(r);
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "window closed");
            webkit_uri_scheme_request_finish_error(r, error);
            g_error_free(error);
        },
        new std::weak_ptr<GtkShell>(weak_from_this()),
        [](gpointer data) { delete static_cast<std::weak_ptr<GtkShell>*>(data); });

    WebKitUserContentManager* content = pageContent();
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(decidePolicy), nullptr);
    g_signal_connect(view_, "context-menu", G_CALLBACK(+[]() -> gboolean { return TRUE; }),
                     nullptr);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), options_.title.c_str());
    gtk_window_set_resizable(GTK_WINDOW(window_), options_.resizable ? TRUE : FALSE);
    gtk_widget_set_size_request(GTK_WIDGET(view_), options_.width, options_.height);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         auto* shell = static_cast<GtkShell*>(self);
                         shell->alive_ = false;
                         shell->context_.cancel();
                         if (shell->options_.onEnd) shell->options_.onEnd();
                         shell->window_ = nullptr;
                         shell->view_ = nullptr;
                         gtk_main_quit();
                     }),
                     this);
    gtk_widget_realize(window_);
    if (options_.onStart) options_.onStart(context_, *this);
    if (!options_.hidden) gtk_widget_show_all(window_);
    webkit_web_view_load_uri(view_, (std::string(kOrigin) + "index.html").c_str());
    gtk_main();
    return {};
}

}  // namespace

Status runShell(const ShellOptions& options) {
    // Workers of page calls still running share it; it goes with the last of them.
    auto shell = std::make_shared<GtkShell>(options);
    return shell->run();
}

}  // namespace veltrano
