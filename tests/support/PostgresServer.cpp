// SPDX-License-Identifier: GPL-3.0-or-later
#include "PostgresServer.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <libpq-fe.h>
#include <pwd.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* serverUser = "nephodar-test";
constexpr const char* password = "lab-secret";

// The newest server's programs of the system's installation.
std::string binaryDirectory() {
    std::string newest;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
        const std::string bin = entry.path().string() + "/bin";
        if (std::filesystem::exists(bin + "/initdb") && bin > newest)
            newest = bin;
    }
    return newest;
}

void ensureServerUser() {
    if (getpwnam(serverUser) != nullptr)
        return;
    Subprocess add("/usr/sbin/useradd",
                   {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", serverUser});
    if (add.wait(20000) != 0 && getpwnam(serverUser) == nullptr)
        throw std::runtime_error("useradd " + std::string(serverUser) +
                                 " failed: " + add.errorOutput());
}

} // namespace

std::string PostgresServer::unavailable() {
    return binaryDirectory().empty()
               ? "PostgreSQL is not installed (scripts/install-deps test installs it)"
               : "";
}

PostgresServer::PostgresServer() : PostgresServer(Options{}) {}

PostgresServer::PostgresServer(const Options& options) : options_(options) {
    userId_ = getuid();
    groupId_ = getgid();
    if (userId_ == 0) {
        ensureServerUser();
        const passwd* user = getpwnam(serverUser);
        userId_ = user->pw_uid;
        groupId_ = user->pw_gid;
        if (chown(directory_.path().c_str(), userId_, groupId_) != 0)
            throw std::runtime_error("the server's directory cannot be handed over");
    }
    TempDirectory::writeFile(passwordFile(), std::string(password) + "\n");
    if (chown(passwordFile().c_str(), userId_, groupId_) != 0)
        throw std::runtime_error("the password file cannot be handed over");
    auto initdb =
        asServerUser(binaryDirectory() + "/initdb",
                     {"-D", directory_.path("data"), "-U", "lab", "--pwfile", passwordFile(),
                      "--auth", "scram-sha-256", "--no-sync", "--no-locale", "--encoding", "UTF8"});
    if (initdb->wait(60000) != 0)
        throw std::runtime_error("initdb failed: " + initdb->errorOutput());
    start();
}

PostgresServer::~PostgresServer() {
    stop();
}

std::unique_ptr<Subprocess>
PostgresServer::asServerUser(const std::string& program,
                             const std::vector<std::string>& arguments) {
    if (getuid() != 0)
        return std::make_unique<Subprocess>(program, arguments);
    std::vector<std::string> all{"--reuid=" + std::to_string(userId_),
                                 "--regid=" + std::to_string(groupId_), "--clear-groups", "--",
                                 program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return std::make_unique<Subprocess>("/usr/bin/setpriv", all);
}

std::string PostgresServer::address() const {
    return "postgresql://lab@/postgres?host=" + directory_.path();
}

void PostgresServer::start() {
    // Only the socket in the directory: no port to share with anything else on the machine.
    const std::string flush = options_.flushCommits ? "on" : "off";
    server_ = asServerUser(binaryDirectory() + "/postgres",
                           {"-D", directory_.path("data"), "-k", directory_.path(), "-c",
                            "listen_addresses=", "-c", "fsync=" + flush, "-c",
                            "synchronous_commit=" + flush, "-c", "max_connections=20"});
    const std::string connection = address();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (PQping(connection.c_str()) != PQPING_OK) {
        if (std::chrono::steady_clock::now() > until)
            throw std::runtime_error("PostgreSQL did not start: " + server_->errorOutput());
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // polling a real process
    }
}

void PostgresServer::stop() {
    if (!server_)
        return;
    server_->signal(SIGINT); // a fast shutdown: it does not wait for the clients to leave
    server_->wait(20000);
    server_.reset();
}
