// Microsoft Graph's OneDrive for the tests, on a local peer.
#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/cloud/onedrive.h"
#include "tests/api/cloud/peer.h"
#include "tests/api/store_fixtures.h"

namespace vesk::api::cloud {

// Root of each item address the fake accepts. "/children" straight after it lists the app folder
// itself, while ":/" starts a path inside it, as in "approot:/Models/a.xlsx:/content".
inline constexpr std::string_view kApp = "/v1.0/me/drive/special/approot";

// Graph's app folder in memory, addressed by path as the service does: children with paging, item
// descriptions, content downloads (optionally through a redirect to a download host on another port),
// uploads that make missing folders, and deletes.
class FakeGraph {
  public:
    // One stored file. Folders have no Item: a folder exists just as long as some key in items_
    // begins with its path.
    struct Item {
        std::string content;
        std::string content_type;
    };

    ::vesk::test::Peer peer;
    ::vesk::test::Peer downloads;  // the pre-authorized download host
    ::vesk::test::Log<std::string> requests;
    ::vesk::test::Log<std::string> problems;
    ::vesk::test::Log<std::string> download_auth;
    // Entries per listing answer, separate from the $top a request asks for. Lower it to force
    // paging, but keep it at 1 or more, since with 0 the next link would point back at the same
    // entry.
    std::size_t page_size = 999;
    bool redirect_downloads = false;
    // Sent in place of the fake's own next link, but only when entries are left over, so a test
    // must also make page_size smaller than the folder.
    std::optional<std::string> foreign_next_link;
    // Called after the request is logged and its token accepted. Returning true means res is
    // already the full answer; false lets serve carry on. It runs before mutex_ is taken, so it
    // may call put or at. Token requests and /dl never reach it.
    std::function<bool(const httplib::Request&, httplib::Response&)> fault;

    // Routes are registered before either server starts. The handlers hold this, so the object has
    // to stay where it is; its mutex member already rules out copying and moving.
    FakeGraph() {
        peer.http.Post("/common/oauth2/v2.0/token", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"access_token":"graph-token","expires_in":3600})", "application/json");
        });
        // The three verbs share one catch-all handler, so an address the fake doesn't know ends up
        // in problems instead of getting a quiet 404 from the server.
        auto any = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
        peer.http.Get(".*", any);
        peer.http.Put(".*", any);
        peer.http.Delete(".*", any);
        downloads.http.Get("/dl", [this](const httplib::Request& req, httplib::Response& res) {
            // Records one entry per download, "(none)" when the header is absent, so a test can
            // tell whether the bearer token followed the redirect to the other host.
            download_auth.add(req.has_header("Authorization") ? req.get_header_value("Authorization")
                                                              : "(none)");
            std::lock_guard lock(mutex_);
            const auto it = items_.find(req.get_param_value("path"));
            if (it == items_.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second.content, it->second.content_type);
        });
        downloads.start();
        peer.start();
    }

    OneDriveStore store(const ::vesk::test::TestKeyring& ring, std::string_view folder) {
        Auth auth;
        auth.client = OAuthClient::onedrive("ms-id");
        auth.client.addresses = ProviderAddresses::all_at(peer.base());
        auth.client.keyring_service = ring.service();
        auth.refresh_token = "refresh";
        // Waits return at once, so a test of retries takes no real time.
        auth.sleep = [](std::chrono::seconds) {};
        return OneDriveStore(std::move(auth), folder);
    }

    // Hands out a copy, which stays valid after the lock is released even if a request then
    // replaces or erases the item.
    std::optional<Item> at(const std::string& path) {
        std::lock_guard lock(mutex_);
        const auto it = items_.find(path);
        if (it == items_.end()) return std::nullopt;
        return it->second;
    }
    // Places a file without any request, so nothing is logged. The path is in decoded form with no
    // leading slash, such as "Models/a b.xlsx".
    void put(const std::string& path, const std::string& content) {
        std::lock_guard lock(mutex_);
        items_[path] = Item{content, "application/octet-stream"};
    }
    std::vector<std::string> paths() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& [p, item] : items_) out.push_back(p);
        return out;
    }
    // Counts matching requests, each once, in the form "GET /v1.0/...". Targets are logged raw, so
    // the fragment must be percent-encoded as it was sent.
    std::size_t count(std::string_view fragment) {
        std::size_t n = 0;
        for (const auto& r : requests.items()) n += r.find(fragment) != std::string::npos;
        return n;
    }

  private:
    // Decodes one raw path segment, noting characters that should have been encoded.
    std::string segment(std::string_view raw) {
        std::string out;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            // Needs two characters after the '%'. In "a%20b" the digits "20" become a space and i
            // moves to the '0', so the loop goes on at 'b'. A cut-off "%2" falls through and is
            // reported.
            if (c == '%' && i + 2 < raw.size()) {
                out += static_cast<char>(std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
                       c == '~') {
                out += c;
            } else {
                problems.add(fmt::format("unencoded '{}' in {}", c, raw));
                out += c;
            }
        }
        return out;
    }

    std::string decode_path(std::string_view raw) {
        std::string out;
        std::size_t start = 0;
        // The <= lets a trailing slash yield one last empty piece: "a/" reads "a", then "" at
        // start 2, which is reported. After the final piece, start is past the end and the loop
        // stops.
        while (start <= raw.size()) {
            std::size_t slash = raw.find('/', start);
            if (slash == std::string_view::npos) slash = raw.size();
            const std::string_view piece = raw.substr(start, slash - start);
            if (piece.empty()) problems.add(fmt::format("empty segment in {}", raw));
            if (!out.empty()) out += '/';
            out += segment(piece);
            start = slash + 1;
        }
        return out;
    }

    // Derives one folder level from the flat map; the caller must hold mutex_. For folder "A", the
    // keys "A/B/y", "A/B/z" and "A/x" give folder B once and file x. An unknown folder gets an
    // empty list, not an error.
    void children(const std::string& folder, const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("$top") != "999") problems.add("top " + req.target);
        std::vector<nlohmann::json> entries;
        std::vector<std::string> folders;
        // The trailing slash keeps "Models2/x" out of a listing of "Models".
        const std::string prefix = folder.empty() ? "" : folder + "/";
        for (const auto& [path, item] : items_) {
            if (!path.starts_with(prefix)) continue;
            const std::string rest = path.substr(prefix.size());
            const auto slash = rest.find('/');
            if (slash == std::string::npos) {
                entries.push_back({{"name", rest},
                                   {"size", item.content.size()},
                                   {"file", {{"mimeType", item.content_type}}}});
            } else if (std::find(folders.begin(), folders.end(), rest.substr(0, slash)) == folders.end()) {
                folders.push_back(rest.substr(0, slash));
                entries.push_back({{"name", folders.back()}, {"folder", {{"childCount", 1}}}});
            }
        }
        // The token is the index of the first entry to send. Entries are rebuilt for each page, so
        // a change between two pages shifts them.
        const std::size_t start =
            req.has_param("$skiptoken") ? std::stoul(req.get_param_value("$skiptoken")) : 0;
        nlohmann::json answer = {{"value", nlohmann::json::array()}};
        for (std::size_t i = start; i < entries.size() && i < start + page_size; ++i)
            answer["value"].push_back(entries[i]);
        // With five entries and page_size 2, the pages start at 0, 2 and 4. The last has no link
        // because 4 + 2 is not below 5.
        if (start + page_size < entries.size()) {
            answer["@odata.nextLink"] =
                foreign_next_link
                    ? *foreign_next_link
                    : fmt::format("{}{}?$top=999&$skiptoken={}", peer.base(),
                                  req.target.substr(0, req.target.find('?')), start + page_size);
        }
        res.set_content(answer.dump(), "application/json");
    }

    void serve(const httplib::Request& req, httplib::Response& res) {
        // Logged before the token check, so refused requests count too.
        requests.add(req.method + " " + req.target);
        if (req.get_header_value("Authorization") != "Bearer graph-token") {
            res.status = 401;
            return;
        }
        if (fault && fault(req, res)) return;
        // Held to the end of the request, children included. The mutex is not recursive, so
        // nothing below may call at, put or paths.
        std::lock_guard lock(mutex_);
        // Works on the raw target, because httplib has already decoded req.path and segment could
        // no longer see what was left unencoded.
        std::string target = req.target.substr(0, req.target.find('?'));
        if (target == std::string(kApp) + "/children" && req.method == "GET") return children("", req, res);
        const std::string app_colon = std::string(kApp) + ":/";
        if (!target.starts_with(app_colon)) {
            problems.add("unknown address " + req.target);
            res.status = 400;
            return;
        }
        target = target.substr(app_colon.size());
        std::string op;
        // Splits the operation from the item: "Models/a.xlsx:/content" leaves "Models/a.xlsx" with
        // op ":/content". With no suffix, op stays empty and the request is about the item itself.
        for (const std::string suffix : {":/children", ":/content"}) {
            if (target.ends_with(suffix)) {
                op = suffix;
                target.resize(target.size() - suffix.size());
            }
        }
        const std::string path = decode_path(target);
        if (op == ":/children" && req.method == "GET") return children(path, req, res);
        if (op == ":/content" && req.method == "GET") {
            const auto it = items_.find(path);
            if (it == items_.end()) {
                res.status = 404;
            } else if (redirect_downloads) {
                res.set_redirect(downloads.base() + "/dl?path=" + httplib::detail::encode_query_param(path));
            } else {
                res.set_content(it->second.content, it->second.content_type);
            }
            return;
        }
        if (op == ":/content" && req.method == "PUT") {
            // Creates or replaces, answering 201 either way. Parent folders need no step of their
            // own, as the key's prefix is enough to make them show up in listings.
            items_[path] = Item{req.body, req.get_header_value("Content-Type")};
            res.status = 201;
            res.set_content(nlohmann::json{{"name", path}, {"file", nlohmann::json::object()}}.dump(),
                            "application/json");
            return;
        }
        if (op.empty() && req.method == "GET") {
            // Looks up exact keys, so a folder's path gets 404 here.
            const auto it = items_.find(path);
            if (it == items_.end()) {
                res.status = 404;
                res.set_content(R"({"error":{"code":"itemNotFound"}})", "application/json");
                return;
            }
            res.set_content(nlohmann::json{{"name", path}, {"file", nlohmann::json::object()}}.dump(),
                            "application/json");
            return;
        }
        if (op.empty() && req.method == "DELETE") {
            res.status = items_.erase(path) ? 204 : 404;
            return;
        }
        problems.add("unknown request " + req.method + " " + req.target);
        res.status = 400;
    }

    // Guards items_ alone. The public settings are plain fields, to be changed while no request is
    // running.
    std::mutex mutex_;
    std::map<std::string, Item> items_;
};

}  // namespace vesk::api::cloud
