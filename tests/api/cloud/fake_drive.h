// A Google Drive for the tests, on a local peer.
#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "api/cloud/google.h"
#include "tests/api/cloud/peer.h"
#include "tests/api/store_fixtures.h"

namespace vesk::api::cloud {

// A small Drive v3 in memory: folders and files with parents, the search expressions the store sends,
// paging, folder creation, multipart and media uploads, media downloads and deletes.
class FakeDrive {
  public:
    // A folder is an entry whose mime is kDriveFolderType, with empty content. Searches compare
    // mime, while downloads answer with content_type; the two start out equal and may differ after
    // a replace, which sets content_type alone.
    struct File {
        std::string id;
        std::string name;
        std::string mime;
        std::vector<std::string> parents;
        std::string content;
        std::string content_type;
    };

    ::vesk::test::Peer peer;
    ::vesk::test::Log<std::string> requests;  // "METHOD target"
    ::vesk::test::Log<std::string> problems;  // anything the store sent that Drive would not take
    // Entries per search answer. Lower it to make the store follow nextPageToken; the pageSize it
    // asks for must still be 1000.
    std::size_t page_size = 1000;
    // Set this before calling store(), which hands it to the client and the store. Searches are
    // then expected in appDataFolder.
    bool app_data = false;
    // Counted apart from requests, because /token doesn't pass through guarded.
    std::atomic<int> token_posts{0};
    /// Called first for every API request; answering true means it has answered.
    std::function<bool(const httplib::Request&, httplib::Response&)> fault;

    // The API routes go through guarded, so each handler can rely on its token check and lock. The
    // lambdas capture this, which stays valid because the mutex member rules out copies and moves.
    FakeDrive() {
        peer.http.Post("/token", [this](const httplib::Request&, httplib::Response& res) {
            ++token_posts;
            res.set_content(R"({"access_token":"drive-token","expires_in":3600})", "application/json");
        });
        peer.http.Get("/drive/v3/files",
                      [this](const auto& req, auto& res) { guarded(req, res, &FakeDrive::search); });
        peer.http.Post("/drive/v3/files",
                       [this](const auto& req, auto& res) { guarded(req, res, &FakeDrive::make_folder); });
        // The pattern takes one path piece, and the handlers read it as matches[1], the file id.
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

    // The store starts with a refresh token and no access token, so it has to post to /token
    // before its first API request. A waits vector must outlive the store.
    GoogleDriveStore store(const ::vesk::test::TestKeyring& ring, std::string_view folder,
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
        // Returns copies, so the test can read them without the lock. They come in id order, which
        // is the order of creation up to id9999.
        std::lock_guard lock(mutex_);
        std::vector<File> out;
        for (const auto& [id, f] : files_) out.push_back(f);
        return out;
    }
    // The first match in id order, as Drive allows several entries of one name in a folder.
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
        // Each piece is looked up under the id found so far, and a plain file on the way counts as
        // missing. An empty path gives root back. The lock is taken by named at each step and must
        // not be held here.
        for (const auto& piece : path) {
            auto f = named(piece, root);
            if (!f || f->mime != std::string(kDriveFolderType)) return "";
            root = f->id;
        }
        return root;
    }
    // Adds a file straight from the test, with no request logged. Handlers use add_locked instead,
    // since they already hold the lock.
    std::string add(const std::string& name, const std::string& parent, const std::string& content,
                    const std::string& mime = "application/octet-stream") {
        std::lock_guard lock(mutex_);
        return add_locked(name, parent, content, mime);
    }
    // Includes requests that got a 401 or were answered by fault, but no /token posts.
    std::size_t count(std::string_view fragment) {
        std::size_t n = 0;
        for (const auto& r : requests.items()) n += r.find(fragment) != std::string::npos;
        return n;
    }

  private:
    using Handler = void (FakeDrive::*)(const httplib::Request&, httplib::Response&);

    // The order matters. Logging comes first, so refused requests are counted too. fault runs
    // before the lock is taken, so it may call add, named or all without a deadlock. The handler
    // then has files_ to itself.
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

    // Needs mutex_ held. Ids count up from id0001 and are not reused after a delete.
    std::string add_locked(const std::string& name, const std::string& parent, const std::string& content,
                           const std::string& mime) {
        const std::string id = fmt::format("id{:04}", next_id_++);
        files_[id] = File{id, name, mime, {parent}, content, mime};
        return id;
    }

    // The search expressions: clauses joined by "and"; quoted texts with "\" escapes.
    bool matches(const File& f, const std::string& q) {
        // First pass: cut the query into tokens and remember which were quoted, so that a file
        // called "and" isn't taken for the keyword. name = 'it\'s' gives name, = and the quoted
        // text it's.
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
                // A bare word ends at a space or quote. name='x' would give the word name=, which
                // no clause accepts, so the spaces around the operator are needed.
                const std::size_t end = q.find_first_of(" '", i);
                tokens.emplace_back(false,
                                    q.substr(i, end == std::string::npos ? std::string::npos : end - i));
                i = end == std::string::npos ? q.size() : end;
            }
        }
        // Second pass: three tokens a clause, then "and". A mismatch doesn't return early, so the
        // rest of the query is still checked for form.
        bool all = true;
        for (std::size_t i = 0; i < tokens.size();) {
            // Both helpers check the range, so a query that stops in mid-clause ends in the last
            // branch instead of reading past the tokens.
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
                // True for each file, because a delete here removes the entry and leaves nothing
                // in a trash.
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
        // A query without tokens matches each file.
        return all;
    }

    // Unexpected parameters are noted in problems, yet the search is still answered, so the test
    // fails on the note and not on a side effect.
    void search(const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("spaces") != (app_data ? "appDataFolder" : "drive"))
            problems.add("spaces " + req.target);
        if (req.get_param_value("pageSize") != "1000") problems.add("pageSize " + req.target);
        if (req.get_param_value("fields") != "nextPageToken,files(id,name)")
            problems.add("fields " + req.target);
        const std::string q = req.get_param_value("q");
        // The pointers stay valid because guarded holds the lock until the answer is built.
        std::vector<const File*> found;
        for (const auto& [id, f] : files_) {
            if (matches(f, q)) found.push_back(&f);
        }
        // The page token is an offset into the matches. With page_size 2 and five matches, pages
        // start at 0, 2 and 4, and the last carries no token.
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
        // Bad JSON gives a discarded value instead of an exception; it is no object, so keys stays
        // empty and the 400 follows. The ordered type keeps the keys as sent, so their order is
        // checked too.
        const auto meta = nlohmann::ordered_json::parse(req.body, nullptr, false);
        std::vector<std::string> keys;
        if (meta.is_object()) {
            for (const auto& [k, v] : meta.items()) keys.push_back(k);
        }
        // Comparing the keys first keeps meta["mimeType"] from being read on something that isn't
        // an object.
        if (keys != std::vector<std::string>{"mimeType", "name", "parents"} ||
            meta["mimeType"] != kDriveFolderType || meta["parents"].size() != 1) {
            problems.add("folder body " + req.body);
            res.status = 400;
            return;
        }
        // An existing folder of the same name is no obstacle, as on Drive, so a store that creates
        // one twice leaves two entries.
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
        // Sends the type of the latest upload, which may differ from mime.
        res.set_content(it->second.content, it->second.content_type);
    }

    void remove(const httplib::Request& req, httplib::Response& res) {
        // Removes this entry alone; files whose parent it was stay in the map.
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
        // The body must be head, JSON, separator, content part and tail, matched byte for byte.
        const std::string head = "--" + b + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
        const std::string tail = "\r\n--" + b + "--\r\n";
        const std::string& body = req.body;
        // Starting after head skips the opening boundary. In a body shorter than head the search
        // finds nothing, and the check below refuses it.
        const auto meta_end = body.find("\r\n--" + b + "\r\n", head.size());
        if (!body.starts_with(head) || !body.ends_with(tail) || meta_end == std::string::npos) {
            problems.add("upload body");
            res.status = 400;
            return;
        }
        const auto meta =
            nlohmann::ordered_json::parse(body.substr(head.size(), meta_end - head.size()), nullptr, false);
        // The 6 counts the separator's two line ends and two dashes, so a boundary of 10
        // characters makes it 16 long.
        std::string rest =
            body.substr(meta_end + b.size() + 6, body.size() - tail.size() - (meta_end + b.size() + 6));
        const auto type_end = rest.find("\r\n\r\n");
        if (!meta.is_object() || meta.size() != 2 || !rest.starts_with("Content-Type: ") ||
            type_end == std::string::npos) {
            problems.add("upload parts");
            res.status = 400;
            return;
        }
        // 14 is the length of "Content-Type: " and 4 that of the blank line. type_end is the first
        // blank line, so the content may hold others.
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
        // Id, name, parents and mime stay as they were, so searches still find the file.
        it->second.content = req.body;
        it->second.content_type = req.get_header_value("Content-Type");
        res.set_content(nlohmann::json{{"id", it->first}}.dump(), "application/json");
    }

    // Guards files_ and next_id_. It isn't recursive, so code reached through guarded must not
    // lock it again.
    std::mutex mutex_;
    // Keyed by id, which gives searches a fixed order for paging.
    std::map<std::string, File> files_;
    int next_id_ = 1;
};

}  // namespace vesk::api::cloud
