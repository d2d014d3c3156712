#include "api/cloud/google.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/api/cloud/peer.h"
#include "tests/api/store_fixtures.h"

namespace vesk::api::cloud {
namespace {

using ::vesk::test::Log;
using ::vesk::test::Peer;
using ::vesk::test::TestKeyring;

Bytes bytes_of(std::string_view s) {
    return Bytes(s.begin(), s.end());
}
std::string text_of(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// A small Drive v3 in memory: folders and files with parents, the search expressions the store sends,
// paging, folder creation, multipart and media uploads, media downloads and deletes.
class FakeDrive {
  public:
    struct File {
        std::string id;
        std::string name;
        std::string mime;
        std::vector<std::string> parents;
        std::string content;
        std::string content_type;
    };

    Peer peer;
    Log<std::string> requests;  // "METHOD target"
    Log<std::string> problems;  // anything the store sent that Drive would not take
    std::size_t page_size = 1000;
    bool app_data = false;
    std::atomic<int> token_posts{0};
    /// Called first for every API request; answering true means it has answered.
    std::function<bool(const httplib::Request&, httplib::Response&)> fault;

    FakeDrive() {
        peer.http.Post("/token", [this](const httplib::Request&, httplib::Response& res) {
            ++token_posts;
            res.set_content(R"({"access_token":"drive-token","expires_in":3600})", "application/json");
        });
        peer.http.Get("/drive/v3/files",
                      [this](const auto& req, auto& res) { guarded(req, res, &FakeDrive::search); });
        peer.http.Post("/drive/v3/files",
                       [this](const auto& req, auto& res) { guarded(req, res, &FakeDrive::make_folder); });
        peer.http.Get(R"(/drive/v3/files/([^/]+))",
                      [this](const auto& req, auto& res) { guarded(req, res, &FakeDrive::media); });
        peer.http.Delete(R"(/drive/v3/files/([^/]+))",
                         [this](const auto& req, auto& res) { guarded(req, res, &FakeDrive::remove); });
        peer.http.Post("/upload/drive/v3/files",
                       [this](const auto& req, auto& res) { guarded(req, res, &FakeDrive::multipart); });
        peer.http.Patch(R"(/upload/drive/v3/files/([^/]+))",
                        [this](const auto& req, auto& res) { guarded(req, res, &FakeDrive::replace); });
        peer.start();
    }

    GoogleDriveStore store(const TestKeyring& ring, std::string_view folder,
                           std::vector<long>* waits = nullptr) {
        Auth auth;
        auth.client = OAuthClient::google("gid", "gsecret", app_data);
        auth.client.addresses = ProviderAddresses::all_at(peer.base());
        auth.client.keyring_service = ring.service();
        auth.refresh_token = "refresh";
        auth.sleep = [waits](std::chrono::seconds s) {
            if (waits) waits->push_back(static_cast<long>(s.count()));
        };
        return GoogleDriveStore(std::move(auth), folder, app_data);
    }

    // Test-side views of the drive.
    std::vector<File> all() {
        std::lock_guard lock(mutex_);
        std::vector<File> out;
        for (const auto& [id, f] : files_) out.push_back(f);
        return out;
    }
    std::optional<File> named(const std::string& name, const std::string& parent) {
        std::lock_guard lock(mutex_);
        for (const auto& [id, f] : files_) {
            if (f.name == name && std::find(f.parents.begin(), f.parents.end(), parent) != f.parents.end())
                return f;
        }
        return std::nullopt;
    }
    /// The id of the folder at a "/" path from a root alias, or "" when missing.
    std::string folder_at(std::string root, const std::vector<std::string>& path) {
        for (const auto& piece : path) {
            auto f = named(piece, root);
            if (!f || f->mime != std::string(kDriveFolderType)) return "";
            root = f->id;
        }
        return root;
    }
    std::string add(const std::string& name, const std::string& parent, const std::string& content,
                    const std::string& mime = "application/octet-stream") {
        std::lock_guard lock(mutex_);
        return add_locked(name, parent, content, mime);
    }
    std::size_t count(std::string_view fragment) {
        std::size_t n = 0;
        for (const auto& r : requests.items()) n += r.find(fragment) != std::string::npos;
        return n;
    }

  private:
    using Handler = void (FakeDrive::*)(const httplib::Request&, httplib::Response&);

    void guarded(const httplib::Request& req, httplib::Response& res, Handler handler) {
        requests.add(req.method + " " + req.target);
        if (req.get_header_value("Authorization") != "Bearer drive-token") {
            res.status = 401;
            return;
        }
        if (fault && fault(req, res)) return;
        std::lock_guard lock(mutex_);
        (this->*handler)(req, res);
    }

    std::string add_locked(const std::string& name, const std::string& parent, const std::string& content,
                           const std::string& mime) {
        const std::string id = fmt::format("id{:04}", next_id_++);
        files_[id] = File{id, name, mime, {parent}, content, mime};
        return id;
    }

    // The search expressions: clauses joined by "and"; quoted texts with "\" escapes.
    bool matches(const File& f, const std::string& q) {
        std::vector<std::pair<bool, std::string>> tokens;  // (quoted, text)
        for (std::size_t i = 0; i < q.size();) {
            if (q[i] == ' ') {
                ++i;
            } else if (q[i] == '\'') {
                std::string text;
                ++i;
                while (i < q.size() && q[i] != '\'') {
                    if (q[i] == '\\' && i + 1 < q.size()) ++i;
                    text += q[i++];
                }
                if (i >= q.size()) problems.add("unterminated quote: " + q);
                ++i;
                tokens.emplace_back(true, text);
            } else {
                const std::size_t end = q.find_first_of(" '", i);
                tokens.emplace_back(false,
                                    q.substr(i, end == std::string::npos ? std::string::npos : end - i));
                i = end == std::string::npos ? q.size() : end;
            }
        }
        bool all = true;
        for (std::size_t i = 0; i < tokens.size();) {
            auto word = [&](std::size_t k, const char* w) {
                return k < tokens.size() && !tokens[k].first && tokens[k].second == w;
            };
            auto quoted = [&](std::size_t k) { return k < tokens.size() && tokens[k].first; };
            if (word(i, "name") && word(i + 1, "=") && quoted(i + 2)) {
                all = all && f.name == tokens[i + 2].second;
                i += 3;
            } else if (word(i, "mimeType") && (word(i + 1, "=") || word(i + 1, "!=")) && quoted(i + 2)) {
                const bool same = f.mime == tokens[i + 2].second;
                all = all && (tokens[i + 1].second == "=" ? same : !same);
                i += 3;
            } else if (quoted(i) && word(i + 1, "in") && word(i + 2, "parents")) {
                all =
                    all && std::find(f.parents.begin(), f.parents.end(), tokens[i].second) != f.parents.end();
                i += 3;
            } else if (word(i, "trashed") && word(i + 1, "=") && word(i + 2, "false")) {
                i += 3;
            } else {
                problems.add("can't read the search: " + q);
                return false;
            }
            if (i < tokens.size()) {
                if (!word(i, "and")) problems.add("clauses not joined by and: " + q);
                ++i;
            }
        }
        return all;
    }

    void search(const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("spaces") != (app_data ? "appDataFolder" : "drive"))
            problems.add("spaces " + req.target);
        if (req.get_param_value("pageSize") != "1000") problems.add("pageSize " + req.target);
        if (req.get_param_value("fields") != "nextPageToken,files(id,name)")
            problems.add("fields " + req.target);
        const std::string q = req.get_param_value("q");
        std::vector<const File*> found;
        for (const auto& [id, f] : files_) {
            if (matches(f, q)) found.push_back(&f);
        }
        const std::size_t start =
            req.has_param("pageToken") ? std::stoul(req.get_param_value("pageToken")) : 0;
        nlohmann::json answer = {{"kind", "drive#fileList"}, {"files", nlohmann::json::array()}};
        for (std::size_t i = start; i < found.size() && i < start + page_size; ++i) {
            answer["files"].push_back({{"id", found[i]->id}, {"name", found[i]->name}});
        }
        if (start + page_size < found.size()) answer["nextPageToken"] = std::to_string(start + page_size);
        res.set_content(answer.dump(), "application/json");
    }

    void make_folder(const httplib::Request& req, httplib::Response& res) {
        if (req.target != "/drive/v3/files?fields=id") problems.add("folder target " + req.target);
        if (req.get_header_value("Content-Type") != "application/json") problems.add("folder content type");
        const auto meta = nlohmann::ordered_json::parse(req.body, nullptr, false);
        std::vector<std::string> keys;
        if (meta.is_object()) {
            for (const auto& [k, v] : meta.items()) keys.push_back(k);
        }
        if (keys != std::vector<std::string>{"mimeType", "name", "parents"} ||
            meta["mimeType"] != kDriveFolderType || meta["parents"].size() != 1) {
            problems.add("folder body " + req.body);
            res.status = 400;
            return;
        }
        const std::string id =
            add_locked(meta["name"], meta["parents"][0], "", std::string(kDriveFolderType));
        res.set_content(nlohmann::json{{"id", id}}.dump(), "application/json");
    }

    void media(const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("alt") != "media") problems.add("download " + req.target);
        const auto it = files_.find(req.matches[1]);
        if (it == files_.end()) {
            res.status = 404;
            return;
        }
        res.set_content(it->second.content, it->second.content_type);
    }

    void remove(const httplib::Request& req, httplib::Response& res) {
        if (files_.erase(req.matches[1]) == 0) {
            res.status = 404;
            return;
        }
        res.status = 204;
    }

    void multipart(const httplib::Request& req, httplib::Response& res) {
        if (req.target != "/upload/drive/v3/files?uploadType=multipart&fields=id")
            problems.add("upload " + req.target);
        const std::string type = req.get_header_value("Content-Type");
        const std::string prefix = "multipart/related; boundary=";
        if (!type.starts_with(prefix)) {
            problems.add("upload type " + type);
            res.status = 400;
            return;
        }
        const std::string b = type.substr(prefix.size());
        const std::string head = "--" + b + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
        const std::string tail = "\r\n--" + b + "--\r\n";
        const std::string& body = req.body;
        const auto meta_end = body.find("\r\n--" + b + "\r\n", head.size());
        if (!body.starts_with(head) || !body.ends_with(tail) || meta_end == std::string::npos) {
            problems.add("upload body");
            res.status = 400;
            return;
        }
        const auto meta =
            nlohmann::ordered_json::parse(body.substr(head.size(), meta_end - head.size()), nullptr, false);
        std::string rest =
            body.substr(meta_end + b.size() + 6, body.size() - tail.size() - (meta_end + b.size() + 6));
        const auto type_end = rest.find("\r\n\r\n");
        if (!meta.is_object() || meta.size() != 2 || !rest.starts_with("Content-Type: ") ||
            type_end == std::string::npos) {
            problems.add("upload parts");
            res.status = 400;
            return;
        }
        const std::string id = add_locked(meta["name"], meta["parents"][0], rest.substr(type_end + 4),
                                          rest.substr(14, type_end - 14));
        res.set_content(nlohmann::json{{"id", id}}.dump(), "application/json");
    }

    void replace(const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("uploadType") != "media") problems.add("patch " + req.target);
        const auto it = files_.find(req.matches[1]);
        if (it == files_.end()) {
            res.status = 404;
            return;
        }
        it->second.content = req.body;
        it->second.content_type = req.get_header_value("Content-Type");
        res.set_content(nlohmann::json{{"id", it->first}}.dump(), "application/json");
    }

    std::mutex mutex_;
    std::map<std::string, File> files_;
    int next_id_ = 1;
};

TEST(GoogleDrive, FolderModeMakesTheFoldersOnceAndPutsAreasBesideProfiles) {
    TestKeyring ring;
    FakeDrive drive;
    auto store = drive.store(ring, "/VeskBallistic/Profiles/");
    EXPECT_EQ(store.describe(), "Google Drive: My Drive/VeskBallistic/Profiles");

    ASSERT_TRUE(store.write_file("a.json", bytes_of("{}"), "application/json").has_value());
    ASSERT_TRUE(
        store.write_in(Area::Models, "m.model.xlsx", bytes_of("model"), kWorkbookContentType).has_value());
    ASSERT_TRUE(store.write_in(Area::Base, ".vesk-ballistic-state.json", bytes_of("{}"), "application/json")
                    .has_value());
    ASSERT_TRUE(
        store.write_in(Area::ShotLogs, "log.xlsx", bytes_of("log"), kWorkbookContentType).has_value());
    ASSERT_TRUE(
        store.write_in(Area::Reticles, "r.reticle.svg", bytes_of("<svg/>"), "image/svg+xml").has_value());

    const std::string base = drive.folder_at("root", {"VeskBallistic"});
    const std::string profiles = drive.folder_at("root", {"VeskBallistic", "Profiles"});
    ASSERT_FALSE(base.empty());
    ASSERT_FALSE(profiles.empty());
    EXPECT_TRUE(drive.named("a.json", profiles).has_value());
    EXPECT_TRUE(drive.named(".vesk-ballistic-state.json", base).has_value());
    EXPECT_TRUE(drive.named("m.model.xlsx", drive.folder_at(base, {"Models"})).has_value());
    EXPECT_TRUE(drive.named("log.xlsx", drive.folder_at(base, {"Shot logs"})).has_value());
    const auto reticle = drive.named("r.reticle.svg", drive.folder_at(base, {"Reticles"}));
    ASSERT_TRUE(reticle.has_value());
    EXPECT_EQ(reticle->content, "<svg/>");
    EXPECT_EQ(reticle->content_type, "image/svg+xml");

    // Folder ids are looked up once for the life of the store.
    const std::size_t folder_posts = drive.count("POST /drive/v3/files?fields=id");
    EXPECT_EQ(folder_posts, 5u);  // VeskBallistic, Profiles, Models, Shot logs, Reticles
    const std::size_t requests = drive.requests.size();
    ASSERT_TRUE(store.names_in(Area::Models).has_value());
    EXPECT_EQ(drive.requests.size(), requests + 1);  // the listing alone

    // A second store finds the folders rather than making them again.
    auto again = drive.store(ring, "VeskBallistic/Profiles");
    auto names = again.names_in(Area::Models);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, std::vector<std::string>{"m.model.xlsx"});
    EXPECT_EQ(drive.count("POST /drive/v3/files?fields=id"), folder_posts);
    EXPECT_TRUE(drive.problems.items().empty()) << drive.problems.items()[0];
}

TEST(GoogleDrive, OnePieceFolderNotNamedProfilesHoldsItsAreas) {
    TestKeyring ring;
    FakeDrive drive;
    auto store = drive.store(ring, " Rifles ");
    ASSERT_TRUE(
        store.write_in(Area::Models, "m.model.xlsx", bytes_of("m"), kWorkbookContentType).has_value());
    ASSERT_TRUE(store.write_in(Area::Base, "state", bytes_of("s"), "application/json").has_value());
    const std::string rifles = drive.folder_at("root", {"Rifles"});
    EXPECT_TRUE(drive.named("m.model.xlsx", drive.folder_at(rifles, {"Models"})).has_value());
    EXPECT_TRUE(drive.named("state", rifles).has_value());
    EXPECT_EQ(store.describe(), "Google Drive: My Drive/Rifles");
}

TEST(GoogleDrive, AppDataModeKeepsEverythingInTheAppDataSpace) {
    TestKeyring ring;
    FakeDrive drive;
    drive.app_data = true;
    auto store = drive.store(ring, "ignored/Profiles");
    EXPECT_EQ(store.describe(), "Google Drive: hidden app data");
    ASSERT_TRUE(store.write_file("p.json", bytes_of("{}"), "application/json").has_value());
    ASSERT_TRUE(store.write_in(Area::Base, ".vesk-ballistic-state.json", bytes_of("{}"), "application/json")
                    .has_value());
    ASSERT_TRUE(
        store.write_in(Area::Reticles, "r.reticle.svg", bytes_of("<svg/>"), "image/svg+xml").has_value());
    EXPECT_TRUE(drive.named("p.json", "appDataFolder").has_value());
    EXPECT_TRUE(drive.named(".vesk-ballistic-state.json", "appDataFolder").has_value());
    EXPECT_TRUE(drive.named("r.reticle.svg", drive.folder_at("appDataFolder", {"Reticles"})).has_value());
    auto names = store.file_names();
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, (std::vector<std::string>{"p.json", ".vesk-ballistic-state.json"}));
    EXPECT_EQ(drive.folder_at("root", {"ignored"}), "");
    EXPECT_TRUE(drive.problems.items().empty()) << drive.problems.items()[0];
}

TEST(GoogleDrive, AwkwardNamesAreFoundAndReplacedNotDuplicated) {
    TestKeyring ring;
    FakeDrive drive;
    auto store = drive.store(ring, "Profiles");
    for (const std::string name :
         {"it's.json", R"(back\slash.json)", "and 'both' \\ .json", "ünï cödé.json"}) {
        ASSERT_TRUE(store.write_file(name, bytes_of("one"), "application/json").has_value()) << name;
        const auto first = drive.named(name, drive.folder_at("root", {"Profiles"}));
        ASSERT_TRUE(first.has_value()) << name;
        ASSERT_TRUE(store.write_file(name, bytes_of("two"), "text/plain").has_value()) << name;
        const auto second = drive.named(name, drive.folder_at("root", {"Profiles"}));
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(second->id, first->id) << name;
        EXPECT_EQ(second->content, "two");
        EXPECT_EQ(second->content_type, "text/plain");
        auto back = store.read_file(name);
        ASSERT_TRUE(back.has_value() && back->has_value()) << name;
        EXPECT_EQ(text_of(**back), "two");
        auto there = store.exists(ProfileId(name));
        ASSERT_TRUE(there.has_value());
        EXPECT_TRUE(*there);
    }
    EXPECT_EQ(drive.all().size(), 5u);  // the folder and four files
    EXPECT_EQ(drive.count("PATCH /upload/drive/v3/files/"), 4u);
    EXPECT_TRUE(drive.problems.items().empty()) << drive.problems.items()[0];
}

TEST(GoogleDrive, UploadBytesThatHoldTheBoundaryRoundTrip) {
    TestKeyring ring;
    FakeDrive drive;
    auto store = drive.store(ring, "Profiles");
    const std::string tricky =
        "a\r\n--veskballistic-part-7c1f\r\nContent-Type: "
        "text/plain\r\n\r\nz\r\n--veskballistic-part-7c1f--\r\n";
    ASSERT_TRUE(store.write_file("tricky.bin", bytes_of(tricky), "application/octet-stream").has_value());
    auto back = store.read_file("tricky.bin");
    ASSERT_TRUE(back.has_value() && back->has_value());
    EXPECT_EQ(text_of(**back), tricky);
    EXPECT_TRUE(drive.problems.items().empty()) << drive.problems.items()[0];
}

TEST(GoogleDrive, MissingFilesAndDeletes) {
    TestKeyring ring;
    FakeDrive drive;
    auto store = drive.store(ring, "Profiles");
    auto none = store.read_file("nope.xlsx");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    auto absent = store.read_in(Area::Reticles, "nope.reticle.svg");
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());
    auto there = store.exists(ProfileId("nope.xlsx"));
    ASSERT_TRUE(there.has_value());
    EXPECT_FALSE(*there);

    auto gone = store.delete_file(ProfileId("nope.xlsx"));
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().message(), "profile file nope.xlsx not found");
    auto gone_in = store.delete_in(Area::Models, "x.model.xlsx");
    ASSERT_FALSE(gone_in.has_value());
    EXPECT_EQ(gone_in.error().message(), "profile file x.model.xlsx not found");

    ASSERT_TRUE(store.write_file("a.json", bytes_of("{}"), "application/json").has_value());
    ASSERT_TRUE(store.delete_file(ProfileId("a.json")).has_value());
    EXPECT_FALSE(drive.named("a.json", drive.folder_at("root", {"Profiles"})).has_value());

    // A file that vanishes between the search and the delete counts as deleted.
    ASSERT_TRUE(store.write_in(Area::ShotLogs, "l.xlsx", bytes_of("l"), kWorkbookContentType).has_value());
    drive.fault = [](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "DELETE") return false;
        res.status = 404;
        return true;
    };
    EXPECT_TRUE(store.delete_in(Area::ShotLogs, "l.xlsx").has_value());
}

TEST(GoogleDrive, EveryPageOfALargeFolderIsRead) {
    TestKeyring ring;
    FakeDrive drive;
    drive.page_size = 3;
    auto store = drive.store(ring, "Profiles");
    ASSERT_TRUE(store.write_file("first.json", bytes_of("{}"), "application/json").has_value());
    const std::string folder = drive.folder_at("root", {"Profiles"});
    std::vector<std::string> expected = {"first.json"};
    for (int i = 0; i < 7; ++i) {
        expected.push_back(fmt::format("p{}.json", i));
        drive.add(expected.back(), folder, "{}");
    }
    drive.add("sub", folder, "", std::string(kDriveFolderType));
    auto names = store.file_names();
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, expected);
    EXPECT_EQ(drive.count("pageToken="), 2u);
}

TEST(GoogleDrive, OnlineFailuresBecomeStoreErrors) {
    TestKeyring ring;
    FakeDrive drive;
    std::vector<long> waits;
    auto store = drive.store(ring, "Profiles", &waits);
    ASSERT_TRUE(store.write_file("a.json", bytes_of("{}"), "application/json").has_value());

    // A busy Drive is waited for; a broken one is reported.
    int calls = 0;
    drive.fault = [&](const httplib::Request&, httplib::Response& res) {
        if (++calls > 2) return false;
        res.status = 429;
        res.set_header("Retry-After", "3");
        return true;
    };
    auto names = store.file_names();
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(waits, (std::vector<long>{3, 3}));

    drive.fault = [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content(R"({"error":{"code":500,"message":"Backend Error"}})", "application/json");
        return true;
    };
    auto failed = store.read_file("a.json");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, StoreError::Kind::Cloud);
    EXPECT_EQ(
        failed.error().message(),
        R"(online storage: Google Drive answered 500: {"error":{"code":500,"message":"Backend Error"}})");

    // A new app-data space that isn't ready refuses the first upload.
    drive.fault = [](const httplib::Request& req, httplib::Response& res) {
        if (!req.path.starts_with("/upload/")) return false;
        res.status = 404;
        return true;
    };
    auto refused = store.write_file("b.json", bytes_of("{}"), "application/json");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(
        refused.error().message(),
        "online storage: Google Drive refused the upload (404); its storage may still be getting ready. Try "
        "again in a minute.");
}

TEST(GoogleDrive, FolderThatIsNotCreatedIsNotRemembered) {
    TestKeyring ring;
    FakeDrive drive;
    auto store = drive.store(ring, "VeskBallistic/Profiles");
    drive.fault = [](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "POST" || req.path != "/drive/v3/files") return false;
        res.set_content(R"({"kind":"drive#file"})", "application/json");
        return true;
    };
    auto failed = store.file_names();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "online storage: folder not created");
    drive.fault = nullptr;
    auto names = store.file_names();
    ASSERT_TRUE(names.has_value());
    EXPECT_TRUE(names->empty());
    EXPECT_FALSE(drive.folder_at("root", {"VeskBallistic", "Profiles"}).empty());
}

TEST(GoogleDrive, ExpiredTokenIsRefreshedOnce) {
    TestKeyring ring;
    FakeDrive drive;
    auto store = drive.store(ring, "Profiles");
    ASSERT_TRUE(store.write_file("a.json", bytes_of("{}"), "application/json").has_value());
    int calls = 0;
    drive.fault = [&](const httplib::Request&, httplib::Response& res) {
        if (++calls > 1) return false;
        res.status = 401;
        return true;
    };
    auto back = store.read_file("a.json");
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(drive.token_posts.load(), 2);
}

TEST(GoogleDrive, ListReadsProfilesAndKeepsTheUnreadableAsProblems) {
    TestKeyring ring;
    FakeDrive drive;
    auto store = drive.store(ring, "VeskBallistic/Profiles");
    ASSERT_TRUE(store.write_file("zulu.json", bytes_of(api::test::profile_json("Zulu")), "application/json"));
    ASSERT_TRUE(
        store.write_file("alpha.json", bytes_of(api::test::profile_json("Alpha")), "application/json"));
    ASSERT_TRUE(store.write_file("broken.json", bytes_of("{not json"), "application/json"));
    ASSERT_TRUE(store.write_file("lost.json", bytes_of(api::test::profile_json("Lost")), "application/json"));
    ASSERT_TRUE(store.write_file("m.model.xlsx", bytes_of("model"), kWorkbookContentType));
    ASSERT_TRUE(store.write_file("m.log.xlsx", bytes_of("log"), kWorkbookContentType));
    ASSERT_TRUE(store.write_file(".hidden.json", bytes_of("{}"), "application/json"));
    const std::string lost_id =
        drive.named("lost.json", drive.folder_at("root", {"VeskBallistic", "Profiles"}))->id;
    drive.add("Sub.json", drive.folder_at("root", {"VeskBallistic", "Profiles"}), "",
              std::string(kDriveFolderType));
    // One download fails; the listing goes on.
    drive.fault = [lost_id](const httplib::Request& req, httplib::Response& res) {
        if (req.path != "/drive/v3/files/" + lost_id) return false;
        res.status = 500;
        res.set_content("disk on fire", "text/plain");
        return true;
    };

    auto listing = store.list();
    ASSERT_TRUE(listing.has_value()) << listing.error().message();
    ASSERT_EQ(listing->profiles.size(), 2u);
    EXPECT_EQ(listing->profiles[0].id.text(), "alpha.json");
    EXPECT_EQ(listing->profiles[0].profile.name, "Alpha");
    EXPECT_EQ(listing->profiles[1].profile.name, "Zulu");
    ASSERT_EQ(listing->problems.size(), 2u);
    EXPECT_EQ(listing->problems[0].id.text(), "broken.json");
    EXPECT_TRUE(listing->problems[0].error.starts_with("broken.json is not a valid profile: "))
        << listing->problems[0].error;
    EXPECT_EQ(listing->problems[1].id.text(), "lost.json");
    EXPECT_EQ(listing->problems[1].error, "online storage: Google Drive answered 500: disk on fire");
    EXPECT_EQ(drive.count("alt=media"), 4u);  // only profile files are downloaded

    auto alpha = store.load(ProfileId("alpha.json"));
    ASSERT_TRUE(alpha.has_value());
    EXPECT_EQ(alpha->name, "Alpha");
    auto missing = store.load(ProfileId("nope.xlsx"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "profile file nope.xlsx not found");
}

TEST(GoogleDrive, SharedOperationsKeepTheStateBesideTheProfilesFolder) {
    TestKeyring ring;
    FakeDrive drive;
    auto store = drive.store(ring, "VeskBallistic/Profiles");
    ASSERT_TRUE(store.set_active(ProfileId("a.xlsx")).has_value());
    auto active = store.active();
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(*active, ProfileId("a.xlsx"));
    const auto state = drive.named(std::string(kStateFileName), drive.folder_at("root", {"VeskBallistic"}));
    ASSERT_TRUE(state.has_value());
    EXPECT_NE(state->content.find("a.xlsx"), std::string::npos);

    auto id = store.save_new(api::test::sample_profile("My Load"));
    ASSERT_TRUE(id.has_value()) << id.error().message();
    EXPECT_EQ(id->text(), "my-load.xlsx");
    const auto file = drive.named("my-load.xlsx", drive.folder_at("root", {"VeskBallistic", "Profiles"}));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->content_type, kWorkbookContentType);
    auto back = store.load(*id);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(back->name, "My Load");
    auto listing = store.list();
    ASSERT_TRUE(listing.has_value());
    ASSERT_EQ(listing->profiles.size(), 1u);
    EXPECT_EQ(listing->profiles[0].profile.name, "My Load");
}

TEST(GoogleDrive, QuotingForSearches) {
    EXPECT_EQ(drive_quote("plain"), "'plain'");
    EXPECT_EQ(drive_quote("it's"), R"('it\'s')");
    EXPECT_EQ(drive_quote(R"(a\b)"), R"('a\\b')");
}

}  // namespace
}  // namespace vesk::api::cloud
