// A worker of the two-writers test: one of two programs working on the same local folder at the same time.
//
//   vesk_store_writers_child FOLDER MODE WORKER COUNT GO_FD
//
// It opens the store, then waits until GO_FD reads end of file (the test closes its end once every worker
// is started, so all begin together). MODE "save" saves the profile "Shared" COUNT times, each time with
// the note "worker WORKER save I", so that every save adds one change-log row of its own; MODE "new" saves
// COUNT new profiles "Worker WORKER number I" with save_new. Exit status 0 when every save succeeded, 2 at
// the first store failure, 64 for wrong arguments.
#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/storage.h"
#include "tests/api/store_fixtures.h"

namespace {

using namespace vesk::api;

int failed(std::string_view what, const StoreError& error) {
    std::fprintf(stderr, "store writers worker: %.*s: %s\n", static_cast<int>(what.size()), what.data(),
                 error.message().c_str());
    return 2;
}

void wait_for_go(int fd) {
    char byte = 0;
    while (::read(fd, &byte, 1) != 0) {
        if (errno != EINTR) break;
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s FOLDER MODE WORKER COUNT GO_FD\n", argv[0]);
        return 64;
    }
    const std::string folder = argv[1];
    const std::string_view mode = argv[2];
    const int worker = std::atoi(argv[3]);
    const int count = std::atoi(argv[4]);
    if (mode != "save" && mode != "new") return 64;

    vesk::api::test::LoggedLocalStore store(folder);
    wait_for_go(std::atoi(argv[5]));

    for (int i = 0; i < count; ++i) {
        if (mode == "save") {
            Profile p = vesk::api::test::sample_profile("Shared");
            p.note = fmt::format("worker {} save {}", worker, i);
            if (auto saved = store.save(p); !saved) return failed("save", saved.error());
        } else {
            const Profile p = vesk::api::test::sample_profile(fmt::format("Worker {} number {}", worker, i));
            if (auto saved = store.save_new(p); !saved) return failed("save_new", saved.error());
        }
    }
    return 0;
}
