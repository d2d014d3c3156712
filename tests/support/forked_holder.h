#pragma once
// A child process that takes something another program would hold (a lock) and keeps it until the test lets
// go: it reports one byte once it has taken what it could, then waits for the test to let go or end.

#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <utility>

namespace vesk::test {

class ForkedHolder {
  public:
    /// Forks a child that runs `take`, reports its byte, and holds on; returns once the byte is here.
    explicit ForkedHolder(const std::function<char()>& take) {
        std::array<int, 2> told{};
        std::array<int, 2> held{};
        if (::pipe(told.data()) != 0 || ::pipe(held.data()) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(told[1]);
            ::close(held[0]);
            const char taken = take();
            if (::write(held[1], &taken, 1) != 1) ::_exit(4);
            char ignored = 0;
            (void)::read(told[0], &ignored, 1);  // until the test lets go or ends
            ::_exit(0);
        }
        ::close(told[0]);
        ::close(held[1]);
        told_ = told[1];
        if (::read(held[0], &reported_, 1) != 1) ADD_FAILURE() << "the holding child didn't start";
        ::close(held[0]);
    }
    ~ForkedHolder() { let_go(); }
    ForkedHolder(const ForkedHolder&) = delete;
    ForkedHolder& operator=(const ForkedHolder&) = delete;

    /// The byte the child reported.
    [[nodiscard]] char reported() const { return reported_; }
    /// Tells the child to end and waits for it.
    void let_go() {
        if (told_ >= 0) ::close(std::exchange(told_, -1));
        if (pid_ > 0) ::waitpid(std::exchange(pid_, -1), nullptr, 0);
    }

  private:
    pid_t pid_ = -1;
    int told_ = -1;
    char reported_ = 0;
};

}  // namespace vesk::test
