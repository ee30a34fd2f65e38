// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GuardedHttpOptions.h"

#include <QString>
#include <functional>
#include <httplib.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// A read-only page's HTTP server with our own connection handling in front of the library's
// request parser: a bounded number of clients (a 503 at once beyond them), a request head
// bounded in size and time, GET and HEAD only, the token on every request when one is set,
// security headers and JSON errors. It runs on threads of its own, below the sampling
// priority, and every wait ends when it stops.
class GuardedHttpServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // A file of the page, built into the program; no path comes from a URL.
    struct PageFile {
        const char* urlPath;
        const char* resource;
        const char* contentType;
    };

    // pageName: what the messages call the page ("status page").
    GuardedHttpServer(GuardedHttpOptions options, std::string pageName);
    ~GuardedHttpServer();
    GuardedHttpServer(const GuardedHttpServer&) = delete;
    GuardedHttpServer& operator=(const GuardedHttpServer&) = delete;

    // Routes, before start(). The pattern is matched against the decoded path.
    void get(const std::string& pattern, Handler handler);
    // Serves the files, read once from the program's resources; "{{query}}" in them becomes
    // the token's query, so that the page's own files are fetched with it. Throws
    // std::runtime_error when one is missing.
    void servePageFiles(const std::vector<PageFile>& files);
    // Called when the server begins to stop: what wakes the handlers that wait.
    void onStopping(std::function<void()> wake) { wake_ = std::move(wake); }

    // Binds and serves; what went wrong, for the user, when it cannot (a port in use, an
    // address not to be served without a token). A server serves once: after stop(), make
    // another.
    std::optional<std::string> start();
    // Ends every connection and waits for the server's threads.
    void stop();

    bool isRunning() const { return listener_.joinable(); }
    bool stopping() const;
    int port() const { return boundPort_; } // the bound one, also when 0 was asked for
    std::string url() const;                // "http://127.0.0.1:8765/"
    int connectedClients() const;
    const GuardedHttpOptions& options() const { return options_; }

    // {"error": message} with the status.
    static void reply(httplib::Response& response, int status, const std::string& message);
    // For answers that change: never kept by a browser or a proxy.
    static void noStore(httplib::Response& response);
    // The bytes of the file write makes, in a temporary directory of its own, under a name
    // with the extension ("tsv") given. Throws what write throws, and std::runtime_error when
    // the file cannot be made or read back.
    static std::string writtenFile(const std::string& extension,
                                   const std::function<void(const QString& target)>& write);
    // A download: the bytes as an attachment to be saved under the name, which may hold any
    // character.
    static void sendDownload(httplib::Response& response, const std::string& name,
                             const char* mimeType, const std::string& bytes);
    // A download made as it is sent, for an answer too large to be held whole: make hands
    // its text over in pieces to the function it is given, which sends each (gzipped for a
    // client that takes it) and throws ClientGone when the client has gone or the server
    // stops. The answer's head goes out before make runs, so what make throws can
    // only cut the answer short, which the client sees as a broken download.
    struct ClientGone : std::runtime_error {
        ClientGone() : std::runtime_error("The client went away during the download") {}
    };
    using PieceSender = std::function<void(const std::string& piece)>;
    static void streamDownload(const httplib::Request& request, httplib::Response& response,
                               const std::string& name, const char* mimeType,
                               std::function<void(const PieceSender& send)> make);
    // Everything but letters, digits and -._~ as %XX: safe in a URL and in an HTML attribute.
    static std::string percentEncoded(const std::string& text);

private:
    class Core;
    const GuardedHttpOptions options_;
    const std::string pageName_;
    std::unique_ptr<Core> core_;
    std::function<void()> wake_;
    std::thread listener_;
    int boundPort_ = 0;
};
