// A stand-in xdg-open on a search path of the test's own: it records its arguments (a NUL after each) and
// exits with the status the test set; the opener's wake-ups are counted so a test waits for an opener's end.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "ui/platform/link_opener.h"

namespace vesk::ui::testing {

class StandInOpener {
  public:
    /// With `installed` false the search path holds no xdg-open at all.
    explicit StandInOpener(bool installed = true) {
        if (installed) {
            const std::filesystem::path script = dir_.path() / "xdg-open";
            std::ofstream(script) << "#!/bin/sh\n"
                                     "d=$(dirname \"$0\")\n"
                                     "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> \"$d/args\"\n"
                                     "exit $(cat \"$d/status\")\n";
            std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        }
        exit_with(0);
        opener.set_waker([this] {
            const std::lock_guard lock(mutex_);
            ++wakes_;
            woken_.notify_all();
        });
    }
    StandInOpener(const StandInOpener&) = delete;
    StandInOpener& operator=(const StandInOpener&) = delete;

    void exit_with(int status) { std::ofstream(dir_.path() / "status") << status << "\n"; }

    /// Waits until the opener has told `count` ends (or failed starts) in all; false after a minute, which
    /// only a hung opener takes.
    bool wait_for_ends(int count) {
        std::unique_lock lock(mutex_);
        return woken_.wait_for(lock, std::chrono::minutes(1), [&] { return wakes_ >= count; });
    }

    /// Every argument the stand-in was given, over all its runs.
    std::vector<std::string> args() const {
        std::ifstream in(dir_.path() / "args", std::ios::binary);
        std::vector<std::string> out;
        for (std::string arg; std::getline(in, arg, '\0');) out.push_back(arg);
        return out;
    }
    const std::filesystem::path& folder() const { return dir_.path(); }

  private:
    ::vesk::test::TempDir dir_;
    std::mutex mutex_;
    std::condition_variable woken_;
    int wakes_ = 0;

  public:
    platform::LinkOpener opener{"/nonexistent:" + dir_.path().string()};
};

}  // namespace vesk::ui::testing
