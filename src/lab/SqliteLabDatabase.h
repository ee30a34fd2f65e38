// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LabDatabase.h"
#include "workstation/SqliteDatabase.h"

#include <map>

// The archive in one SQLite file, as durable as the working table: a write-ahead log flushed
// on every commit. Readers (the lab page) may read while the collector writes.
class SqliteLabDatabase : public LabDatabase {
public:
    explicit SqliteLabDatabase(const QString& path);
    ~SqliteLabDatabase() override;

    int execute(const QString& sql, const Values& values = {}) override;
    std::vector<Row> query(const QString& sql, const Values& values = {}) override;
    void forEachRow(const QString& sql, const Values& values,
                    const std::function<void(const Row&)>& take) override;
    void reconnect() override {}
    bool hasColumn(const QString& table, const QString& column) override;
    QString generatedKeyType() const override { return QStringLiteral("INTEGER PRIMARY KEY"); }
    QString bytesType() const override { return QStringLiteral("BLOB"); }
    QString name() const override { return database_.path(); }

private:
    sqlite3_stmt* prepared(const QString& sql, const Values& values);
    [[noreturn]] void fail(const QString& sql);

    SqliteDatabase database_;
    std::map<QString, sqlite3_stmt*> statements_; // prepared once, kept for the next use
};
