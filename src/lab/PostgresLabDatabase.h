// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LabDatabase.h"

#include <map>

struct pg_conn;
struct pg_result;

// The archive on a PostgreSQL server (libpq). The address is a connection URI without a
// password; the password comes from the caller (a file) or libpq's own environment and files
// (PGPASSWORD, ~/.pgpass). A connection that breaks is reported as Unreachable and made again
// by reconnect(). Statements sent ahead go out in libpq's pipeline mode, and their answers are
// read with those of the next statement that is waited for: one round trip for both.
class PostgresLabDatabase : public LabDatabase {
public:
    // Throws std::invalid_argument for an address that carries a password, Unreachable when
    // the server cannot be reached and std::runtime_error when it refuses the login.
    PostgresLabDatabase(QString address, QString password);
    ~PostgresLabDatabase() override;
    PostgresLabDatabase(const PostgresLabDatabase&) = delete;
    PostgresLabDatabase& operator=(const PostgresLabDatabase&) = delete;

    int execute(const QString& sql, const Values& values = {}) override;
    std::vector<Row> query(const QString& sql, const Values& values = {}) override;
    void forEachRow(const QString& sql, const Values& values,
                    const std::function<void(const Row&)>& take) override;
    void reconnect() override;
    bool hasColumn(const QString& table, const QString& column) override;
    QString generatedKeyType() const override { return QStringLiteral("BIGSERIAL PRIMARY KEY"); }
    QString bytesType() const override { return QStringLiteral("BYTEA"); }
    QString name() const override { return address_; }

    // Why the address cannot be used, or an empty text: not a postgresql:// URI, or one that
    // carries a password, which would then be on a command line.
    static QString addressProblem(const QString& address);

protected:
    void sendAhead(const QString& sql, const Values& values) override;
    void sendQueryAhead(const QString& sql, const Values& values, const AheadSlot& slot) override;
    void awaitAhead() override;

private:
    struct Result;
    struct Parameters;
    void connect();
    Result run(const QString& sql, const Values& values);
    // The name the statement is prepared under, preparing it first where it is not.
    QByteArray prepared(const QString& sql);
    void sendPrepared(const QString& sql, const Values& values, AheadSlot slot = {});
    // Reads the answers of all sent; returns the last one's when it is wanted. Throws the
    // first failure among them.
    Result endPipeline(bool lastWanted);
    [[noreturn]] void fail(const QString& sql, const pg_result* result);

    QString address_;
    QString password_;
    pg_conn* connection_ = nullptr;
    std::map<QString, QByteArray> statements_; // SQL -> the name it was prepared under
    struct Sent {
        QString sql;
        AheadSlot slot; // where its rows are wanted
    };
    std::vector<Sent> sent_; // in pipeline mode: the statements sent
};
