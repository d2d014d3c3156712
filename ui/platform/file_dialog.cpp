/*
 * Asks the desktop for a file or folder on a detached thread and passes the answer back through a
 * DialogChannel shared with the caller's PendingDialog. A request is flattened into one Ask
 * record, tried on the D-Bus portal first and then on zenity or kdialog, and whichever takes it
 * yields a path, a cancel or an error text. Stopping travels the other way: stop() makes an
 * eventfd readable, which both the portal loop and the program loop poll beside their own
 * descriptor. An answers file bypasses all of this and answers on the calling thread. The waker
 * has to be set before the dialog thread starts, and it runs with the channel's mutex held.
 */
#include "ui/platform/file_dialog.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "api/child_process.h"
#include "api/file_read.h"
#include "api/strings.h"

namespace vesk::ui::platform {
namespace {

namespace fs = std::filesystem;

using Cancelled = std::optional<fs::path>;

// Chooses the command-line options, the portal method and which Ask fields are read.
enum class Kind { Open, Save, Folder };

// One path a line, a few lines a test: a larger answers file is a mistake, read as no answer.
constexpr std::size_t kMaxAnswersFileBytes = std::size_t{64} << 10;

/// What any of the three dialogs asks, in one record.
struct Ask {
    // ask_of() fills just the fields its kind uses: filters for Open and Save, suggested_name for
    // Save, start_folder for Folder. The rest stay empty, and the builders below leave out options
    // for empty fields.
    Kind kind = Kind::Open;
    std::string title;
    std::vector<FileFilter> filters;
    std::string suggested_name;
    fs::path start_folder;
};

/// Both spellings of each extension: the dialogs match patterns case by case.
std::vector<std::string> patterns(const FileFilter& filter) {
    std::vector<std::string> out;
    // An empty list means every file, so the filter still needs one pattern; without it the
    // dialogs would get a filter that matches nothing.
    if (filter.extensions.empty()) {
        out.emplace_back("*");
        return out;
    }
    for (const std::string& ext : filter.extensions) {
        out.push_back("*." + ext);
        // "png" gives "*.png" and "*.PNG", while "7" has no upper case of its own and gives one
        // pattern. Mixed case such as "Png" is not covered.
        const std::string upper = api::ascii_upper(ext);
        if (upper != ext) out.push_back("*." + upper);
    }
    return out;
}

// ---- zenity and kdialog, started with an argument list (never through a shell) ----

std::vector<std::string> zenity_args(const Ask& ask, const DialogParent& parent) {
    // The title is joined to its option in one argument, so spaces or leading dashes in it can't
    // be taken for further options.
    std::vector<std::string> args = {"zenity", "--file-selection", "--title=" + ask.title};
    if (parent.x11_window != 0) args.push_back("--attach=" + std::to_string(parent.x11_window));
    if (ask.kind == Kind::Save) {
        args.emplace_back("--save");
        args.emplace_back("--confirm-overwrite");
        if (!ask.suggested_name.empty()) args.push_back("--filename=" + ask.suggested_name);
    }
    if (ask.kind == Kind::Folder) {
        args.emplace_back("--directory");
        // Dividing by an empty path adds a trailing slash: "/home/a" becomes "/home/a/". zenity
        // then opens inside the folder instead of selecting it in its parent.
        if (!ask.start_folder.empty()) args.push_back("--filename=" + (ask.start_folder / "").string());
    }
    for (const FileFilter& filter : ask.filters) {
        // A filter "Images" with "png" becomes "Images | *.png *.PNG": the name before the bar,
        // the patterns separated by spaces after it.
        args.push_back("--file-filter=" + filter.name + " | " + api::joined(patterns(filter), " "));
    }
    return args;
}

// kdialog reads its arguments by position: the mode option, then the start path, then the filters.
// The start path therefore falls back to "." instead of being left out, or the filter text would
// be taken for it.
std::vector<std::string> kdialog_args(const Ask& ask, const DialogParent& parent) {
    std::vector<std::string> args = {"kdialog", "--title", ask.title};
    if (parent.x11_window != 0) args.insert(args.end(), {"--attach", std::to_string(parent.x11_window)});
    std::vector<std::string> filters;
    filters.reserve(ask.filters.size());
    for (const FileFilter& filter : ask.filters) {
        // A filter "Images" with "png" becomes "Images (*.png *.PNG)".
        filters.push_back(filter.name + " (" + api::joined(patterns(filter), " ") + ")");
    }
    switch (ask.kind) {
        case Kind::Open:
            args.insert(args.end(), {"--getopenfilename", "."});
            break;
        case Kind::Save:
            args.insert(args.end(),
                        {"--getsavefilename", ask.suggested_name.empty() ? "." : ask.suggested_name});
            break;
        case Kind::Folder:
            args.insert(args.end(), {"--getexistingdirectory",
                                     ask.start_folder.empty() ? "." : ask.start_folder.string()});
            break;
    }
    // All filters travel in a single last argument, one per line. A folder dialog takes none.
    if (ask.kind != Kind::Folder && !filters.empty()) args.push_back(api::joined(filters, "\n"));
    return args;
}

/// Runs the dialog program and reads the chosen path from its output: exit 0 with a path chosen, exit 1
/// cancelled, anything else an error. Ended from the drawing side, the program is terminated and the dialog
/// counts as cancelled.
DialogAnswer run_dialog_program(const fs::path& program, std::vector<std::string> args,
                                const DialogChannel& channel) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of programs that other threads start meanwhile; a
    // stray copy of the write end would hold back the end of file the loop below waits for.
    if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected("The file dialog can't be started.");
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // The pointers borrow the strings in args, which is taken by value so that they are writable
    // and outlive the start call. The list must end in a null pointer.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The child gets the write end. The parent's own copy is closed right after, whether or not
    // the start worked, since read() reports end of file only when no write end is left open.
    const auto started = api::start_program(program.string(), argv.data(), environ, false, out[1]);
    ::close(out[1]);
    const std::string name = program.filename().string();
    if (!started) {
        ::close(out[0]);
        return std::unexpected("The file dialog (" + name +
                               ") can't be started: " + std::strerror(started.error()));
    }
    const pid_t pid = *started;
    std::string chosen;
    char buffer[4096];
    bool ended = false;
    for (;;) {
        // Waits without a time limit for output, the child's exit or a stop, whichever comes
        // first.
        pollfd watched[2] = {{out[0], POLLIN, 0}, {channel.stop_fd(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // The stop is looked at before the output, so a path that arrives together with it is
        // dropped.
        if ((watched[1].revents & POLLIN) != 0) {
            // The child is not reaped yet, so its id can't belong to another process.
            ::kill(pid, SIGTERM);
            ended = true;
            break;
        }
        // A hang-up without data also sets revents, so it goes on to read(), which returns 0 and
        // ends the loop.
        if (watched[0].revents == 0) continue;
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0) {
            // Output past the limit is still read but thrown away, so the child can't block on a
            // full pipe. The size is tested before appending, so the text may pass 65536 by almost
            // one buffer.
            if (chosen.size() < 65536) chosen.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // End of file or a real read error ends the loop; an interrupted read goes round
            // again.
            break;
        }
    }
    ::close(out[0]);
    int status = 0;
    // Reaps the child so that it doesn't stay behind as a zombie; a signal arriving during the
    // wait just repeats it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Tested before the status, because a child killed by SIGTERM has no normal exit and would be
    // reported as a failure.
    if (ended) return Cancelled();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return Cancelled();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::unexpected("The file dialog (" + name + ") failed.");
    }
    while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
    // A successful exit without a path counts as cancelled.
    if (chosen.empty()) return Cancelled();
    return fs::path(chosen);
}

// ---- the desktop portal over D-Bus ----

struct DBusErrorHolder {
    // libdbus wants an error initialised before use and freed afterwards. Copying is off because
    // two holders would free the same text.
    DBusError error;
    DBusErrorHolder() { dbus_error_init(&error); }
    ~DBusErrorHolder() { dbus_error_free(&error); }
    DBusErrorHolder(const DBusErrorHolder&) = delete;
    DBusErrorHolder& operator=(const DBusErrorHolder&) = delete;
};

// Owns a private connection, which libdbus requires to be closed before its last reference is
// dropped.
struct Connection {
    DBusConnection* bus = nullptr;
    ~Connection() {
        if (bus != nullptr) {
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
        }
    }
};

// Owns one reference to a message and releases it on every way out of a scope; null is allowed.
struct Message {
    DBusMessage* message = nullptr;
    ~Message() {
        if (message != nullptr) dbus_message_unref(message);
    }
};

// Adds one key and value to an open a{sv} dictionary. The value is passed by address, so a string
// needs the address of its char pointer and a boolean the address of a dbus_bool_t. The type code
// doubles as the variant's signature, which limits this to basic types. Containers are closed from
// the inside out.
void append_variant(DBusMessageIter& dict, const char* key, int type, const void* value) {
    DBusMessageIter entry;
    DBusMessageIter variant;
    const char signature[2] = {static_cast<char>(type), '\0'};
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    dbus_message_iter_append_basic(&variant, type, value);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
}

/// One filter as the portal takes it: (name, [(0, glob pattern)…]).
void append_filter(DBusMessageIter& into, const FileFilter& filter) {
    // The iterator passed in must be an open array of (sa(us)). "Images" with "png" is written as
    // ("Images", [(0, "*.png"), (0, "*.PNG")]).
    DBusMessageIter record;
    DBusMessageIter list;
    dbus_message_iter_open_container(&into, DBUS_TYPE_STRUCT, nullptr, &record);
    const char* name = filter.name.c_str();
    dbus_message_iter_append_basic(&record, DBUS_TYPE_STRING, &name);
    dbus_message_iter_open_container(&record, DBUS_TYPE_ARRAY, "(us)", &list);
    for (const std::string& pattern : patterns(filter)) {
        DBusMessageIter item;
        dbus_message_iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &item);
        const dbus_uint32_t glob = 0;
        const char* text = pattern.c_str();
        dbus_message_iter_append_basic(&item, DBUS_TYPE_UINT32, &glob);
        dbus_message_iter_append_basic(&item, DBUS_TYPE_STRING, &text);
        dbus_message_iter_close_container(&list, &item);
    }
    dbus_message_iter_close_container(&record, &list);
    dbus_message_iter_close_container(&into, &record);
}

// Writes the a{sv} options that end the portal call. The token must be the one ask_portal() built
// its watched path from, or the answer would come on a path it isn't watching.
void append_options(DBusMessageIter& args, const Ask& ask, const std::string& token) {
    DBusMessageIter dict;
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    const char* token_text = token.c_str();
    append_variant(dict, "handle_token", DBUS_TYPE_STRING, &token_text);
    // D-Bus booleans are 32 bits wide, so a C++ bool can't be passed by address here.
    const dbus_bool_t yes = TRUE;
    append_variant(dict, "modal", DBUS_TYPE_BOOLEAN, &yes);
    // Picking a folder has no method of its own in this call: it is OpenFile with this option set.
    if (ask.kind == Kind::Folder) append_variant(dict, "directory", DBUS_TYPE_BOOLEAN, &yes);
    if (ask.kind == Kind::Save && !ask.suggested_name.empty()) {
        const char* name = ask.suggested_name.c_str();
        append_variant(dict, "current_name", DBUS_TYPE_STRING, &name);
    }
    if (ask.kind == Kind::Folder && !ask.start_folder.empty()) {
        // A byte array ending in NUL.
        const std::string folder = ask.start_folder.string();
        DBusMessageIter entry;
        DBusMessageIter variant;
        DBusMessageIter bytes;
        const char* key = "current_folder";
        dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "ay", &variant);
        dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "y", &bytes);
        const char* data = folder.c_str();
        // The length counts the closing NUL: "/tmp" is sent as 5 bytes. The array is fixed-size
        // data, so the address of the data pointer is passed.
        dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data,
                                             static_cast<int>(folder.size() + 1));
        dbus_message_iter_close_container(&variant, &bytes);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&dict, &entry);
    }
    // Leaves the key out when there are no filters, as for every folder dialog.
    if (!ask.filters.empty()) {
        DBusMessageIter entry;
        DBusMessageIter variant;
        DBusMessageIter list;
        const char* key = "filters";
        dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "a(sa(us))", &variant);
        dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "(sa(us))", &list);
        for (const FileFilter& filter : ask.filters) append_filter(list, filter);
        dbus_message_iter_close_container(&variant, &list);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&dict, &entry);
    }
    dbus_message_iter_close_container(&args, &dict);
}

// The digit's value from 0 to 15, or -1 for any other character, which path_of_uri() uses to tell
// real escapes from a plain percent sign.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// The path of a file:// address, percent escapes undone; none for any other address.
std::optional<fs::path> path_of_uri(std::string_view uri) {
    constexpr std::string_view kScheme = "file://";
    if (uri.substr(0, kScheme.size()) != kScheme) return std::nullopt;
    std::string_view rest = uri.substr(kScheme.size());
    if (rest.empty() || rest.front() != '/') {
        const std::size_t slash = rest.find('/');  // a host name: only the local one is ours
        if (rest.substr(0, slash) != "localhost" || slash == std::string_view::npos) return std::nullopt;
        rest = rest.substr(slash);
    }
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Both digits must exist and be hexadecimal; otherwise the percent sign is kept as it
        // stands. "/a%20b" becomes "/a b", while "/a%2" and "/a%zz" stay unchanged.
        if (rest[i] == '%' && i + 2 < rest.size() && hex_value(rest[i + 1]) >= 0 &&
            hex_value(rest[i + 2]) >= 0) {
            const int byte = hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]);
            // A NUL would cut the path short at the first system call, so the whole address is
            // refused.
            if (byte == 0) return std::nullopt;
            out += static_cast<char>(byte);
            i += 2;
        } else {
            out += rest[i];
        }
    }
    return fs::path(out);
}

/// The Response signal's answer: 0 with the first address chosen, 1 cancelled, 2 ended otherwise.
DialogAnswer read_response(DBusMessage* signal) {
    // The signal carries a number and then an a{sv} of results. Each type is tested before its
    // value is read, because libdbus iterators don't convert.
    DBusMessageIter args;
    if (!dbus_message_iter_init(signal, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_UINT32) {
        return std::unexpected("The file dialog gave an answer we can't read.");
    }
    dbus_uint32_t response = 2;
    dbus_message_iter_get_basic(&args, &response);
    // Every code but 0 counts as cancelled, including a dialog that ended without the user's
    // choice.
    if (response != 0) return Cancelled();
    if (!dbus_message_iter_next(&args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY) {
        return Cancelled();
    }
    DBusMessageIter dict;
    dbus_message_iter_recurse(&args, &dict);
    for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&dict, &entry);
        const char* key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        // Moving on inside the entry goes from the key to its value, so the variant below is read
        // only for "uris".
        if (key == nullptr || std::string_view(key) != "uris" || !dbus_message_iter_next(&entry)) continue;
        DBusMessageIter variant;
        dbus_message_iter_recurse(&entry, &variant);
        if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY) continue;
        DBusMessageIter uris;
        dbus_message_iter_recurse(&variant, &uris);
        // An empty list has no string here, so the search goes on and ends as cancelled.
        if (dbus_message_iter_get_arg_type(&uris) != DBUS_TYPE_STRING) continue;
        const char* uri = nullptr;
        dbus_message_iter_get_basic(&uris, &uri);
        // Just the first address is used, even if the portal sent several.
        if (auto path = path_of_uri(uri == nullptr ? "" : uri)) return *path;
        return std::unexpected("The file dialog chose a file that isn't on this computer.");
    }
    return Cancelled();
}

// "vesk" and 12 random letters, 16 characters in all. Letters are valid in an object path, which
// the token becomes part of, and the randomness keeps requests on one connection name apart.
std::string random_token() {
    std::random_device device;
    std::string token = "vesk";
    for (int i = 0; i < 12; ++i) token += static_cast<char>('a' + device() % 26);
    return token;
}

/// The portal's name for the window a dialog belongs to: "x11:" and the window's id in hexadecimal.
std::string portal_parent(const DialogParent& parent) {
    // An empty name tells the portal that there is no parent window. Window 60817415 gives
    // "x11:3a00007".
    if (parent.x11_window == 0) return {};
    char text[32];
    std::snprintf(text, sizeof text, "x11:%llx", static_cast<unsigned long long>(parent.x11_window));
    return text;
}

/// Closes the portal's dialog of each request handle; no answer is waited for.
void close_requests(DBusConnection* bus, const std::vector<std::string>& handles) {
    for (const std::string& handle : handles) {
        Message close;
        close.message = dbus_message_new_method_call("org.freedesktop.portal.Desktop", handle.c_str(),
                                                     "org.freedesktop.portal.Request", "Close");
        if (close.message == nullptr) continue;
        // Nobody will read a reply, so the portal is told not to send one.
        dbus_message_set_no_reply(close.message, TRUE);
        dbus_connection_send(bus, close.message, nullptr);
    }
    // The caller closes the connection right after this, so queued messages must be written out
    // now or be lost.
    dbus_connection_flush(bus);
}

// How long the portal may take to accept the call before the dialog programs are tried instead.
constexpr std::chrono::seconds kPortalCallLimit{30};

/// Asks the portal; none when no portal answers the call (the caller then tries the dialog programs).
/// Ended from the drawing side, the portal's dialog is closed and the answer is cancelled.
std::optional<DialogAnswer> ask_portal(const std::string& bus_address, const Ask& ask,
                                       const DialogParent& parent, const DialogChannel& channel) {
    // Three results are kept apart: no value means try the dialog programs, a cancelled answer
    // means stop asking, and an error text is shown to the user.
    if (bus_address.empty()) return std::nullopt;
    DBusErrorHolder error;
    Connection connection;
    // A private connection belongs to this thread alone, so its messages can't be popped by
    // another user of the bus in this process, and it can be closed here.
    connection.bus = dbus_connection_open_private(bus_address.c_str(), &error.error);
    if (connection.bus == nullptr) return std::nullopt;
    // Losing the bus should end this dialog with an error, not the whole program.
    dbus_connection_set_exit_on_disconnect(connection.bus, FALSE);
    // Registering gives the connection its unique name, which the request path below is built
    // from.
    if (!dbus_bus_register(connection.bus, &error.error)) return std::nullopt;
    int bus_fd = -1;
    if (!dbus_connection_get_unix_fd(connection.bus, &bus_fd)) return std::nullopt;

    // The request's object path is known before the call, so its answer can't arrive unwatched.
    std::string sender = dbus_bus_get_unique_name(connection.bus);
    // The portal's path form of a sender: ":1.42" becomes "1_42", since colons and dots aren't
    // allowed in an object path.
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    for (char& c : sender) {
        if (c == '.') c = '_';
    }
    const std::string token = random_token();
    std::vector<std::string> handles = {"/org/freedesktop/portal/desktop/request/" + sender + "/" + token};
    auto watch = [&](const std::string& handle) {
        const std::string rule =
            "type='signal',interface='org.freedesktop.portal.Request',member='Response',path='" + handle +
            "'";
        // With a null error libdbus doesn't wait for the bus to confirm the rule. Messages keep
        // their order, so the rule still reaches the bus ahead of the call.
        dbus_bus_add_match(connection.bus, rule.c_str(), nullptr);
    };
    watch(handles.front());

    Message call;
    call.message = dbus_message_new_method_call(
        "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.FileChooser", ask.kind == Kind::Save ? "SaveFile" : "OpenFile");
    if (call.message == nullptr) return std::nullopt;
    DBusMessageIter args;
    dbus_message_iter_init_append(call.message, &args);
    const std::string parent_text = portal_parent(parent);
    const char* parent_name = parent_text.c_str();
    const char* title = ask.title.c_str();
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent_name);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &title);
    append_options(args, ask, token);
    // Filled in by the send. The reply is recognised by it; messages that aren't replies report 0,
    // which is no valid serial.
    dbus_uint32_t serial = 0;
    if (!dbus_connection_send(connection.bus, call.message, &serial)) return std::nullopt;
    dbus_connection_flush(connection.bus);

    // One loop for the call's reply, the user's answer (which may come first) and the drawing side's wish
    // to end the dialog; the dialog waits for the user however long it takes.
    const auto deadline = std::chrono::steady_clock::now() + kPortalCallLimit;
    bool accepted = false;
    for (;;) {
        // Moves waiting bytes without blocking; the blocking is left to poll() below, which also
        // watches the stop descriptor.
        if (!dbus_connection_read_write(connection.bus, 0)) {
            return DialogAnswer(std::unexpected("The file dialog closed without an answer."));
        }
        // Empties libdbus's queue before polling: a message already read from the socket no longer
        // makes the descriptor readable, so poll() could sleep on an answer that is already here.
        for (;;) {
            Message incoming;
            incoming.message = dbus_connection_pop_message(connection.bus);
            if (incoming.message == nullptr) break;
            const bool reply = dbus_message_get_reply_serial(incoming.message) == serial;
            const int type = dbus_message_get_type(incoming.message);
            if (reply && type == DBUS_MESSAGE_TYPE_ERROR) return std::nullopt;  // no file-chooser portal
            if (reply && type == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
                // From here on there is no deadline, as the dialog is the user's to answer.
                accepted = true;
                const char* handle = nullptr;
                if (dbus_message_get_args(incoming.message, &error.error, DBUS_TYPE_OBJECT_PATH, &handle,
                                          DBUS_TYPE_INVALID) &&
                    handle != nullptr && handles.front() != handle) {
                    handles.emplace_back(handle);  // an older portal names the request its own way
                    watch(handles.back());
                }
                continue;
            }
            if (!dbus_message_is_signal(incoming.message, "org.freedesktop.portal.Request", "Response"))
                continue;
            const char* path = dbus_message_get_path(incoming.message);
            for (const std::string& watched : handles) {
                if (path != nullptr && watched == path) return read_response(incoming.message);
            }
        }
        // Looked at after the queue, so an answer that has already arrived is returned rather than
        // closed.
        if (channel.stopped()) {
            close_requests(connection.bus, handles);
            return DialogAnswer(Cancelled());
        }
        int timeout_ms = -1;
        if (!accepted) {
            // Rounded up, so that 0.4 ms left waits 1 ms; rounded down it would be 0 and poll()
            // would spin until the deadline.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            timeout_ms = static_cast<int>(left.count());
        }
        pollfd watched[2] = {{bus_fd, POLLIN, 0}, {channel.stop_fd(), POLLIN, 0}};
        if (::poll(watched, 2, timeout_ms) < 0 && errno != EINTR) {
            return DialogAnswer(std::unexpected("The file dialog closed without an answer."));
        }
    }
}

/// One dialog, shown and answered on the calling thread: the portal, else zenity, else kdialog.
DialogAnswer ask_desktop(const DesktopTools& tools, const Ask& request, const DialogParent& parent,
                         const DialogChannel& channel) {
    // Any answer from the portal is final, a cancel or an error too; just the lack of one falls
    // through to the programs.
    if (auto answer = ask_portal(tools.bus_address, request, parent, channel)) return *answer;
    // A stop during the portal attempt must not bring up a second dialog.
    if (channel.stopped()) return Cancelled();
    if (auto zenity = api::find_program("zenity", tools.search_path)) {
        return run_dialog_program(*zenity, zenity_args(request, parent), channel);
    }
    if (auto kdialog = api::find_program("kdialog", tools.search_path)) {
        return run_dialog_program(*kdialog, kdialog_args(request, parent), channel);
    }
    return std::unexpected(std::string(kNoDialog));
}

// Copies everything out of the request, so the dialog's thread holds no reference to the caller's
// data. With the other two kinds ruled out, the final get can't throw.
Ask ask_of(const DialogRequest& request) {
    if (const auto* save = std::get_if<SaveFileRequest>(&request)) {
        return {Kind::Save, save->title, save->filters, save->suggested_name, {}};
    }
    if (const auto* folder = std::get_if<FolderRequest>(&request)) {
        return {Kind::Folder, folder->title, {}, {}, folder->start_folder};
    }
    const auto& open = std::get<OpenFileRequest>(request);
    return {Kind::Open, open.title, open.filters, {}, {}};
}

class DesktopDialogs final : public FileDialogs {
  public:
    explicit DesktopDialogs(DesktopTools tools) : tools_(std::move(tools)) {}

    PendingDialog show(const DialogRequest& request, const DialogParent& parent,
                       std::function<void()> wake) override {
        // Answered before returning, so wake is not called in this mode.
        if (tools_.answers_file) return PendingDialog::answered(next_answer());
        // Shared by the thread and the returned PendingDialog: whichever finishes last frees it,
        // so the thread may outlive the caller's handle.
        auto channel = std::make_shared<DialogChannel>();
        channel->set_waker(std::move(wake));
        // Detached: a dialog ended from the drawing side finishes on its own, and its thread holds
        // nothing but copies and the channel.
        try {
            std::thread([tools = tools_, ask = ask_of(request), parent, channel] {
                channel->give(ask_desktop(tools, ask, parent, *channel));
            }).detach();
        } catch (const std::system_error&) {
            // No thread exists in this case, so the waker runs on the calling thread, before
            // show() returns.
            channel->give(std::unexpected(std::string("The file dialog can't be started.")));
        }
        return PendingDialog(channel);
    }

  private:
    // The answers file is read again at every dialog, so a test may add answers while the program runs.
    DialogAnswer next_answer() {
        const auto text = api::read_capped<std::string>(*tools_.answers_file, kMaxAnswersFileBytes);
        // A file that can't be read, or is too large, cancels the dialog without using up a line.
        if (!text) return Cancelled();
        std::size_t start = 0;
        // Walks from the top and skips the lines already handed out. With "a", an empty line and
        // "b", four dialogs get a, cancelled, b and cancelled.
        for (std::size_t i = 0; start < text->size(); ++i) {
            std::size_t end = text->find('\n', start);
            // The last line may lack its newline. A closing newline leaves start at the end of the
            // text, so it adds no empty answer.
            if (end == std::string::npos) end = text->size();
            const std::string line = text->substr(start, end - start);
            start = end + 1;
            if (i < answered_) continue;
            // Counted before the empty test, so an empty line is used up as well.
            ++answered_;
            if (line.empty()) return Cancelled();
            return fs::path(line);
        }
        return Cancelled();
    }

    DesktopTools tools_;
    // Lines handed out so far. It is a position, not a copy of the text, so answers should be
    // appended: changing earlier lines has no effect on later dialogs.
    std::size_t answered_ = 0;
};

}  // namespace

// Non-blocking, so the write in stop() can't hang while the mutex is held.
DialogChannel::DialogChannel() : stop_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// Runs when the last shared owner lets go, so a dialog thread still polling keeps its descriptor
// open.
DialogChannel::~DialogChannel() {
    if (stop_fd_ >= 0) ::close(stop_fd_);
}

// An answer given after stop() is still stored and still wakes wait(); just the waker is skipped.
// The waker runs with the mutex held, so it must not call back into this channel, which would
// deadlock.
void DialogChannel::give(DialogAnswer answer) {
    const std::lock_guard lock(mutex_);
    if (answered_) return;
    answer_ = std::move(answer);
    answered_ = true;
    given_.notify_all();
    // Under the lock, so that once stop() has returned no waker runs (the window may be going away).
    if (!stopped_ && wake_) wake_();
}

bool DialogChannel::stopped() const {
    const std::lock_guard lock(mutex_);
    return stopped_;
}

void DialogChannel::set_waker(std::function<void()> wake) {
    const std::lock_guard lock(mutex_);
    // Setting a waker after the answer was given doesn't call it, so it has to be set before the
    // dialog starts.
    wake_ = std::move(wake);
}

std::optional<DialogAnswer> DialogChannel::take() {
    const std::lock_guard lock(mutex_);
    // The exchange leaves the optional empty; a plain move would leave it holding a moved-from
    // answer, and a second take() would return that.
    return std::exchange(answer_, std::nullopt);
}

DialogAnswer DialogChannel::wait() {
    std::unique_lock lock(mutex_);
    // Waits on answered_, not on answer_: after a take() the answer is gone but the flag stays, so
    // a later wait() returns at once instead of blocking forever.
    given_.wait(lock, [this] { return answered_; });
    if (!answer_) return Cancelled();  // taken before
    return *std::exchange(answer_, std::nullopt);
}

// Taking the mutex waits out a waker that is running in give(), which is what lets the caller tear
// down its window afterwards. Repeated calls do nothing.
void DialogChannel::stop() {
    const std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    // Also frees whatever the waker had captured.
    wake_ = nullptr;
    if (stop_fd_ >= 0) {
        const std::uint64_t one = 1;
        // An eventfd takes an 8-byte integer. Nothing here reads it back, so the descriptor stays
        // readable and every later poll() sees the stop.
        [[maybe_unused]] const auto written = ::write(stop_fd_, &one, sizeof one);
    }
}

bool DialogChannel::answered() const {
    const std::lock_guard lock(mutex_);
    return answered_;
}

PendingDialog PendingDialog::answered(DialogAnswer answer) {
    auto channel = std::make_shared<DialogChannel>();
    // Given before any waker or second thread exists, so take() has the answer at once.
    channel->give(std::move(answer));
    return PendingDialog(std::move(channel));
}

std::unique_ptr<FileDialogs> desktop_file_dialogs(DesktopTools tools) {
    return std::make_unique<DesktopDialogs>(std::move(tools));
}

std::unique_ptr<FileDialogs> system_file_dialogs() {
    auto env = [](const char* name) {
        // getenv() returns null for an unset variable, which can't be made into a string; unset
        // and empty are treated alike from here on.
        const char* value = std::getenv(name);
        return std::string(value == nullptr ? "" : value);
    };
    DesktopTools tools;
    tools.bus_address = env("DBUS_SESSION_BUS_ADDRESS");
    // Without an address in the environment, the usual socket in the runtime folder is tried:
    // "/run/user/1000" gives "unix:path=/run/user/1000/bus".
    if (tools.bus_address.empty() && !env("XDG_RUNTIME_DIR").empty()) {
        const fs::path bus = fs::path(env("XDG_RUNTIME_DIR")) / "bus";
        std::error_code ec;
        // The error_code form doesn't throw: a missing or unreadable socket leaves the address
        // empty, and ask_portal() then goes straight to the dialog programs.
        if (fs::is_socket(bus, ec)) tools.bus_address = "unix:path=" + bus.string();
    }
    tools.search_path = env("PATH");
    if (const std::string answers = env("VESK_DIALOG_ANSWERS"); !answers.empty())
        tools.answers_file = answers;
    return desktop_file_dialogs(std::move(tools));
}

}  // namespace vesk::ui::platform
