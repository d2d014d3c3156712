// Running the built window program under a virtual display of its own, for end-to-end tests and the
// start-up benchmark. Everything waits on results (a pipe, a process exit), never on a fixed time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace vesk::ui::testing {

/// A child process with optional pipes from its standard output, standard error and a trace descriptor.
class Child {
  public:
    struct Options {
        std::vector<std::string> argv;
        std::map<std::string, std::optional<std::string>> env;  // none removes a variable
        bool capture_out = false;
        bool capture_err = false;
        int trace_fd = -1;   // the child's descriptor number for a trace pipe; -1 for none
        bool quiet = false;  // standard output and error to /dev/null unless captured
    };

    explicit Child(const Options& options) {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            const auto eq = entry.find('=');
            if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        for (const auto& [name, value] : options.env) {
            if (value) {
                env[name] = *value;
            } else {
                env.erase(name);
            }
        }
        std::vector<std::string> env_text;
        for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& text : env_text) envp.push_back(text.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = options.argv;
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        int out[2] = {-1, -1};
        int err[2] = {-1, -1};
        int trace[2] = {-1, -1};
        if (options.capture_out) {
            make_pipe(out);
            posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        } else if (options.quiet) {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        }
        if (options.capture_err) {
            make_pipe(err);
            posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        } else if (options.quiet) {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        if (options.trace_fd >= 0) {
            make_pipe(trace);
            posix_spawn_file_actions_adddup2(&actions, trace[1], options.trace_fd);
        }
        const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        for (int fd : {out[1], err[1], trace[1]}) {
            if (fd >= 0) ::close(fd);
        }
        out_ = out[0];
        err_ = err[0];
        trace_ = trace[0];
        if (spawned != 0) {
            pid_ = -1;
            throw std::runtime_error("can't start " + options.argv.front() + ": " + std::strerror(spawned));
        }
    }
    ~Child() {
        terminate();
        for (int fd : {out_, err_, trace_}) {
            if (fd >= 0) ::close(fd);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }

    /// The next line of the trace pipe; none at its end or after `limit` without one (a hung program).
    std::optional<std::string> trace_line(std::chrono::seconds limit = std::chrono::seconds(120)) {
        return next_line(trace_, trace_buffer_, limit);
    }
    /// Reads trace lines until one equals `line`; false when the pipe ends first.
    bool wait_for(const std::string& line) {
        while (auto next = trace_line()) {
            if (*next == line) return true;
        }
        return false;
    }

    /// Everything the child wrote to a captured stream (read to its end).
    std::string read_out() { return read_all(out_); }
    std::string read_err() { return read_all(err_); }

    /// Asks the child to end with SIGTERM and waits for it (`wait_for_end`).
    int terminate(std::chrono::seconds limit = std::chrono::seconds(120)) {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
        return wait_for_end(limit);
    }

    /// Waits for the child to end; a child still running after `limit` (one that hung) is killed, so a test
    /// fails instead of waiting for ever. Its exit status, or 128 + signal.
    int wait_for_end(std::chrono::seconds limit = std::chrono::seconds(120)) {
        if (pid_ <= 0) return status_;
        const auto give_up = std::chrono::steady_clock::now() + limit;
        int status = 0;
        for (;;) {
            const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
            if (ended == pid_ || (ended < 0 && errno != EINTR)) break;
            if (std::chrono::steady_clock::now() >= give_up) {
                ::kill(pid_, SIGKILL);
                return wait();
            }
            ::usleep(10'000);
        }
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

    /// Waits for the child to end; its exit status, or 128 + signal.
    int wait() {
        if (pid_ <= 0) return status_;
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

  private:
    static void make_pipe(int fds[2]) {
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    }

    static std::string read_all(int fd) {
        std::string text;
        if (fd < 0) return text;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

    static std::optional<std::string> next_line(int fd, std::string& buffer, std::chrono::seconds limit) {
        if (fd < 0) return std::nullopt;
        for (;;) {
            const auto end = buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                return line;
            }
            pollfd watch{fd, POLLIN, 0};
            const int ready = ::poll(&watch, 1, static_cast<int>(limit.count() * 1000));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return std::nullopt;
            char chunk[512];
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return std::nullopt;
            buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }

    pid_t pid_ = -1;
    int status_ = -1;
    int out_ = -1;
    int err_ = -1;
    int trace_ = -1;
    std::string trace_buffer_;
};

/// Runs a command to its end; its exit status and standard output.
struct Ran {
    int status = -1;
    std::string out;
};
inline Ran run(const std::vector<std::string>& argv,
               const std::map<std::string, std::optional<std::string>>& env = {}) {
    Child child({argv, env, true, false, -1, false});
    Ran ran;
    ran.out = child.read_out();
    ran.status = child.wait();
    return ran;
}

/// A virtual display on a free display number, chosen by the server itself (-displayfd).
class VirtualDisplay {
  public:
    VirtualDisplay(int width = 2400, int height = 1400)
        : server_({{"Xvfb", "-displayfd", "3", "-screen", "0",
                    std::to_string(width) + "x" + std::to_string(height) + "x24", "-dpi", "96", "-nolisten",
                    "tcp", "-noreset"},
                   {},
                   false,
                   false,
                   3,
                   true}) {
        auto number = server_.trace_line();
        if (!number || number->empty()) throw std::runtime_error("Xvfb did not start");
        name_ = ":" + *number;
    }
    /// The DISPLAY value.
    [[nodiscard]] const std::string& name() const { return name_; }
    /// Ends the server, as a logout ends the display: its clients lose their connection.
    void end() { server_.terminate(); }

  private:
    Child server_;
    std::string name_;
};

}  // namespace vesk::ui::testing
