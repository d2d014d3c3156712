/*
 * Locates an executable by walking a colon-separated path, and launches a program with posix_spawn
 * under fixed attributes. The two functions are independent: a caller can pass a found path on
 * with `search` off, or leave the lookup to posix_spawnp.
 */
#include "api/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::api {

std::optional<std::string> find_program(std::string_view name, std::string_view search_path) {
    if (name.find('/') != std::string_view::npos) return std::string(name);
    std::size_t start = 0;
    // `<=` allows one pass at the very end, so a trailing colon still counts as an empty entry:
    // "/bin:" gives "/bin", then start 5 equals size 5 and gives ".".
    while (start <= search_path.size()) {
        std::size_t colon = search_path.find(':', start);
        if (colon == std::string_view::npos) colon = search_path.size();
        // Built whole rather than assigned "." afterwards, which GCC 12 at -O3 takes for an overlapping copy.
        const std::string_view piece = search_path.substr(start, colon - start);
        const std::string dir = piece.empty() ? std::string(".") : std::string(piece);
        const std::string candidate = dir + "/" + std::string(name);
        struct stat info {};
        // Directories can pass X_OK as well, so the type check is needed; stat follows links, so a
        // link to a regular file counts.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = colon + 1;
    }
    return std::nullopt;
}

std::expected<pid_t, int> start_program(const std::string& program, char* const argv[], char* const envp[],
                                        bool search, int stdout_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdout_fd != -1) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // The mask and the default set above take effect only with these flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = search ? ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv, envp)
                          : ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv, envp);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // The spawn functions return the error number instead of setting errno.
    if (rc != 0) return std::unexpected(rc);
    return pid;
}

}  // namespace vesk::api
