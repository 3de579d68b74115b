// Starts a program and prints, in milliseconds, how long it took until its first top-level
// window was mapped on the X display (DISPLAY; a server without a window manager, so the
// program's own windows are the root's children), and until that window first showed drawn
// content, each with the processor time the program had used by then. A window can be mapped
// long before the program draws into it (a translucent window shows nothing until then), so
// the paint is what a user sees; it is found with the Damage extension and a look at the
// middle of the window: drawn once it differs from what the server put there at the map. Prints
// the program's process id first, leaves it running and exits.
//
//   first_window PROGRAM [ARGS...]  ->  "pid <PID>\nfirst_window_ms <MS>\nfirst_window_cpu_ms <MS>\n"
//                                       "first_paint_ms <MS>\nfirst_paint_cpu_ms <MS>"
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

// The processor time a process's threads have run, from /proc/PID/task/*/schedstat (in
// nanoseconds, where /proc/PID/stat counts in ticks of 10 ms), in milliseconds; negative
// when unreadable. Threads that already ended are not counted.
double processorMs(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
    DIR* tasks = opendir(path);
    if (!tasks)
        return -1;
    unsigned long long total = 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        char stat[320];
        std::snprintf(stat, sizeof stat, "/proc/%d/task/%s/schedstat", static_cast<int>(pid), entry->d_name);
        if (FILE* file = std::fopen(stat, "r")) {
            unsigned long long ns = 0;
            if (std::fscanf(file, "%llu", &ns) == 1)
                total += ns;
            std::fclose(file);
        }
    }
    closedir(tasks);
    return static_cast<double>(total) / 1e6;
}

// The pixels of a small square in the middle of window; empty when unreadable.
std::vector<uint8_t> middleOf(xcb_connection_t* connection, xcb_window_t window) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (!geometry)
        return {};
    const int side = 16;
    const int16_t x = static_cast<int16_t>(geometry->width / 2 - side / 2);
    const int16_t y = static_cast<int16_t>(geometry->height / 2 - side / 2);
    std::free(geometry);
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, x, y, side, side, ~0u),
        nullptr);
    if (!image)
        return {};
    const uint8_t* data = xcb_get_image_data(image);
    std::vector<uint8_t> pixels(data, data + xcb_get_image_data_length(image));
    std::free(image);
    return pixels;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: first_window PROGRAM [ARGS...]\n");
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection, &xcb_damage_id);
    if (!damage || !damage->present) {
        std::fprintf(stderr, "the X server has no Damage extension\n");
        return 2;
    }
    std::free(xcb_damage_query_version_reply(
        connection, xcb_damage_query_version(connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t cookie =
        xcb_change_window_attributes_checked(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
        std::fprintf(stderr, "cannot watch the root window (%d)\n", error->error_code);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto elapsedMs = [&start] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        std::perror("exec");
        _exit(127);
    }
    std::printf("pid %d\n", static_cast<int>(pid));
    std::fflush(stdout);

    // Damage is watched on every top-level window from its creation, before it can be drawn.
    std::map<xcb_window_t, xcb_damage_damage_t> watched;
    const auto watch = [&](xcb_window_t window) {
        if (watched.count(window))
            return;
        const xcb_damage_damage_t id = xcb_generate_id(connection);
        xcb_damage_create(connection, id, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        xcb_flush(connection);
        watched[window] = id;
    };
    xcb_window_t first = XCB_NONE;
    std::vector<uint8_t> mapped; // the middle of the first window as the server mapped it
    const auto painted = [&] {
        const double cpu = processorMs(pid);
        std::printf("first_paint_ms %.1f\n", elapsedMs());
        std::printf("first_paint_cpu_ms %.1f\n", cpu);
        return 0;
    };
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const uint8_t type = event->response_type & ~0x80;
        if (type == XCB_CREATE_NOTIFY) {
            watch(reinterpret_cast<xcb_create_notify_event_t*>(event)->window);
        } else if (type == XCB_MAP_NOTIFY && first == XCB_NONE) {
            first = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
            const double cpu = processorMs(pid);
            std::printf("first_window_ms %.1f\n", elapsedMs());
            std::printf("first_window_cpu_ms %.1f\n", cpu);
            std::fflush(stdout);
            watch(first);
            mapped = middleOf(connection, first);
        } else if (type == damage->first_event + XCB_DAMAGE_NOTIFY) {
            const auto* notify = reinterpret_cast<xcb_damage_notify_event_t*>(event);
            // Asks for the next notice; the server clearing a mapped window counts as damage too.
            xcb_damage_subtract(connection, notify->damage, XCB_NONE, XCB_NONE);
            if (first != XCB_NONE && notify->drawable == first && middleOf(connection, first) != mapped) {
                std::free(event);
                return painted();
            }
        }
        std::free(event);
    }
    std::fprintf(stderr, "X connection lost\n");
    return 1;
}
