// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PostgresServer.h"
#include "TempDirectory.h"
#include "lab/LabDatabaseChoice.h"

#include <QString>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The lab benchmarks' archives: lab.db in a directory on disk, or a PostgreSQL server of their
// own that flushes its commits, as a lab's would.
enum class BenchStore { Sqlite, Postgres };

inline const char* nameOf(BenchStore store) {
    return store == BenchStore::Sqlite ? "SQLite" : "PostgreSQL";
}

// A fresh, empty archive of the kind.
class BenchLabArchive {
public:
    explicit BenchLabArchive(BenchStore store) {
        if (store != BenchStore::Postgres)
            return;
        PostgresServer::Options options;
        options.flushCommits = true;
        server_ = std::make_unique<PostgresServer>(options);
        const auto flushing = open()->query(QStringLiteral(
            "SELECT current_setting('fsync') || ' ' || current_setting('synchronous_commit')"));
        if (flushing.empty() || flushing[0][0].toString() != QLatin1String("on on"))
            throw std::runtime_error("the PostgreSQL server does not flush its commits");
    }

    // What nephodar-lab is given to keep its archive here.
    std::vector<std::string> collectorArguments() const {
        std::vector<std::string> arguments{"--data-dir", directory_.path()};
        if (server_)
            arguments.insert(arguments.end(), {"--db", server_->address(), "--db-password-file",
                                               server_->passwordFile()});
        return arguments;
    }

    // A connection of its own, as the collector's and the lab page's readers have.
    std::unique_ptr<LabDatabase> open() const {
        if (!server_)
            return LabDatabaseChoice::open({}, {}, QString::fromStdString(directory_.path()));
        return LabDatabaseChoice::open(QString::fromStdString(server_->address()), password(), {});
    }

    bool isPostgres() const { return server_ != nullptr; }
    std::string sqliteFile() const { return directory_.path("lab.db"); }
    std::string postgresAddress() const { return server_->address(); }
    QString password() const {
        return QString::fromStdString(TempDirectory::readFile(server_->passwordFile())).trimmed();
    }

private:
    TempDirectory directory_;
    std::unique_ptr<PostgresServer> server_;
};
