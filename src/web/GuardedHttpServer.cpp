// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuardedHttpServer.h"

#include "HttpCompression.h"
#include "WebJson.h"
#include "WebRequestRules.h"
#include "lumo/SystemUtilities.h"

#include <QFile>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long one wait lasts at most before the stop flag is looked at again.
constexpr milliseconds stopCheck{100};
constexpr int maxRequestsPerConnection = 100;

// Where a request keeps the client's Accept-Encoding once the library no longer sees it:
// the answers are compressed here (compressForClient), not by the library.
const char* const clientEncodings = "Nephodar-Accept-Encoding";

void takeOverCompression(httplib::Request& request) {
    request.headers.erase(clientEncodings); // only ever what the client said as Accept-Encoding
    const auto accepted = request.headers.find("Accept-Encoding");
    if (accepted == request.headers.end())
        return;
    std::string value = accepted->second;
    request.headers.erase("Accept-Encoding");
    request.headers.emplace(clientEncodings, std::move(value));
}

// A whole answer of text, gzipped for a client that takes it. A range asked for is one of the
// answer as it is, so such a request is answered as it is.
void compressForClient(const httplib::Request& request, httplib::Response& response) {
    if (!HttpCompression::compressible(response.get_header_value("Content-Type")))
        return;
    response.set_header("Vary", "Accept-Encoding");
    if (response.body.size() < HttpCompression::smallestCompressed ||
        response.has_header("Content-Encoding") || request.has_header("Range") ||
        !HttpCompression::acceptsGzip(request.get_header_value(clientEncodings)))
        return;
    response.body = HttpCompression::gzipped(response.body);
    response.set_header("Content-Encoding", "gzip");
}

std::string resourceText(const char* path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("The page's file ") + path + " is missing");
    return file.readAll().toStdString();
}

std::string sockaddrText(const sockaddr_storage& address, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    return text;
}

// A connection's socket with the bounds the library does not set itself: the request's head
// must come whole within a time and a size, and every wait ends when the server stops.
class BoundedStream : public httplib::Stream {
public:
    BoundedStream(int socket, const GuardedHttpOptions& options, const std::atomic<bool>& stopping)
        : socket_(socket), options_(options), stopping_(stopping) {}

    // A new request begins: its head gets the whole size and time again.
    void startRequest() {
        headBudget_ = options_.maxRequestHead;
        headDeadline_ = Clock::now() + options_.readTimeout;
    }

    // Waits for the next request of a kept-alive connection.
    bool waitForRequest() { return waitFor(POLLIN, Clock::now() + options_.idleTimeout); }

    bool is_readable() const override { return waitFor(POLLIN, headDeadline_); }
    bool is_writable() const override {
        return waitFor(POLLOUT, Clock::now() + options_.writeTimeout);
    }

    ssize_t read(char* data, size_t size) override {
        if (headBudget_ == 0 || !is_readable())
            return -1;
        const ssize_t count = ::recv(socket_, data, std::min(size, headBudget_), 0);
        if (count > 0)
            headBudget_ -= static_cast<std::size_t>(count);
        return count;
    }

    ssize_t write(const char* data, size_t size) override {
        if (!is_writable())
            return -1;
        return ::send(socket_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            ip = sockaddrText(address, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            ip = sockaddrText(address, port);
    }
    socket_t socket() const override { return socket_; }

private:
    bool waitFor(short events, Clock::time_point deadline) const {
        for (;;) {
            if (stopping_)
                return false;
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd entry{socket_, events, 0};
            const int ready =
                ::poll(&entry, 1, static_cast<int>(std::min(left, stopCheck).count()));
            if (ready > 0)
                return (entry.revents & (events | POLLHUP | POLLERR)) != 0;
            if (ready < 0 && errno != EINTR)
                return false;
        }
    }

    int socket_;
    const GuardedHttpOptions& options_;
    const std::atomic<bool>& stopping_;
    std::size_t headBudget_ = 0;
    Clock::time_point headDeadline_;
};

} // namespace

// The library's server with our own connection handling in front of its request parser.
class GuardedHttpServer::Core : public httplib::Server {
public:
    explicit Core(const GuardedHttpOptions& options) : options_(options) {
        // Room for the connections served and for some beyond them that only get their 503.
        const auto threads = static_cast<std::size_t>(options_.maxClients) + 8;
        new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
        // A port held by a running program must be refused, not shared.
        set_socket_options([](socket_t socket) {
            int yes = 1;
            setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        set_payload_max_length(1024);
        set_default_headers({{"X-Content-Type-Options", "nosniff"},
                             {"X-Frame-Options", "DENY"},
                             {"Referrer-Policy", "no-referrer"},
                             {"Content-Security-Policy",
                              "default-src 'self'; img-src 'self' data:; style-src 'self' "
                              "'unsafe-inline'"}});
        set_pre_routing_handler(
            [this](const httplib::Request& request, httplib::Response& response) {
                return admit(request, response);
            });
        set_error_handler([](const httplib::Request&, httplib::Response& response) {
            if (response.body.empty())
                reply(response, response.status,
                      response.status == 404 ? "No such page" : "The request was refused");
        });
        set_exception_handler(
            [](const httplib::Request&, httplib::Response& response, const std::exception_ptr&) {
                reply(response, 500, "The server could not answer");
            });
    }

    void beginStop(const std::function<void()>& wake) {
        stopping_ = true;
        if (wake)
            wake();
        stop();
    }

    const std::atomic<bool>& stopping() const { return stopping_; }
    int clients() const { return clients_; }

private:
    bool process_and_close_socket(socket_t socket) override {
        const int now = ++clients_;
        if (now > options_.maxClients)
            refuse(socket);
        else
            serve(socket);
        --clients_;
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
        return true;
    }

    void serve(socket_t socket) {
        BoundedStream stream(socket, options_, stopping_);
        for (int served = 0; served < maxRequestsPerConnection; ++served) {
            if (served > 0 && !stream.waitForRequest())
                return; // idle: closed
            stream.startRequest();
            bool closed = false;
            const bool last = served + 1 == maxRequestsPerConnection || stopping_;
            if (!process_request(stream, last, closed, takeOverCompression) || closed)
                return;
        }
    }

    // Beyond the clients served: a 503 at once, without reading the request first.
    void refuse(socket_t socket) const {
        const std::string body = WebJson::error("Too many clients; try again later");
        const std::string answer = "HTTP/1.1 503 Service Unavailable\r\n"
                                   "Content-Type: application/json\r\n"
                                   "Retry-After: 5\r\nConnection: close\r\n"
                                   "Content-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body;
        ::send(socket, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // Half-closed and the request read away, so that the client sees the answer rather
        // than a reset.
        ::shutdown(socket, SHUT_WR);
        char drain[4096];
        const auto deadline = Clock::now() + milliseconds(500);
        while (Clock::now() < deadline) {
            pollfd entry{socket, POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0 && Clock::now() >= deadline)
                break;
            if ((entry.revents & POLLIN) != 0 && ::recv(socket, drain, sizeof drain, 0) <= 0)
                break;
        }
    }

    HandlerResponse admit(const httplib::Request& request, httplib::Response& response) const {
        if (request.method != "GET" && request.method != "HEAD") {
            response.set_header("Allow", "GET, HEAD");
            reply(response, 405, "Only GET and HEAD are served");
            return HandlerResponse::Handled;
        }
        if (options_.token.empty())
            return HandlerResponse::Unhandled;
        std::string given;
        if (request.has_param("token"))
            given = request.get_param_value("token");
        else if (const auto bearer =
                     WebRequestRules::bearerToken(request.get_header_value("Authorization")))
            given = *bearer;
        if (!given.empty() && WebRequestRules::tokensEqual(given, options_.token))
            return HandlerResponse::Unhandled;
        response.set_header("WWW-Authenticate", "Bearer");
        reply(response, 401, given.empty() ? "A token is required" : "The token is wrong");
        return HandlerResponse::Handled;
    }

    const GuardedHttpOptions& options_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> clients_{0};
};

GuardedHttpServer::GuardedHttpServer(GuardedHttpOptions options, std::string pageName)
    : options_(std::move(options)), pageName_(std::move(pageName)),
      core_(std::make_unique<Core>(options_)) {}

GuardedHttpServer::~GuardedHttpServer() {
    stop();
}

void GuardedHttpServer::get(const std::string& pattern, Handler handler) {
    core_->Get(pattern, [handler = std::move(handler)](const httplib::Request& request,
                                                       httplib::Response& response) {
        handler(request, response);
        compressForClient(request, response);
    });
}

void GuardedHttpServer::servePageFiles(const std::vector<PageFile>& files) {
    // The page's own files are fetched by the browser without the page's query: the page
    // names them with the token, which only a request that carried it gets to see.
    static const std::string marker = "{{query}}";
    const std::string query =
        options_.token.empty() ? std::string() : "?token=" + percentEncoded(options_.token);
    for (const PageFile& file : files) {
        std::string body = resourceText(file.resource);
        for (auto at = body.find(marker); at != std::string::npos;
             at = body.find(marker, at + query.size()))
            body.replace(at, marker.size(), query);
        get(std::string("^") + file.urlPath + "$",
            [body = std::move(body), type = std::string(file.contentType)](
                const httplib::Request&, httplib::Response& response) {
                response.set_content(body, type.c_str());
            });
    }
}

std::optional<std::string> GuardedHttpServer::start() {
    if (isRunning())
        return std::nullopt;
    if (auto refusal = WebRequestRules::bindingRefusal(options_.address, options_.token, pageName_))
        return refusal;
    errno = 0;
    int port = options_.port;
    if (port == 0)
        port = core_->bind_to_any_port(options_.address);
    else if (!core_->bind_to_port(options_.address, port))
        port = -1;
    if (port <= 0) {
        const int reason = errno;
        const std::string where = WebRequestRules::pageUrl(options_.address, options_.port);
        if (reason == EADDRINUSE)
            return "Can't serve the " + pageName_ + " at " + where +
                   ": the port is already in use by another program.";
        return "Can't serve the " + pageName_ + " at " + where + ": " +
               (reason != 0 ? std::strerror(reason) : "the address cannot be used here") + ".";
    }
    listener_ = std::thread([server = core_.get()] {
        // The pool of connection threads is made on this thread and shares its priority.
        Talvessa::runBelowSamplingPriority();
        server->listen_after_bind();
    });
    // stop() only reaches a server that has begun to listen.
    while (!core_->is_running())
        std::this_thread::yield();
    boundPort_ = port;
    return std::nullopt;
}

void GuardedHttpServer::stop() {
    if (!listener_.joinable())
        return;
    core_->beginStop(wake_);
    listener_.join();
}

bool GuardedHttpServer::stopping() const {
    return core_->stopping();
}

std::string GuardedHttpServer::url() const {
    return WebRequestRules::pageUrl(options_.address, boundPort_);
}

int GuardedHttpServer::connectedClients() const {
    return core_->clients();
}

void GuardedHttpServer::reply(httplib::Response& response, int status, const std::string& message) {
    response.status = status;
    response.set_content(WebJson::error(message), "application/json");
}

void GuardedHttpServer::noStore(httplib::Response& response) {
    if (!response.has_header("Cache-Control")) // the library adds a header again when set again
        response.set_header("Cache-Control", "no-store");
}

std::string GuardedHttpServer::percentEncoded(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string result;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            result += c;
        } else {
            result += '%';
            result += hex[byte >> 4U];
            result += hex[byte & 15U];
        }
    }
    return result;
}

std::string
GuardedHttpServer::writtenFile(const std::string& extension,
                               const std::function<void(const QString& target)>& write) {
    const QTemporaryDir directory;
    if (!directory.isValid())
        throw std::runtime_error("No temporary directory for the download");
    const QString target =
        directory.filePath(QStringLiteral("download.") + QString::fromStdString(extension));
    write(target);
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("The download could not be read back");
    return file.readAll().toStdString();
}

namespace {

// Saved under the name, which may hold any character.
void attachment(httplib::Response& response, const std::string& name) {
    GuardedHttpServer::noStore(response);
    // A plain name as it is; any other as its letters and digits, and whole for the browsers
    // that read the UTF-8 form. Nothing of a name can end the header or its quotes.
    std::string plain;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool kept =
            std::isalnum(byte) != 0 || std::string_view(" ._-()").find(c) != std::string::npos;
        plain += kept && byte < 0x80 ? c : '_';
    }
    std::string disposition = "attachment; filename=\"" + plain + "\"";
    if (plain != name)
        disposition += "; filename*=UTF-8''" + GuardedHttpServer::percentEncoded(name);
    response.set_header("Content-Disposition", disposition);
}

} // namespace

void GuardedHttpServer::sendDownload(httplib::Response& response, const std::string& name,
                                     const char* mimeType, const std::string& bytes) {
    attachment(response, name);
    response.set_content(bytes, mimeType);
}

void GuardedHttpServer::streamDownload(const httplib::Request& request, httplib::Response& response,
                                       const std::string& name, const char* mimeType,
                                       std::function<void(const PieceSender& send)> make) {
    attachment(response, name);
    // The whole answer, also to a request for a range of it.
    response.status = 200;
    // Vary is said for every compressible answer once the handler is done (compressForClient).
    const bool gzip = HttpCompression::compressible(mimeType) &&
                      HttpCompression::acceptsGzip(request.get_header_value(clientEncodings));
    if (gzip)
        response.set_header("Content-Encoding", "gzip");
    response.set_chunked_content_provider(
        mimeType, [gzip, make = std::move(make)](std::size_t, httplib::DataSink& sink) {
            std::optional<HttpCompression::GzipStream> compression;
            if (gzip)
                compression.emplace();
            std::string compressed;
            const auto send = [&sink](const std::string& bytes) {
                if (!bytes.empty() && !sink.write(bytes.data(), bytes.size()))
                    throw ClientGone();
            };
            try {
                make([&](const std::string& piece) {
                    if (compression) {
                        compression->add(piece.data(), piece.size(), compressed);
                        send(compressed);
                        compressed.clear();
                    } else {
                        send(piece);
                    }
                });
                if (compression) {
                    compression->finish(compressed);
                    send(compressed);
                }
            } catch (const std::exception&) {
                return false; // cut short: no last chunk, so the client knows it is not whole
            }
            sink.done();
            return true;
        });
}
