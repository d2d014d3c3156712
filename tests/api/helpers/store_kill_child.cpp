// The worker of the store kill test: saves, renames, deletes and adds profiles in a loop on a local folder
// and tells the test through a pipe each time it is about to change a file, so that the test can kill it
// with SIGKILL at a chosen point.
//
//   vesk_store_kill_child FOLDER ROUND EVENT_FD ACK_FD STEPS
//
// EVENT_FD gets one byte before each change. With ACK_FD at 0 or more the worker then waits for one byte
// on it, so the test can kill it exactly there; with -1 it runs on. STEPS above 0 ends the loop after that
// many steps with exit status 0; 0 loops until killed. Any store failure ends it with status 2.
#include <fmt/core.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/storage.h"
#include "tests/api/store_fixtures.h"

namespace {

using namespace vesk::api;

// Passes every operation to a local store; reports each change first.
class ReportingStore final : public ProfileStore {
  public:
    ReportingStore(LocalFolderStore& inner, int events, int acks)
        : inner_(inner), events_(events), acks_(acks) {}

    StoreResult<ProfileListing> list() override { return inner_.list(); }
    StoreResult<Profile> load(const ProfileId& id) override { return inner_.load(id); }
    StoreResult<bool> exists(const ProfileId& id) override { return inner_.exists(id); }
    StoreResult<ProfileId> write_profile(const Profile& profile, const DisplayUnits& units) override {
        report();
        return inner_.write_profile(profile, units);
    }
    StoreStatus delete_file(const ProfileId& id) override {
        report();
        return inner_.delete_file(id);
    }
    std::string describe() const override { return inner_.describe(); }
    StoreResult<std::vector<std::string>> file_names() override { return inner_.file_names(); }
    StoreResult<std::optional<Bytes>> read_file(std::string_view name) override {
        return inner_.read_file(name);
    }
    StoreStatus write_file(std::string_view name, const Bytes& bytes, std::string_view type) override {
        report();
        return inner_.write_file(name, bytes, type);
    }
    StoreResult<std::vector<std::string>> names_in(Area area) override { return inner_.names_in(area); }
    StoreResult<std::optional<Bytes>> read_in(Area area, std::string_view name) override {
        return inner_.read_in(area, name);
    }
    StoreStatus write_in(Area area, std::string_view name, const Bytes& bytes,
                         std::string_view type) override {
        report();
        return inner_.write_in(area, name, bytes, type);
    }
    StoreStatus delete_in(Area area, std::string_view name) override {
        report();
        return inner_.delete_in(area, name);
    }
    StoreResult<FolderState> read_state() override { return inner_.read_state(); }
    StoreStatus write_state(const FolderState& state) override {
        report();
        return inner_.write_state(state);
    }

  private:
    void report() const {
        const char byte = 'w';
        // The test is gone: nothing left to do.
        if (::write(events_, &byte, 1) != 1) std::_Exit(3);
        char ack = 0;
        if (acks_ >= 0 && ::read(acks_, &ack, 1) != 1) std::_Exit(3);
    }

    LocalFolderStore& inner_;
    int events_;
    int acks_;
};

[[noreturn]] void fail(std::string_view what, const StoreError& error) {
    std::fprintf(stderr, "store kill worker: %.*s: %s\n", static_cast<int>(what.size()), what.data(),
                 error.message().c_str());
    std::exit(2);
}

template <class Result>
auto must(std::string_view what, Result result) {
    if (!result) fail(what, result.error());
    if constexpr (!std::is_void_v<typename Result::value_type>) return std::move(*result);
}

constexpr int kNames = 8;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s FOLDER ROUND EVENT_FD ACK_FD STEPS\n", argv[0]);
        return 64;
    }
    const std::string folder = argv[1];
    const int round = std::atoi(argv[2]);
    const int steps = std::atoi(argv[5]);
    // Opening the store removes the temporary files that an earlier kill left behind.
    LocalFolderStore local(folder);
    ChangeLoggingStore store(std::make_unique<ReportingStore>(local, std::atoi(argv[3]), std::atoi(argv[4])));

    for (int step = 0; steps == 0 || step < steps; ++step) {
        // A name of the pool whose file is free; its change log may still be there from a deleted profile.
        const auto free_name = [&]() -> std::optional<std::string> {
            for (int i = 0; i < kNames; ++i) {
                std::string name = fmt::format("Pool {}", (step + i) % kNames);
                if (!must("exists", store.exists(file_name_for(name)))) return name;
            }
            return std::nullopt;
        };
        const auto listing = must("list", store.list());
        if (!listing.problems.empty()) {
            fail("list", StoreError::invalid(listing.problems.front().id, listing.problems.front().error));
        }
        const auto& profiles = listing.profiles;
        if (profiles.size() < 2) {
            auto name = free_name();
            if (!name) continue;
            Profile p = vesk::api::test::sample_profile(*name);
            p.note = fmt::format("round {} step {} new", round, step);
            must("save_new", store.save_new(p));
        } else if (profiles.size() > 3 || step % 5 == 4) {
            must("delete",
                 store.delete_profile(profiles[static_cast<std::size_t>(step) % profiles.size()].id));
        } else {
            const auto& entry = profiles[static_cast<std::size_t>(step) % profiles.size()];
            Profile p = entry.profile;
            p.note = fmt::format("round {} step {}", round, step);  // a change log row of its own
            must("save", store.save(p));
            if (auto name = free_name()) must("rename", store.rename(entry.id, *name));
        }
    }
    return 0;
}
