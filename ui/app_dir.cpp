#include "ui/app_dir.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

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
        const fs::path folder = in.executable->parent_path();
        if (writable(folder)) return {folder, kBesideProgram, {}};
    }
    std::string home = ".";
    if (in.user_profile) {
        home = *in.user_profile;
    } else if (in.home) {
        home = *in.home;
    }
    const fs::path folder = fs::path(home) / "VeskBallistic";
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
    return find(in);
}

}  // namespace vesk::ui::app_dir
