// The profile listing of a local folder read on a worker: a folder of thousands of workbooks takes seconds
// to read, and the window keeps drawing meanwhile with the count read so far.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "api/storage.h"

namespace vesk::ui {

/// What the drawing thread and a listing's worker share; the worker owns its own reference.
struct ListingShared {
    /// Files read so far, of how many.
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> total{0};
    /// Set when nobody waits for the answer any more: the worker stops before its next file.
    std::atomic<bool> abandoned{false};
    /// Held while the worker wakes the window, so that no waker runs once the read is given up.
    std::mutex wake_lock;
    std::function<void()> wake;
};

/// A listing being read on a worker. Dropping it gives the read up: the worker stops before its next file
/// and its answer is lost.
class ListingRead {
  public:
    ListingRead(std::future<api::StoreResult<api::ProfileListing>> answer,
                std::shared_ptr<ListingShared> shared, std::thread worker);
    ListingRead(ListingRead&&) noexcept = default;
    ListingRead& operator=(ListingRead&& other) noexcept;
    ListingRead(const ListingRead&) = delete;
    ListingRead& operator=(const ListingRead&) = delete;
    ~ListingRead();

    /// Whether the answer is there to take.
    [[nodiscard]] bool ready() const;
    /// Waits for the answer (tests, and the end of the window).
    void wait() const;
    /// The answer once `ready`; an empty optional when the worker ended without one.
    [[nodiscard]] std::optional<api::StoreResult<api::ProfileListing>> take();
    [[nodiscard]] std::size_t done() const { return shared_->done; }
    [[nodiscard]] std::size_t total() const { return shared_->total; }
    /// Stops the worker before its next file and waits until it has ended.
    void stop_and_join() noexcept;

  private:
    void give_up() noexcept;

    std::future<api::StoreResult<api::ProfileListing>> answer_;
    std::shared_ptr<ListingShared> shared_;
    std::thread worker_;
};

namespace listing_read {

/// Folders with at most this many profile files are read at once on the drawing thread: that costs about
/// a frame, less than showing a reading line for it.
inline constexpr std::size_t kReadAtOnce = 20;

/// How listings are read; tests read small folders on the worker and hold it between files.
struct Tuning {
    std::size_t read_at_once = kReadAtOnce;
    /// Called on the worker before each file with the number read so far.
    std::function<void(std::size_t)> before_file;
};
void set_tuning(Tuning tuning);
[[nodiscard]] Tuning tuning();

/// Starts listing the profile files of `folder` and reading them on a worker that calls `wake` once it has
/// answered; none when no thread can be started. Problems are told in `told`, the folder's units.
[[nodiscard]] std::optional<ListingRead> start(const std::filesystem::path& folder,
                                               std::shared_ptr<api::ListingCache> cache,
                                               std::function<void()> wake,
                                               const api::DisplayUnits& told = api::DisplayUnits{});

/// "Reading profiles… 1,200 / 5,000", translated; "… 0 / …" while the files are still being counted.
[[nodiscard]] std::string progress_text(std::size_t done, std::size_t total);

}  // namespace listing_read
}  // namespace vesk::ui
