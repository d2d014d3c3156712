#include "ui/app_dir.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#ifndef VESK_PROGRAM_DIR
#define VESK_PROGRAM_DIR "libexec/vesk-ballistic"
#endif

namespace vesk::ui::app_dir {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

int create_probe(const fs::path& probe) {
    return ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

}  // namespace

bool writable(const fs::path& folder) {
    const fs::path probe = folder / fmt::format(".vesk-ballistic-probe-{}", ::getpid());
    int fd = create_probe(probe);
    if (fd < 0 && errno == EEXIST) {
        // Left over by an earlier run with the same process id: remove it when it is our own plain file,
        // never when it is a link someone placed there.
        struct stat st {};
        if (::lstat(probe.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::unlink(probe.c_str()) == 0) {
            fd = create_probe(probe);
        }
    }
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());  // a probe that can't be removed still proves the folder writable
    return true;
}

bool installed_program_folder(const fs::path& folder) {
    // Compared by components from the end, so "/usr/libexec/vesk-ballistic/" and a build's
    // "build/release/libexec/vesk-ballistic" both count.
    const fs::path layout = fs::path(VESK_PROGRAM_DIR).relative_path();
    std::vector<fs::path> tail;
    for (const auto& part : layout) tail.push_back(part);
    std::vector<fs::path> parts;
    for (const auto& part : folder.lexically_normal()) {
        if (!part.empty()) parts.push_back(part);
    }
    if (tail.empty() || parts.size() < tail.size()) return false;
    return std::equal(tail.rbegin(), tail.rend(), parts.rbegin());
}

std::optional<std::string> account_home() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 4096);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int failed = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        if (failed == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (failed != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/') return std::nullopt;
        return std::string(found->pw_dir);
    }
}

Found find(const Inputs& in) {
    std::string_view fallback_reason = kInHome;
    if (in.launcher_home && !in.launcher_home->empty()) {
        // The folder named is the user's choice: made when it isn't there yet, never silently replaced by
        // another one while it could be used.
        const fs::path folder(*in.launcher_home);
        std::error_code not_made;
        fs::create_directories(folder, not_made);
        if (writable(folder)) return {folder, kFromLauncher, {}};
        fallback_reason = kInHomeNotLauncher;
    } else if (in.executable && in.executable->has_parent_path()) {
        // A copy of the program kept in a folder of its own keeps its settings there. An installed program's
        // folder is the package's (root could write it, and removing the package would leave the settings
        // behind): the launcher names the data folder, and without one the home folder is used.
        const fs::path folder = in.executable->parent_path();
        if (installed_program_folder(folder)) {
            fallback_reason = kInHomeInstalled;
        } else if (writable(folder)) {
            return {folder, kBesideProgram, {}};
        }
    }
    std::optional<std::string> home;
    if (in.user_profile && !in.user_profile->empty()) {
        home = in.user_profile;
    } else if (in.home && !in.home->empty()) {
        home = in.home;
    } else if (in.account_home && !in.account_home->empty()) {
        home = in.account_home;
    }
    // Never the current folder: wherever the program was started from, the settings would be scattered.
    if (!home) return {fs::path(), fallback_reason, std::string(kNoHome)};
    const fs::path folder = fs::path(*home) / "VeskBallistic";
    std::error_code not_made;
    fs::create_directories(folder, not_made);
    return {folder, fallback_reason, not_made ? not_made.message() : std::string()};
}

Found find() {
    Inputs in;
    in.launcher_home = env("VESK_BALLISTIC_HOME");
    std::error_code ec;
    if (fs::path exe = fs::read_symlink("/proc/self/exe", ec); !ec) in.executable = exe;
    in.user_profile = env("USERPROFILE");
    in.home = env("HOME");
    // Read only when neither names a home: a program started with an empty environment.
    if ((!in.user_profile || in.user_profile->empty()) && (!in.home || in.home->empty())) {
        in.account_home = account_home();
    }
    return find(in);
}

}  // namespace vesk::ui::app_dir
