// A descriptor that closes itself: the one owner of an open file for the file reader, the file writer and
// the store's lock.
#pragma once

#include <unistd.h>

#include <utility>

namespace vesk::api {

/// A descriptor closed once, when its holder goes (unless released first).
struct UniqueFd {
    int fd = -1;
    UniqueFd() = default;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    /// Gives the descriptor up without closing it.
    int release() { return std::exchange(fd, -1); }
    /// Closes the descriptor now, if there is one.
    void reset() {
        if (fd >= 0) ::close(std::exchange(fd, -1));
    }
};

}  // namespace vesk::api
