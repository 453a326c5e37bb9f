/*
 * Runs the shell's windows on GTK 3 and WebKitGTK. create sets up GTK and one web context, on
 * which schemes are registered and which the windows share. Requests for a registered scheme
 * arrive at on_scheme_request, and page messages at on_bridge_message, which checks the page's
 * origin before dispatch_command runs the handler. Cloaking moves a web view between its real
 * window and an offscreen one. run_impl calls the startup hook and then stays in the main loop,
 * which ends when the first window is destroyed.
 */
#include "gtk_engine.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <utility>

namespace platform {

namespace {

// The name under which the page reaches the shell: window.webkit.messageHandlers.varnel.
constexpr const char* bridge_handler_name = "varnel";

// Injected before any page script: the page sees only `window.varnelDesktop.invoke(command)`,
// a promise that settles with the shell's reply.
constexpr const char* bridge_script = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.varnel;
  if (!handler) return;
  const bridge = Object.freeze({
    invoke: (command) => handler.postMessage({ command: String(command) }),
  });
  Object.defineProperty(window, "varnelDesktop", { value: bridge, enumerable: false });
})();)JS";

// Gives up one reference, so a GObjectPtr must be built from a pointer whose reference the caller
// owns, such as the result of a constructor function.
struct GObjectDeleter {
    void operator()(gpointer object) const {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GString_ = std::unique_ptr<gchar, GFreeDeleter>;

// "scheme://host[:port]" of a URI, or empty when it has none.
std::string origin_of(const char* uri) {
    // A web view that has loaded nothing yet has a null URI.
    if (uri == nullptr) {
        return {};
    }
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
    if (parsed == nullptr) {
        return {};
    }
    std::string origin = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    // A URI without a host, such as "about:blank", gives just its scheme, "about".
    if (host != nullptr) {
        origin += "://";
        origin += host;
        // GLib reports -1 when the URI names no port, so only an explicit one is appended.
        if (g_uri_get_port(parsed) > 0) {
            origin += ":" + std::to_string(g_uri_get_port(parsed));
        }
    }
    g_uri_unref(parsed);
    return origin;
}

}  // namespace

// WebKit holds a raw pointer to the entry as user data, so m_schemes stores it through a
// unique_ptr: the address stays the same when the container grows.
struct GtkWebKitEngine::SchemeEntry {
    std::string scheme;
    std::string host;
    SchemeHandler handler;
};

// User data of one window's message signal: whom to call, under which label, and which page
// origins may do so. The signal holds its raw address, so it must not move while the view lives.
struct GtkWebKitEngine::BridgeEntry {
    GtkWebKitEngine* engine = nullptr;
    std::string label;
    WebKitWebView* view = nullptr;
    std::vector<std::string> origins;
};

// The view is a child of `offscreen` while that is set, and of `window` otherwise. The pointers
// here hold no references of their own.
struct GtkWebKitEngine::WindowEntry {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::unique_ptr<BridgeEntry> bridge;
    // Set once focus_impl is waiting for the window to be mapped, so a second request does not
    // connect a second handler.
    bool present_on_map = false;
    // While cloaked the web view lives in an offscreen window: it is mapped there, so it lays
    // out, runs animation frames and paints, while nothing of it reaches the screen.
    GtkWidget* offscreen = nullptr;
    // Records that show_impl was called, even while cloaked, so that uncloak_impl knows whether to
    // show the real window.
    bool shown = false;
    // The configured size, given to the offscreen window so the page is laid out as it would be in
    // the real one.
    platform::Size size;
};

namespace {

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response) {
    // The bytes own the body until WebKit has read it.
    auto body = std::make_unique<std::string>(std::move(response.body));
    // The pointer is taken from the string after it has reached its final place on the heap. A
    // short string keeps its characters inside the object, so moving it later would leave the
    // pointer stale.
    const std::size_t size = body->size();
    const void* data = body->data();
    GBytes* bytes = g_bytes_new_with_free_func(
        data, size, [](gpointer owned) { delete static_cast<std::string*>(owned); },
        body.release());
    const auto length = static_cast<gint64>(size);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    // The stream holds its own reference, so ours can go.
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> answer(
        webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status),
                                          nullptr);
    webkit_uri_scheme_response_set_content_type(answer.get(), response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // The response takes ownership of the headers.
    webkit_uri_scheme_response_set_http_headers(answer.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// The handler runs directly inside this callback, on the main loop, so a slow one holds up the
// whole interface.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) {
    const auto* entry = static_cast<const GtkWebKitEngine::SchemeEntry*>(user_data);
    GUri* uri =
        g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    if (uri == nullptr) {
        finish_scheme_request(request, {400, "text/plain", "bad request", {}});
        return;
    }
    const char* host = g_uri_get_host(uri);
    // G_URI_FLAGS_ENCODED leaves the path percent-encoded, so the handler does its own decoding.
    // The query and fragment are not passed on.
    SchemeRequest incoming{host != nullptr ? host : "", g_uri_get_path(uri)};
    g_uri_unref(uri);
    // WebKit registers a scheme for all hosts, so the single accepted host has to be enforced
    // here.
    if (incoming.host != entry->host) {
        finish_scheme_request(request, {404, "text/plain", "not found", {}});
        return;
    }
    finish_scheme_request(request, entry->handler(incoming));
}

// Declared early because create_window_impl connects it before its definition.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer user_data);

// Returning TRUE stops GTK from running further draw handlers over the picture.
gboolean on_splash_draw(GtkWidget*, cairo_t* cr, gpointer surface) {
    cairo_set_source_surface(cr, static_cast<cairo_surface_t*>(surface), 0, 0);
    cairo_paint(cr);
    return TRUE;
}

}  // namespace

Result<std::unique_ptr<GtkWebKitEngine>> GtkWebKitEngine::create(const GtkEngineOptions& options) {
    // Unlike gtk_init, this reports a missing display instead of ending the process, so the caller
    // gets an error to show.
    if (!gtk_init_check(nullptr, nullptr)) {
        return make_error(
            "não há uma tela gráfica disponível (verifique DISPLAY ou WAYLAND_DISPLAY)");
    }
    GString_ data_dir(
        g_build_filename(g_get_user_data_dir(), options.data_directory_name.c_str(), nullptr));
    GString_ cache_dir(
        g_build_filename(g_get_user_cache_dir(), options.data_directory_name.c_str(), nullptr));
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data.get());
    if (context == nullptr) {
        return make_error("o WebKitGTK não pôde criar o contexto da página");
    }
    return std::unique_ptr<GtkWebKitEngine>(new GtkWebKitEngine(context, options));
}

GtkWebKitEngine::GtkWebKitEngine(WebKitWebContext* context, GtkEngineOptions options)
    : m_context(context), m_options(std::move(options)) {}

GtkWebKitEngine::~GtkWebKitEngine() {
    for (auto& [id, splash] : m_splashes) {
        gtk_widget_destroy(splash);
    }
    for (auto& [id, entry] : m_windows) {
        // While cloaked, the view sits in the offscreen window, which is a separate toplevel and
        // is not destroyed along with the real one.
        if (entry->offscreen != nullptr) {
            gtk_widget_destroy(entry->offscreen);
        }
        if (entry->window != nullptr) {
            // Removes the "destroy" handler of the first window, so that tearing the engine down
            // does not call gtk_main_quit.
            g_signal_handlers_disconnect_matched(entry->window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
                                                 nullptr, this);
            gtk_widget_destroy(entry->window);
        }
    }
    // Released after the loops above have destroyed the widgets whose web views use the context.
    g_object_unref(m_context);
}

void GtkWebKitEngine::register_scheme_impl(const std::string& scheme, const std::string& host,
                                           SchemeHandler handler) {
    auto& entry = m_schemes.emplace_back(
        std::make_unique<SchemeEntry>(SchemeEntry{scheme, host, std::move(handler)}));
    // The last argument is the destroy callback. It is null because m_schemes, not WebKit, owns
    // the entry.
    webkit_web_context_register_uri_scheme(m_context, scheme.c_str(), on_scheme_request,
                                           entry.get(), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
    // Secure keeps WebKit from treating the scheme as insecure content, and CORS-enabled lets
    // pages send cross-origin requests to it.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

// Registering a name again replaces its earlier handler.
void GtkWebKitEngine::register_command_impl(const std::string& name, CommandHandler handler) {
    m_commands[name] = std::move(handler);
}

Result<WorkArea> GtkWebKitEngine::primary_work_area_impl() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return make_error("sem tela");
    }
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // Wayland has no notion of a primary monitor, so GDK may return null and the first monitor
    // stands in.
    if (monitor == nullptr) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) {
        return make_error("sem monitor principal");
    }
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width <= 0 || area.height <= 0) {
        return make_error("área de trabalho vazia");
    }
    // The last two values are the far edges, not the size: x = 64 with width 1856 gives 1920.
    return WorkArea{area.x, area.y, area.x + area.width, area.y + area.height};
}

// Shows the splash and paints it before returning. Cairo does not copy the pixels, so the buffer
// behind config.bgrx must stay valid and unchanged for as long as the splash can be redrawn.
Result<SplashId> GtkWebKitEngine::create_splash_impl(const SplashConfig& config) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, config.size.width);
    // The pixels are taken as rows of 4 bytes per pixel without padding, so a width of 400 must
    // give a stride of 1600. Any other stride would skew the picture.
    if (stride != config.size.width * 4) {
        return make_error("formato de imagem incompatível");
    }
    // CAIRO_FORMAT_RGB24 is a native-endian 32-bit word with the top byte unused: on a
    // little-endian machine that is exactly blue, green, red, unused. Cairo only reads it.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(config.bgrx.data()), CAIRO_FORMAT_RGB24, config.size.width,
        config.size.height, stride);
    // Cairo reports failure through an error surface rather than a null pointer, and that surface
    // still has to be destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return make_error("a imagem de abertura não pôde ser criada");
    }
    // A popup is not handled by the window manager, which would otherwise be free to place and
    // decorate it.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    if (window == nullptr) {
        cairo_surface_destroy(surface);
        return make_error("a janela de abertura não pôde ser criada");
    }
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_widget_set_size_request(window, config.size.width, config.size.height);
    gtk_window_move(GTK_WINDOW(window), config.position.x, config.position.y);

    GtkWidget* picture = gtk_drawing_area_new();
    gtk_widget_set_size_request(picture, config.size.width, config.size.height);
    // From here the signal connection owns the surface. Its destroy callback runs when the picture
    // goes away, so nothing after this point may release the surface.
    g_signal_connect_data(
        picture, "draw", G_CALLBACK(on_splash_draw), surface,
        [](gpointer owned, GClosure*) {
            cairo_surface_destroy(static_cast<cairo_surface_t*>(owned));
        },
        GConnectFlags{});
    gtk_container_add(GTK_CONTAINER(window), picture);
    gtk_widget_show_all(window);
    // Paint now rather than on the first loop iteration: the splash is the first thing the user
    // sees, and the page's set-up that follows takes a while.
    gdk_display_sync(gtk_widget_get_display(window));
    // The cap of 64 keeps a steady stream of events from holding up the start, and FALSE makes
    // each call return at once when nothing is waiting.
    for (int pending = 0; pending < 64 && gtk_events_pending(); ++pending) {
        gtk_main_iteration_do(FALSE);
    }
    // Splashes and windows draw from the same counter, so their ids do not coincide.
    const SplashId id = m_next_id++;
    m_splashes.emplace(id, window);
    return id;
}

// An unknown id is ignored, so destroying the same splash twice does no harm. The surface goes
// along with the widget.
void GtkWebKitEngine::destroy_splash_impl(SplashId splash) {
    const auto found = m_splashes.find(splash);
    if (found == m_splashes.end()) {
        return;
    }
    gtk_widget_destroy(found->second);
    m_splashes.erase(found);
}

// Builds the window and starts loading its page, but leaves the window hidden until show_impl is
// called.
Result<WindowId> GtkWebKitEngine::create_window_impl(const WindowConfig& config) {
    auto entry = std::make_unique<WindowEntry>();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (window == nullptr) {
        return make_error("a janela principal não pôde ser criada");
    }
    entry->window = window;
    entry->size = config.size;
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), config.size.width, config.size.height);
    GdkGeometry hints{};
    hints.min_width = config.min_size.width;
    hints.min_height = config.min_size.height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(window), config.resizable == Resizable::yes);
    gtk_window_set_decorated(GTK_WINDOW(window), config.decorated == Decorated::yes);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Without bridge origins neither the handler nor the script is installed, so the page gets no
    // window.varnelDesktop.
    if (!config.bridge_origins.empty()) {
        entry->bridge = std::make_unique<BridgeEntry>();
        entry->bridge->engine = this;
        entry->bridge->label = config.label;
        entry->bridge->origins = config.bridge_origins;
        webkit_user_content_manager_register_script_message_handler_with_reply(
            content, bridge_handler_name, nullptr);
        // The part after "::" must equal bridge_handler_name, and bridge_script spells the name
        // out as well, so all three have to change together.
        g_signal_connect(content, "script-message-with-reply-received::varnel",
                         G_CALLBACK(on_bridge_message), entry->bridge.get());
        // User-script patterns name no port; the bridge itself checks the exact origin.
        std::vector<std::string> patterns;
        for (const auto& origin : config.bridge_origins) {
            const auto host_start = origin.find("://");
            const auto port =
                origin.find(':', host_start == std::string::npos ? 0 : host_start + 3);
            patterns.push_back(origin.substr(0, port) + "/*");
        }
        // Holds pointers into `patterns`, which must stay unchanged until the script has been
        // created. WebKit expects the list to end with a null pointer.
        std::vector<const gchar*> allow;
        for (const auto& pattern : patterns) {
            allow.push_back(pattern.c_str());
        }
        allow.push_back(nullptr);
        // Only the top frame gets the script, so embedded frames do not see window.varnelDesktop.
        // It runs at document start so that the page's own scripts find the bridge ready.
        WebKitUserScript* script = webkit_user_script_new(
            bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }

    const char* policy = config.default_content_security_policy.empty()
                             ? nullptr
                             : config.default_content_security_policy.c_str();
    // The context and the default policy can only be set during construction, hence g_object_new
    // with properties instead of setters afterwards.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context,
                                              "user-content-manager", content,
                                              "default-content-security-policy", policy, nullptr));
    // The view keeps its own reference to the content manager.
    g_object_unref(content);
    entry->view = view;
    // The view did not exist when the signal was connected. Loading starts further down, so no
    // message can arrive before this is set.
    if (entry->bridge) {
        entry->bridge->view = view;
    }
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, m_options.developer_tools);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (m_options.compositing == Compositing::software) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    // Maps channels from 0-255 to the 0-1 range GDK uses, so 51 becomes 0.2. Dividing by 255.0
    // avoids integer division.
    const GdkRGBA background{config.background.red / 255.0, config.background.green / 255.0,
                             config.background.blue / 255.0, config.background.alpha / 255.0};
    webkit_web_view_set_background_color(view, &background);

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Only the view is marked visible here; it appears once its window is shown.
    gtk_widget_show(GTK_WIDGET(view));
    // Closing the first window ends the program.
    const bool first = m_windows.empty();
    if (first) {
        // The handler does not use `this`; it serves as the mark by which the destructor finds and
        // disconnects the handler.
        g_signal_connect(window, "destroy",
                         G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), this);
    }
    webkit_web_view_load_uri(view, config.url.c_str());

    const WindowId id = m_next_id++;
    // Moving the unique_ptr leaves the entry and its bridge where they are, so the pointer given
    // to the signal stays valid.
    m_windows.emplace(id, std::move(entry));
    return id;
}

GtkWidget* GtkWebKitEngine::window_widget(WindowId window) const {
    const auto found = m_windows.find(window);
    return found == m_windows.end() ? nullptr : found->second->window;
}

namespace {

void move_child(GtkWidget* child, GtkWidget* from, GtkWidget* to) {
    // The container may hold the only reference, and removing the child would then destroy it. The
    // extra reference carries it across.
    g_object_ref(child);
    gtk_container_remove(GTK_CONTAINER(from), child);
    gtk_container_add(GTK_CONTAINER(to), child);
    g_object_unref(child);
}

}  // namespace

// X11 and Wayland have no compositor-side cloaking; an offscreen window stands in for it.
Status GtkWebKitEngine::cloak_impl(WindowId window) {
    const auto found = m_windows.find(window);
    if (found == m_windows.end()) {
        return make_error("janela desconhecida");
    }
    WindowEntry& entry = *found->second;
    // Cloaking a cloaked window succeeds and keeps the offscreen window it has.
    if (entry.offscreen != nullptr) {
        return {};
    }
    GtkWidget* offscreen = gtk_offscreen_window_new();
    if (offscreen == nullptr) {
        return make_error("a janela fora da tela não pôde ser criada");
    }
    gtk_widget_set_size_request(offscreen, entry.size.width, entry.size.height);
    move_child(GTK_WIDGET(entry.view), entry.window, offscreen);
    entry.offscreen = offscreen;
    return {};
}

// Unlike a repeated cloak_impl, uncloaking a window that is not cloaked is an error.
Status GtkWebKitEngine::uncloak_impl(WindowId window) {
    const auto found = m_windows.find(window);
    if (found == m_windows.end() || found->second->offscreen == nullptr) {
        return make_error("a janela não está oculta");
    }
    WindowEntry& entry = *found->second;
    // Must come before the offscreen window is destroyed, since destroying a container destroys
    // its children too.
    move_child(GTK_WIDGET(entry.view), entry.offscreen, entry.window);
    gtk_widget_destroy(entry.offscreen);
    entry.offscreen = nullptr;
    // Carries out a show_impl that came while the window was cloaked.
    if (entry.shown) {
        gtk_widget_show(entry.window);
    }
    return {};
}

// While cloaked, this shows the offscreen window instead: the page starts to lay out and paint,
// and the real window follows in uncloak_impl.
Status GtkWebKitEngine::show_impl(WindowId window) {
    const auto found = m_windows.find(window);
    if (found == m_windows.end()) {
        return make_error("janela desconhecida");
    }
    WindowEntry& entry = *found->second;
    entry.shown = true;
    gtk_widget_show(entry.offscreen != nullptr ? entry.offscreen : entry.window);
    return {};
}

// A cloaked window counts as visible once show_impl was called, although nothing of it is on the
// screen.
Result<bool> GtkWebKitEngine::is_visible_impl(WindowId window) {
    const auto found = m_windows.find(window);
    if (found == m_windows.end()) {
        return make_error("janela desconhecida");
    }
    const WindowEntry& entry = *found->second;
    return entry.shown && (entry.offscreen != nullptr || gtk_widget_get_visible(entry.window));
}

// Success can also mean that the request was noted for later. For a window that is shown only
// while cloaked, the real window is mapped, and so presented, after uncloak_impl.
Status GtkWebKitEngine::focus_impl(WindowId window) {
    const auto found = m_windows.find(window);
    if (found == m_windows.end()) {
        return make_error("janela desconhecida");
    }
    GtkWidget* widget = found->second->window;
    if (gtk_widget_get_mapped(widget)) {
        gtk_window_present(GTK_WINDOW(widget));
        return {};
    }
    // X maps asynchronously; focusing an unmapped window fails, so present it once it is mapped.
    if (!found->second->present_on_map) {
        found->second->present_on_map = true;
        g_signal_connect(
            widget, "map-event", G_CALLBACK(+[](GtkWidget* mapped, GdkEvent*, gpointer) {
                // Makes the handler run once. It matches by signal alone, so it removes every
                // "map-event" handler connected to this window, itself included.
                g_signal_handlers_disconnect_matched(mapped, G_SIGNAL_MATCH_ID,
                                                     g_signal_lookup("map-event", GTK_TYPE_WIDGET),
                                                     0, nullptr, nullptr, nullptr);
                gtk_window_present(GTK_WINDOW(mapped));
                return FALSE;
            }),
            nullptr);
    }
    return {};
}

// Runs the task on the default main context. When the calling thread already owns that context,
// the task runs before this returns; otherwise it is queued for the loop. Callers must not hold a
// lock that the task needs.
void GtkWebKitEngine::post_impl(Task task) {
    auto owned = std::make_unique<Task>(std::move(task));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<Task*>(data))();
            // Runs the task once; GLib then calls the last callback, which deletes it.
            return G_SOURCE_REMOVE;
        },
        owned.release(), [](gpointer data) { delete static_cast<Task*>(data); });
}

// When the hook fails, the loop does not start and the hook's error is returned. Otherwise this
// blocks until gtk_main_quit is called.
Status GtkWebKitEngine::run_impl(const std::function<Status()>& startup_hook) {
    if (auto status = startup_hook(); !status) {
        return status;
    }
    m_running = true;
    gtk_main();
    m_running = false;
    return {};
}

namespace {

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer user_data) {
    auto* bridge = static_cast<GtkWebKitEngine::BridgeEntry*>(user_data);
    JSCContext* js = jsc_value_get_context(message);
    // Read anew for each message, so a view that has since moved to another origin loses access to
    // the commands.
    const std::string origin = origin_of(webkit_web_view_get_uri(bridge->view));
    bool allowed = false;
    for (const auto& accepted : bridge->origins) {
        allowed = allowed || accepted == origin;
    }
    if (!allowed) {
        webkit_script_message_reply_return_error_message(reply, "origem não autorizada");
        // TRUE tells WebKit that the reply is taken care of, in the refused case as in the others.
        return TRUE;
    }
    std::string command;
    // A message that is not an object, or whose "command" is not a string, leaves the command
    // empty. It is then looked up like any other name.
    if (jsc_value_is_object(message)) {
        GObjectPtr<JSCValue> name(jsc_value_object_get_property(message, "command"));
        if (name && jsc_value_is_string(name.get())) {
            GString_ text(jsc_value_to_string(name.get()));
            command = text.get();
        }
    }
    // The handler runs to completion here, and its status decides whether the page's promise
    // resolves with undefined or rejects with the error's description.
    const auto status = bridge->engine->dispatch_command(command, CommandContext{bridge->label});
    if (status) {
        GObjectPtr<JSCValue> nothing(jsc_value_new_undefined(js));
        webkit_script_message_reply_return_value(reply, nothing.get());
    } else {
        webkit_script_message_reply_return_error_message(reply, status.error().description.c_str());
    }
    return TRUE;
}

}  // namespace

// Calls the handler by reference from the map, so a handler must not replace its own registration
// while it runs.
Status GtkWebKitEngine::dispatch_command(const std::string& name, const CommandContext& context) {
    const auto found = m_commands.find(name);
    if (found == m_commands.end()) {
        return make_error("comando desconhecido");
    }
    return found->second(context);
}

}  // namespace platform
