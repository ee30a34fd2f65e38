// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Subprocess.h"
#include "TempDirectory.h"

#include <memory>
#include <string>

// A real PostgreSQL server in a temporary directory, reachable only through a socket there,
// with user "lab" whose password is in passwordFile(). The server refuses to run as root: run
// as root, it runs as the system user "nephodar-test", made when missing.
class PostgresServer {
public:
    struct Options {
        // Each commit flushed to disk before it is reported, as a real server does; the tests
        // leave it off (fsync and synchronous_commit off), for speed.
        bool flushCommits = false;
    };

    PostgresServer();
    explicit PostgresServer(const Options& options);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    void start();
    void stop();
    // postgresql://lab@/postgres?host=<socket directory>; no password in it.
    std::string address() const;
    std::string passwordFile() const { return directory_.path("password"); }

    // Why the tests cannot have a server here (no PostgreSQL installed), or an empty text.
    static std::string unavailable();

private:
    std::unique_ptr<Subprocess> asServerUser(const std::string& program,
                                             const std::vector<std::string>& arguments);

    Options options_;
    TempDirectory directory_;
    unsigned userId_ = 0;
    unsigned groupId_ = 0;
    std::unique_ptr<Subprocess> server_;
};
