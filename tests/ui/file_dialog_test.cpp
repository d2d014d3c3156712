// The desktop's file dialogs: the portal on a private session bus with a stand-in portal, zenity and kdialog
// as stand-in scripts on a search path of our own, and the answers file of the end-to-end tests.
#include "ui/platform/file_dialog.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/support/temp_dir.h"

namespace vesk::ui::platform {
namespace {

namespace fs = std::filesystem;
using ::vesk::test::TempDir;

// A file that can't be opened reads as an empty string. On a fifo the open waits for a writer and
// the read ends when the last writer closes, which is how wait_until_up() waits.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file,
// so a program started next reads the whole text. Earlier contents are replaced.
void write_text(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// One filter with extensions and one without: the tests expect each extension in lower and upper
// case (svg gives *.svg *.SVG) and the empty list as a plain *.
const OpenFileRequest kOpen{"Add Reticle", {{"Reticle file", {"svg", "png"}}, {"All files", {}}}};

TEST(FileDialogs, AnswersFileGivesItsLinesInOrder) {
    TempDir dir;
    const fs::path answers = dir.path() / "answers";
    write_text(answers, "/tmp/a.svg\n\n");
    auto dialogs = desktop_file_dialogs({"", "", answers});
    EXPECT_EQ(dialogs->open_file(kOpen), DialogAnswer(fs::path("/tmp/a.svg")));
    EXPECT_EQ(dialogs->save_file({"Export", "x.zip", {}}), DialogAnswer(std::nullopt));  // empty line
    EXPECT_EQ(dialogs->pick_folder({"Folder", {}}), DialogAnswer(std::nullopt));         // past the end
    write_text(answers, "/tmp/a.svg\n\n\n/srv/profiles\n");                              // added later
    EXPECT_EQ(dialogs->pick_folder({"Folder", {}}), DialogAnswer(std::nullopt));
    EXPECT_EQ(dialogs->pick_folder({"Folder", {}}), DialogAnswer(fs::path("/srv/profiles")));
}

// Something in the answers file's place that would never end or never answer counts as a cancel at once.
TEST(FileDialogs, AnAnswersFileThatIsNoRegularFileCancels) {
    TempDir dir;
    // Opening a fifo for reading normally blocks until someone writes, so a plain open would hang
    // the test here.
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(desktop_file_dialogs({"", "", fifo})->open_file(kOpen), DialogAnswer(std::nullopt));
    // Reading /dev/zero gives neither a newline nor an end of file. The link also shows that what
    // counts is the file behind the name.
    const fs::path zero = dir.path() / "zero";
    fs::create_symlink("/dev/zero", zero);
    EXPECT_EQ(desktop_file_dialogs({"", "", zero})->open_file(kOpen), DialogAnswer(std::nullopt));
}

TEST(FileDialogs, NoToolSaysSo) {
    TempDir dir;
    // The search path is one empty folder, so a zenity or kdialog installed on the machine running
    // the test is not found.
    auto dialogs = desktop_file_dialogs({"", dir.path().string(), std::nullopt});
    // An answer has three outcomes: a path, nullopt for a cancel, and an error text. Having no
    // dialog to show must be the error, so that it can't pass for a user who cancelled.
    EXPECT_EQ(dialogs->open_file(kOpen), DialogAnswer(std::unexpected(std::string(kNoDialog))));
    // A bus address where no bus listens counts as no portal.
    auto no_bus =
        desktop_file_dialogs({"unix:path=" + (dir.path() / "none").string(), dir.path().string(), {}});
    EXPECT_FALSE(no_bus->open_file(kOpen).has_value());
}

// A stand-in dialog program: records its arguments (NUL after each), prints "answer", exits with "status".
class DialogProgram {
  public:
    // The script finds its files beside itself through $0, so reply() can change the next answer
    // without rewriting the script, and two programs with the same name don't share files.
    explicit DialogProgram(const std::string& name) {
        const fs::path script = dir_.path() / name;
        write_text(script,
                   "#!/bin/sh\n"
                   "d=$(dirname \"$0\")\n"
                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$d/args\"\n"
                   "cat \"$d/answer\"\n"
                   "exit $(cat \"$d/status\")\n");
        // A newly written file has no execute permission, and without it the script couldn't be
        // run as a program.
        fs::permissions(script, fs::perms::owner_all);
        // Until a test says otherwise the program acts as a cancelled dialog: no output and exit
        // status 1.
        reply("", 1);
    }
    void reply(const std::string& answer, int status) {
        write_text(dir_.path() / "answer", answer);
        write_text(dir_.path() / "status", std::to_string(status));
    }
    // NUL can't occur inside an argument, so one that holds a newline, such as kdialog's filter
    // list, stays whole. The NUL after the last argument adds no empty entry: "a\0b\0" gives a and
    // b.
    std::vector<std::string> args() const {
        std::vector<std::string> out;
        std::istringstream in(read_text(dir_.path() / "args"));
        for (std::string arg; std::getline(in, arg, '\0');) out.push_back(arg);
        return out;
    }
    // The first folder doesn't exist, so the lookup has to go on past an entry that holds no
    // program.
    std::string search_path() const { return "/nonexistent:" + dir_.path().string(); }

  private:
    TempDir dir_;
};

TEST(FileDialogs, ZenityGetsAnArgumentListAndItsAnswerIsTaken) {
    DialogProgram zenity("zenity");
    auto dialogs = desktop_file_dialogs({"", zenity.search_path(), std::nullopt});

    // Spaces, a semicolon and a tilde have meaning to a shell. The path must come back unchanged
    // except for the newline that ends the output.
    zenity.reply("/home/me/My reticle; rm -rf ~.svg\n", 0);
    EXPECT_EQ(dialogs->open_file(kOpen), DialogAnswer(fs::path("/home/me/My reticle; rm -rf ~.svg")));
    EXPECT_EQ(zenity.args(), (std::vector<std::string>{"--file-selection", "--title=Add Reticle",
                                                       "--file-filter=Reticle file | *.svg *.SVG *.png *.PNG",
                                                       "--file-filter=All files | *"}));

    zenity.reply("/tmp/out.zip\n", 0);
    EXPECT_EQ(dialogs->save_file({"Export profiles", "VeskBallistic profiles.zip", {{"Zip", {"zip"}}}}),
              DialogAnswer(fs::path("/tmp/out.zip")));
    EXPECT_EQ(zenity.args(),
              (std::vector<std::string>{"--file-selection", "--title=Export profiles", "--save",
                                        "--confirm-overwrite", "--filename=VeskBallistic profiles.zip",
                                        "--file-filter=Zip | *.zip *.ZIP"}));

    // Exit status 1 with no output is a cancel, not an error.
    zenity.reply("", 1);
    EXPECT_EQ(dialogs->pick_folder({"Choose", "/srv/x"}), DialogAnswer(std::nullopt));
    // The start folder gets a slash at its end, /srv/x becoming /srv/x/, which marks it as a
    // folder to open and not as a name to select inside /srv.
    EXPECT_EQ(zenity.args(), (std::vector<std::string>{"--file-selection", "--title=Choose", "--directory",
                                                       "--filename=/srv/x/"}));

    // A status other than 0 and 1 is a failure of the program, reported with its name instead of
    // being taken as a cancel.
    zenity.reply("", 5);
    const DialogAnswer failed = dialogs->open_file(kOpen);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "The file dialog (zenity) failed.");
}

TEST(FileDialogs, KdialogWhenThereIsNoZenity) {
    DialogProgram kdialog("kdialog");
    // Only kdialog is on this search path, so the lookup for zenity must fail before kdialog is
    // tried.
    auto dialogs = desktop_file_dialogs({"", kdialog.search_path(), std::nullopt});
    kdialog.reply("/tmp/a.png\n", 0);
    EXPECT_EQ(dialogs->open_file(kOpen), DialogAnswer(fs::path("/tmp/a.png")));
    // With no start folder in the request, kdialog gets "." in its place, since the filters come
    // after it by position. All filters travel in one argument, separated by a newline.
    EXPECT_EQ(kdialog.args(),
              (std::vector<std::string>{"--title", "Add Reticle", "--getopenfilename", ".",
                                        "Reticle file (*.svg *.SVG *.png *.PNG)\nAll files (*)"}));
    kdialog.reply("/srv/y\n", 0);
    EXPECT_EQ(dialogs->pick_folder({"Choose", "/srv"}), DialogAnswer(fs::path("/srv/y")));
    // Unlike zenity's, this start folder is passed without a slash added.
    EXPECT_EQ(kdialog.args(),
              (std::vector<std::string>{"--title", "Choose", "--getexistingdirectory", "/srv"}));
}

// A stand-in dialog program that stays open until it is ended: it records its arguments, says it is up
// through the fifo "ready", then waits on the fifo "never", which nobody writes.
class OpenDialogProgram {
  public:
    // Both fifos are made here, before a test can start the program; otherwise the script's
    // redirection to "ready" would create an ordinary file and nothing would be waited for.
    explicit OpenDialogProgram(const std::string& name) {
        const fs::path script = dir_.path() / name;
        // The order matters: the arguments are written before "up" is sent, so args() is complete
        // once wait_until_up() has returned true. Opening "never" blocks because it has no writer,
        // so the script stays until a signal ends it.
        write_text(script,
                   "#!/bin/sh\n"
                   "d=$(dirname \"$0\")\n"
                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$d/args\"\n"
                   "echo up > \"$d/ready\"\n"
                   "read x < \"$d/never\"\n"
                   "exit 0\n");
        fs::permissions(script, fs::perms::owner_all);
        ::mkfifo((dir_.path() / "ready").c_str(), 0600);
        ::mkfifo((dir_.path() / "never").c_str(), 0600);
    }
    /// Waits until the program runs.
    [[nodiscard]] bool wait_until_up() const { return read_text(dir_.path() / "ready") == "up\n"; }
    // Call this after wait_until_up(); before that the list may be absent or half written.
    std::vector<std::string> args() const {
        std::vector<std::string> out;
        std::istringstream in(read_text(dir_.path() / "args"));
        for (std::string arg; std::getline(in, arg, '\0');) out.push_back(arg);
        return out;
    }
    std::string search_path() const { return dir_.path().string(); }

  private:
    TempDir dir_;
};

// The same window id is expected in two forms: decimal 27262983 for the dialog programs (0x1A00000
// is 27262976, plus 7) and hexadecimal 1a00007 for the portal.
constexpr DialogParent kParent{0x1A00007};

TEST(FileDialogs, ADialogProgramRunsBesideTheWindowOverItAndEndsWhenAsked) {
    for (const std::string name : {"zenity", "kdialog"}) {
        SCOPED_TRACE(name);
        OpenDialogProgram program(name);
        auto dialogs = desktop_file_dialogs({"", program.search_path(), std::nullopt});
        // Atomic, so that the count can be read here whichever thread runs the callback.
        std::atomic<int> wakes = 0;
        PendingDialog pending = dialogs->show(kOpen, kParent, [&wakes] { ++wakes; });
        ASSERT_TRUE(program.wait_until_up());
        EXPECT_FALSE(pending.take().has_value());  // shown, and the caller was not kept waiting

        // The script would wait on its fifo for good, so the wait() below can return only if
        // cancelling really ends the program.
        pending.cancel();
        // The program is ended and reaped before the answer is given.
        EXPECT_EQ(pending.wait(), DialogAnswer(std::nullopt));
        EXPECT_EQ(wakes, 0);  // an ended dialog wakes nobody
        const std::vector<std::string> args = program.args();
        // zenity takes the option and its value as one argument, kdialog as two neighbouring ones.
        if (name == "zenity") {
            EXPECT_NE(std::find(args.begin(), args.end(), "--attach=27262983"), args.end());
        } else {
            const auto at = std::find(args.begin(), args.end(), "--attach");
            ASSERT_NE(at, args.end());
            // Checked before the next line reads it: --attach as the last argument would leave no
            // value to look at.
            ASSERT_NE(at + 1, args.end());
            EXPECT_EQ(*(at + 1), "27262983");
        }
    }
}

TEST(FileDialogs, AnAnswerWakesTheWindow) {
    DialogProgram zenity("zenity");
    auto dialogs = desktop_file_dialogs({"", zenity.search_path(), std::nullopt});
    zenity.reply("/tmp/a.svg\n", 0);
    std::atomic<int> wakes = 0;
    PendingDialog pending = dialogs->show(kOpen, {}, [&wakes] { ++wakes; });
    EXPECT_EQ(pending.wait(), DialogAnswer(fs::path("/tmp/a.svg")));
    // Read straight after wait(), so the wake must have been counted by the time the answer is
    // handed out, and exactly once.
    EXPECT_EQ(wakes, 1);
    // The four are --file-selection, the title and one argument for each of the two filters.
    EXPECT_EQ(zenity.args().size(), 4u);  // no parent, no --attach
}

// ---- the portal ----

/// A private session bus: dbus-daemon on a socket in a scratch folder.
class PrivateBus {
  public:
    // Starts the daemon as a child and reads its address from a pipe. When the pipe, the fork or
    // the program's start fails, address() stays empty, which the test checks before going on.
    PrivateBus() {
        const fs::path config = dir_.path() / "bus.conf";
        // With unix:dir= the daemon picks a socket name in the scratch folder itself, so the
        // address is known only once it is printed. The policy lets a client own whatever name it
        // asks for, which the portal below needs.
        write_text(config,
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=" +
                       dir_.path().string() +
                       "</listen><auth>EXTERNAL</auth>"
                       "<policy context=\"default\"><allow send_destination=\"*\"/><allow "
                       "eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                       "</busconfig>\n");
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        // The child sends its standard output into the pipe and becomes the daemon. If that fails
        // it leaves with _exit, which skips the exit handlers and buffers copied from the test
        // process.
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            const int quiet = ::open("/dev/null", O_WRONLY);
            if (quiet >= 0) ::dup2(quiet, 2);  // it warns that it can't raise its file limit
            ::close(out[0]);
            ::execlp("dbus-daemon", "dbus-daemon", ("--config-file=" + config.string()).c_str(), "--nofork",
                     "--print-address=1", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent's copy of the write end is closed by now, so a daemon that ends without
        // printing gives end of file here instead of a wait without end.
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;  // the daemon listens once it prints
        ::close(out[0]);
    }
    // The check matters: with pid_ still at -1, kill would signal all processes this user may
    // signal. Waiting for the child reaps it and makes sure it is gone before dir_ removes the
    // folder with its socket.
    ~PrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would end the same process a second time.
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    [[nodiscard]] const std::string& address() const { return address_; }

  private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::string address_;
};

/// What the stand-in portal was asked.
struct PortalCall {
    std::string method;
    // Empty when the request has no parent window, otherwise "x11:" and the window id in
    // hexadecimal.
    std::string parent;
    std::string title;
    bool closed = false;                         // the request's Close was called
    std::map<std::string, std::string> options;  // strings and booleans as text; filters as "name:patterns;…"
};

// Flattens the portal's filter list, an array of (name, array of (kind, pattern)), to text. A
// filter "Zip" with *.zip and *.ZIP becomes "Zip:*.zip *.ZIP ;", with a space after each pattern.
std::string read_filters(DBusMessageIter& list) {
    std::string out;
    // At the end of an array the argument type is no longer a struct, so an empty list ends the
    // loop at once and gives an empty string.
    for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&list)) {
        DBusMessageIter filter;
        dbus_message_iter_recurse(&list, &filter);
        const char* name = nullptr;
        dbus_message_iter_get_basic(&filter, &name);
        out += std::string(name) + ":";
        dbus_message_iter_next(&filter);
        DBusMessageIter patterns;
        dbus_message_iter_recurse(&filter, &patterns);
        for (; dbus_message_iter_get_arg_type(&patterns) == DBUS_TYPE_STRUCT;
             dbus_message_iter_next(&patterns)) {
            DBusMessageIter pattern;
            dbus_message_iter_recurse(&patterns, &pattern);
            // Steps over the number that tells the kind of pattern; only the pattern's text is
            // recorded.
            dbus_message_iter_next(&pattern);
            const char* glob = nullptr;
            dbus_message_iter_get_basic(&pattern, &glob);
            out += std::string(glob) + " ";
        }
        out += ";";
    }
    return out;
}

/// Owns the portal's name on the bus and answers one file-chooser call with `response` and `uri`.
class StandInPortal {
  public:
    /// `answers` off: the dialog stays open until the request's Close is called.
    StandInPortal(const std::string& address, std::uint32_t response, std::string uri, bool answers = true)
        : response_(response), uri_(std::move(uri)), answers_(answers) {
        // Must come before the first call that may fill the error, and the destructor frees it on
        // each path.
        dbus_error_init(&error_);
        // A private connection isn't shared with other users of the same address in this process,
        // so the code under test can't end up on it. Its owner has to close it.
        bus_ = dbus_connection_open_private(address.c_str(), &error_);
        // A connection opened by address must register with the bus before it can own a name. On
        // failure the thread isn't started, which the destructor and call() allow for by checking
        // joinable().
        if (bus_ == nullptr || !dbus_bus_register(bus_, &error_)) return;
        // Waits for the bus to reply, so the name is taken before the constructor returns and a
        // dialog asked for next finds the portal.
        dbus_bus_request_name(bus_, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error_);
        thread_ = std::thread([this] { serve(); });
    }
    ~StandInPortal() {
        // The thread uses bus_, so it is told to stop and joined before the connection is closed.
        // It notices within about 100 ms, the longest its read waits.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (bus_ != nullptr) {
            // libdbus requires a private connection to be closed before its last reference is
            // dropped.
            dbus_connection_close(bus_);
            dbus_connection_unref(bus_);
        }
        dbus_error_free(&error_);
    }
    StandInPortal(const StandInPortal&) = delete;
    StandInPortal& operator=(const StandInPortal&) = delete;

    /// The call, once served (joins the serving thread).
    PortalCall call() {
        // Joining makes call_ readable without a lock. It blocks until serve() ends, so the
        // request must already have been made, and cancelled too if the portal doesn't answer.
        if (thread_.joinable()) thread_.join();
        return call_;
    }

  private:
    void serve() {
        // Waits at most 100 ms for traffic so that stop_ is looked at regularly, and gives false
        // once the connection is lost.
        while (!stop_ && dbus_connection_read_write(bus_, 100)) {
            DBusMessage* message = dbus_connection_pop_message(bus_);
            if (message == nullptr) continue;
            const bool ours =
                dbus_message_is_method_call(message, "org.freedesktop.portal.FileChooser", "OpenFile") ||
                dbus_message_is_method_call(message, "org.freedesktop.portal.FileChooser", "SaveFile");
            if (ours) answer(message);
            const bool close =
                dbus_message_is_method_call(message, "org.freedesktop.portal.Request", "Close");
            // Only a Close sent to the path handed out by answer() counts; one for another path
            // leaves closed false.
            if (close) call_.closed = dbus_message_get_path(message) == handle_;
            dbus_message_unref(message);
            // An answering portal is done after one chooser call. The other kind stays on the bus
            // until a Close arrives, so that the Close can be recorded.
            if ((ours && answers_) || close) return;
        }
    }

    // Reads the arguments in their order on the wire (parent, title, options), works out the
    // request's path, replies with it and, if the portal answers, sends the Response signal from
    // that path.
    void answer(DBusMessage* message) {
        call_.method = dbus_message_get_member(message);
        DBusMessageIter args;
        dbus_message_iter_init(message, &args);
        const char* parent = nullptr;
        dbus_message_iter_get_basic(&args, &parent);
        call_.parent = parent;
        dbus_message_iter_next(&args);
        const char* title = nullptr;
        dbus_message_iter_get_basic(&args, &title);
        call_.title = title;
        dbus_message_iter_next(&args);
        DBusMessageIter dict;
        dbus_message_iter_recurse(&args, &dict);
        for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
            DBusMessageIter entry;
            dbus_message_iter_recurse(&dict, &entry);
            const char* key = nullptr;
            dbus_message_iter_get_basic(&entry, &key);
            dbus_message_iter_next(&entry);
            DBusMessageIter value;
            // Each option's value is wrapped in a variant, so one more step inward is needed
            // before its real type shows.
            dbus_message_iter_recurse(&entry, &value);
            std::string text;
            switch (dbus_message_iter_get_arg_type(&value)) {
                case DBUS_TYPE_STRING: {
                    const char* s = nullptr;
                    dbus_message_iter_get_basic(&value, &s);
                    text = s;
                    break;
                }
                case DBUS_TYPE_BOOLEAN: {
                    dbus_bool_t b = FALSE;
                    dbus_message_iter_get_basic(&value, &b);
                    text = b ? "true" : "false";
                    break;
                }
                case DBUS_TYPE_ARRAY: {
                    DBusMessageIter items;
                    dbus_message_iter_recurse(&value, &items);
                    // Two kinds of array occur: bytes for a folder path and structs for the
                    // filters. The bytes are copied by count, which keeps the NUL at the end of
                    // the path for the test to see.
                    if (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_BYTE) {
                        const char* bytes = nullptr;
                        int n = 0;
                        dbus_message_iter_get_fixed_array(&items, &bytes, &n);
                        text.assign(bytes, static_cast<std::size_t>(n));
                    } else {
                        text = read_filters(items);
                    }
                    break;
                }
                // Other types are recorded with an empty text, so the key still shows that the
                // option was sent.
                default:
                    break;
            }
            call_.options[key] = text;
        }
        // The path is built from the caller's bus name and its token, so the caller can know it
        // before the reply comes. For example :1.5 with the token t gives .../request/1_5/t.
        std::string sender = dbus_message_get_sender(message);
        sender.erase(0, 1);
        for (char& c : sender) {
            if (c == '.') c = '_';
        }
        const std::string handle =
            "/org/freedesktop/portal/desktop/request/" + sender + "/" + call_.options["handle_token"];
        // Kept for serve(), which compares it with the path of a later Close.
        handle_ = handle;

        // The answer to the call, then the user's answer as the request's Response signal.
        DBusMessage* reply = dbus_message_new_method_return(message);
        const char* handle_text = handle.c_str();
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &handle_text, DBUS_TYPE_INVALID);
        dbus_connection_send(bus_, reply, nullptr);
        dbus_message_unref(reply);
        if (!answers_) {
            // The reply is only queued until it is flushed; the caller learns from it that its
            // dialog is open.
            dbus_connection_flush(bus_);
            return;
        }

        DBusMessage* signal =
            dbus_message_new_signal(handle.c_str(), "org.freedesktop.portal.Request", "Response");
        DBusMessageIter out;
        dbus_message_iter_init_append(signal, &out);
        dbus_message_iter_append_basic(&out, DBUS_TYPE_UINT32, &response_);
        DBusMessageIter results;
        // The results are opened even when there is no uri, because the signal must carry the
        // dictionary, empty or not, after the response number.
        dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "{sv}", &results);
        if (!uri_.empty()) {
            DBusMessageIter entry;
            DBusMessageIter variant;
            DBusMessageIter uris;
            const char* key = "uris";
            const char* uri = uri_.c_str();
            dbus_message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
            dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &uris);
            dbus_message_iter_append_basic(&uris, DBUS_TYPE_STRING, &uri);
            // Containers are closed from the innermost outward, the reverse of the order they were
            // opened in.
            dbus_message_iter_close_container(&variant, &uris);
            dbus_message_iter_close_container(&entry, &variant);
            dbus_message_iter_close_container(&results, &entry);
        }
        dbus_message_iter_close_container(&out, &results);
        dbus_connection_send(bus_, signal, nullptr);
        // serve() returns right after this, so nothing later would push the queued reply and
        // signal out to the bus.
        dbus_connection_flush(bus_);
        dbus_message_unref(signal);
    }

    DBusError error_;
    DBusConnection* bus_ = nullptr;
    std::uint32_t response_;
    std::string uri_;
    bool answers_;
    std::string handle_;
    // The one field both threads use while the serving thread runs; handle_ and call_ are written
    // by that thread and read elsewhere only after the join.
    std::atomic<bool> stop_ = false;
    std::thread thread_;
    PortalCall call_;
};

TEST(FileDialogs, ThePortalIsAskedFirst) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    DialogProgram zenity("zenity");  // present, but the portal answers
    // One dialogs object serves all the blocks below. Each block's portal gives up the name when
    // it is destroyed, so the next one can own it.
    auto dialogs = desktop_file_dialogs({bus.address(), zenity.search_path(), std::nullopt});

    {
        // %20 must become a space and %2B a plus sign: the file name has to be decoded from the
        // URI, not just cut out of it.
        StandInPortal portal(bus.address(), 0, "file:///home/me/My%20Reticle%2B.svg");
        EXPECT_EQ(dialogs->open_file(kOpen), DialogAnswer(fs::path("/home/me/My Reticle+.svg")));
        const PortalCall call = portal.call();
        EXPECT_EQ(call.method, "OpenFile");
        EXPECT_EQ(call.parent, "");
        EXPECT_EQ(call.title, "Add Reticle");
        EXPECT_EQ(call.options.at("filters"), "Reticle file:*.svg *.SVG *.png *.PNG ;All files:* ;");
        EXPECT_EQ(call.options.at("modal"), "true");
        // The option is left out when files are chosen, not sent as false.
        EXPECT_EQ(call.options.count("directory"), 0U);
    }
    {
        StandInPortal portal(bus.address(), 0, "file:///tmp/out.zip");
        EXPECT_EQ(dialogs->save_file({"Export profiles", "VeskBallistic profiles.zip", {{"Zip", {"zip"}}}}),
                  DialogAnswer(fs::path("/tmp/out.zip")));
        const PortalCall call = portal.call();
        EXPECT_EQ(call.method, "SaveFile");
        EXPECT_EQ(call.options.at("current_name"), "VeskBallistic profiles.zip");
    }
    {
        // Response 1 with no uri is the user's cancel.
        StandInPortal portal(bus.address(), 1, "");
        EXPECT_EQ(dialogs->pick_folder({"Choose", "/srv/x"}), DialogAnswer(std::nullopt));
        const PortalCall call = portal.call();
        EXPECT_EQ(call.options.at("directory"), "true");
        // The explicit length of 7 keeps the NUL after the six characters of /srv/x; without it
        // the string would stop short of it.
        EXPECT_EQ(call.options.at("current_folder"), std::string("/srv/x\0", 7));
    }
    {
        // The portal reports success here, but a URI that isn't a local file has to end as an
        // error with a text, neither as a path nor as a cancel.
        StandInPortal portal(bus.address(), 0, "https://example.invalid/a.svg");
        const DialogAnswer remote = dialogs->open_file(kOpen);
        ASSERT_FALSE(remote.has_value());
        EXPECT_EQ(remote.error(), "The file dialog chose a file that isn't on this computer.");
    }
    // With the window as parent; ended from the window's side, the portal's dialog is closed.
    {
        StandInPortal portal(bus.address(), 0, "", false);
        std::atomic<int> wakes = 0;
        PendingDialog pending = dialogs->show(kOpen, kParent, [&wakes] { ++wakes; });
        // The cancel comes without waiting for the portal to have seen the request, and the dialog
        // must still be closed on the portal's side.
        pending.cancel();
        EXPECT_EQ(pending.wait(), DialogAnswer(std::nullopt));
        const PortalCall call = portal.call();
        EXPECT_EQ(call.parent, "x11:1a00007");
        EXPECT_TRUE(call.closed);
        EXPECT_EQ(wakes, 0);
    }
    // No portal on the bus: zenity is asked.
    zenity.reply("/tmp/z.svg\n", 0);
    EXPECT_EQ(dialogs->open_file(kOpen), DialogAnswer(fs::path("/tmp/z.svg")));
}

}  // namespace
}  // namespace vesk::ui::platform
