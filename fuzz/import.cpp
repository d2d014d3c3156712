// Answers of the conversion service: read on their own (status and body, profiles, models, a rejection,
// the key file), then one whole job against a local stand-in of the service: the upload's answer, then
// the job's answer, through the profile import, the bullet-model read or the reticle read.
// Parts: choices, the upload's answer, the job's answer, a key file's text.

#include "api/import/import.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "api/import/server.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/peer.h"

namespace {

constexpr std::array<long, 12> kStatuses = {200, 201, 202, 204, 301, 400, 401, 404, 409, 422, 500, 503};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk::api;
    using namespace vesk::api::import;
    vesk::fuzz::Input input(data, size);
    vesk::fuzz::Choices choices(input.part());
    const std::string_view submitted = input.part();
    const std::string_view job = input.part();
    (void)read_key_text(input.part());

    const long status = kStatuses[choices.pick(kStatuses.size())];
    for (const std::string_view body : {submitted, job}) {
        auto read = answer(status, body);
        if (!read) {
            (void)read.error().text();
            continue;
        }
        if (auto converted = conversion(*read)) {
            for (const Profile& p : converted->profiles) (void)p.validate();
        }
        (void)model_read(*read);
        (void)rejected(*read).text();
    }

    ConvertServer server = ConvertServer::create(vesk::fuzz::Peer::get().base(), "fuzz-key", "fuzz-secret");
    server.poll_every = std::chrono::milliseconds(0);
    server.timeout = std::chrono::milliseconds(2'000);
    server.request_timeout = std::chrono::milliseconds(5'000);
    // A job still pending after its one answer is failed by every later one.
    vesk::fuzz::Peer::get().serve(
        {{200, std::string(submitted)}, {static_cast<int>(status), std::string(job)}},
        {200, R"({"status":"failed","error":"stopped"})"});
    const UploadedTable table{"loads.xlsx", "", "bytes"};
    switch (choices.pick(3)) {
        case 0: {
            auto imported = import::import(server, table);
            if (!imported) (void)imported.error().text();
            break;
        }
        case 1:
            (void)server.convert_bullet_model(table);
            break;
        default:
            (void)server.convert_reticle(table);
            break;
    }
    return 0;
}
