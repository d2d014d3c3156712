#include "ui/platform/link_opener.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "api/child_process.h"

extern char** environ;

namespace vesk::ui::platform {

// Shared with the threads that wait for the openers, which may outlive the opener object.
struct LinkOpener::Shared {
    std::mutex mutex;
    std::vector<LinkFailure> failures;
    std::function<void()> wake;
};

void LinkOpener::tell(const std::shared_ptr<Shared>& shared, std::optional<LinkFailure> failure) {
    const std::lock_guard lock(shared->mutex);
    if (failure) shared->failures.push_back(std::move(*failure));
    if (shared->wake) shared->wake();
}

LinkOpener::LinkOpener(std::string search_path)
    : search_path_(std::move(search_path)), shared_(std::make_shared<Shared>()) {}

LinkOpener::~LinkOpener() {
    const std::lock_guard lock(shared_->mutex);
    shared_->wake = nullptr;
}

bool LinkOpener::open(const std::string& url) {
    const auto program = api::find_program(kProgram, search_path_);
    if (!program) {
        tell(shared_, LinkFailure{url, LinkProblem::NoOpener});
        return false;
    }
    std::string arg0 = kProgram;
    std::string arg1 = url;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    const auto started = api::start_program(*program, argv, environ);
    if (!started) {
        tell(shared_, LinkFailure{url, LinkProblem::OpenerFailed});
        return false;
    }
    // xdg-open may stay with the browser it started until that is closed, so its end is awaited aside.
    try {
        std::thread([shared = shared_, pid = *started, url] {
            int status = 0;
            pid_t got = -1;
            do {
                got = ::waitpid(pid, &status, 0);
            } while (got < 0 && errno == EINTR);
            // Not ours to wait for (SIGCHLD ignored): nothing to tell.
            const bool failed = got == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            tell(shared, failed ? std::optional<LinkFailure>(LinkFailure{url, LinkProblem::OpenerFailed})
                                : std::nullopt);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the opener runs untold and stays a zombie until the program ends.
    }
    return true;
}

void LinkOpener::set_waker(std::function<void()> wake) {
    const std::lock_guard lock(shared_->mutex);
    shared_->wake = std::move(wake);
}

std::vector<LinkFailure> LinkOpener::take_failures() {
    const std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->failures, {});
}

}  // namespace vesk::ui::platform
