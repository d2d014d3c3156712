/*
 * Reads a folder's profile listing on its own thread and hands the result back through a promise
 * and future. `start` launches the worker, and the handle it returns lets the drawing thread poll,
 * wait for and take the answer, or drop it. Both sides own the block that holds the counters, the
 * abandoned flag and the waker, so either may outlive the other. Giving up sets the flag first and
 * then clears the waker under its lock, after which no wake call is running or can still come.
 */
#include "ui/listing_read.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include "api/i18n.h"

namespace vesk::ui {

ListingRead::ListingRead(std::future<api::StoreResult<api::ProfileListing>> answer,
                         std::shared_ptr<ListingShared> shared, std::thread worker)
    : answer_(std::move(answer)), shared_(std::move(shared)), worker_(std::move(worker)) {}

ListingRead& ListingRead::operator=(ListingRead&& other) noexcept {
    if (this != &other) {
        // The old read has to be let go before `worker_` is replaced: assigning to a std::thread
        // that is still joinable ends the program.
        give_up();
        answer_ = std::move(other.answer_);
        shared_ = std::move(other.shared_);
        worker_ = std::move(other.worker_);
    }
    return *this;
}

ListingRead::~ListingRead() {
    give_up();
}

bool ListingRead::ready() const {
    // An invalid future, left by `take` or a move, counts as ready, so a polling caller isn't held
    // up; `take` then answers nothing.
    return !answer_.valid() || answer_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void ListingRead::wait() const {
    if (answer_.valid()) answer_.wait();
}

std::optional<api::StoreResult<api::ProfileListing>> ListingRead::take() {
    if (!answer_.valid()) return std::nullopt;
    // A worker that ends without setting a value breaks its promise, and `get` throws for that;
    // the caller sees it as an empty optional.
    try {
        return answer_.get();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void ListingRead::stop_and_join() noexcept {
    if (!shared_) return;
    shared_->abandoned = true;
    {
        // The lock is let go before the join: the worker takes it on its way out, so joining while
        // holding it would deadlock.
        const std::lock_guard<std::mutex> held(shared_->wake_lock);
        shared_->wake = nullptr;
    }
    if (worker_.joinable()) worker_.join();
}

// The worker stops before its next file and ends on its own; nothing waits for it.
void ListingRead::give_up() noexcept {
    if (!shared_) return;
    shared_->abandoned = true;
    {
        const std::lock_guard<std::mutex> held(shared_->wake_lock);
        shared_->wake = nullptr;
    }
    // Destroying a joinable std::thread ends the program, so the thread is cut loose here and
    // lives on with its own reference to the share.
    if (worker_.joinable()) worker_.detach();
}

namespace listing_read {

namespace {

std::mutex tuning_lock;
Tuning& tuning_value() {
    static Tuning value;
    return value;
}

// 1200 as "1,200".
std::string grouped(std::size_t n) {
    const std::string digits = fmt::format("{}", n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left, itself included, are a multiple of
        // three: in "1200" that is at i = 1. Without `i > 0`, "120" would become ",120".
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

}  // namespace

void set_tuning(Tuning next) {
    const std::lock_guard<std::mutex> held(tuning_lock);
    tuning_value() = std::move(next);
}

Tuning tuning() {
    const std::lock_guard<std::mutex> held(tuning_lock);
    return tuning_value();
}

std::optional<ListingRead> start(const std::filesystem::path& folder,
                                 std::shared_ptr<api::ListingCache> cache, std::function<void()> wake,
                                 const api::DisplayUnits& told) {
    auto shared = std::make_shared<ListingShared>();
    shared->wake = std::move(wake);
    std::promise<api::StoreResult<api::ProfileListing>> channel;
    std::future<api::StoreResult<api::ProfileListing>> answer = channel.get_future();
    // Copied before the thread starts, so a later `set_tuning` doesn't reach a read already
    // running.
    std::function<void(std::size_t)> before_file = tuning().before_file;
    try {
        // The worker owns its copies of the folder, the cache and the share; it touches no state of the
        // window and answers only through the channel.
        std::thread worker([channel = std::move(channel), shared, folder, cache = std::move(cache),
                            before_file = std::move(before_file), told]() mutable {
            try {
                const auto progress = [&](std::size_t done, std::size_t total) {
                    shared->total = total;
                    shared->done = done;
                    if (before_file && done < total) before_file(done);
                    return !shared->abandoned;
                };
                auto files = api::profile_files_in(folder);
                if (files) {
                    shared->total = files->names.size();
                    channel.set_value(
                        api::read_profile_files(folder, std::move(*files), cache.get(), progress, told));
                } else {
                    channel.set_value(std::unexpected(files.error()));
                }
            } catch (...) {
            }
            const std::lock_guard<std::mutex> held(shared->wake_lock);
            if (shared->wake && !shared->abandoned) shared->wake();
        });
        return ListingRead(std::move(answer), std::move(shared), std::move(worker));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

std::string progress_text(std::size_t done, std::size_t total) {
    if (total == 0) return api::tr_args("Reading profiles… {0} / {1}", {"0", "…"});
    // The two counters are loaded one after the other, so `done` is capped to keep the line from
    // showing more than its total.
    return api::tr_args("Reading profiles… {0} / {1}", {grouped(std::min(done, total)), grouped(total)});
}

}  // namespace listing_read
}  // namespace vesk::ui
