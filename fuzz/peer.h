// A stand-in for an online service on 127.0.0.1, for the targets that read answers from the network:
// every request takes the next queued answer, whatever it asked for, and gets the fallback once the
// queue is empty. One per process, serving on its own thread until the process ends.
#pragma once

#include <httplib.h>

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace vesk::fuzz {

struct Answer {
    int status = 200;
    std::string body;
};

class Peer {
  public:
    /// The process's peer, started on first use.
    static Peer& get() {
        // Never destroyed: the serving thread runs until the process exits.
        static Peer* const peer = new Peer();
        return *peer;
    }

    /// "http://127.0.0.1:{port}".
    [[nodiscard]] const std::string& base() const { return base_; }

    /// Answers for the next requests, in order, and the answer after them.
    void serve(std::deque<Answer> answers, Answer fallback) {
        std::lock_guard lock(mutex_);
        answers_ = std::move(answers);
        fallback_ = std::move(fallback);
    }

  private:
    Peer() {
        const auto answer = [this](const httplib::Request&, httplib::Response& res) {
            Answer next;
            {
                std::lock_guard lock(mutex_);
                if (answers_.empty()) {
                    next = fallback_;
                } else {
                    next = std::move(answers_.front());
                    answers_.pop_front();
                }
            }
            res.status = next.status;
            res.set_content(next.body, "application/json");
        };
        const char* any = R"(/.*)";
        http_.Get(any, answer);
        http_.Post(any, answer);
        http_.Put(any, answer);
        http_.Patch(any, answer);
        http_.Delete(any, answer);
        // The socket listens from here on; requests wait in its backlog until the thread accepts them.
        const int port = http_.bind_to_any_port("127.0.0.1");
        base_ = "http://127.0.0.1:" + std::to_string(port);
        thread_ = std::thread([this] { http_.listen_after_bind(); });
    }

    httplib::Server http_;
    std::string base_;
    std::thread thread_;
    std::mutex mutex_;
    std::deque<Answer> answers_;
    Answer fallback_;
};

}  // namespace vesk::fuzz
