// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// The database the archive is kept in. The SQL is the same on every kind, with "?" for each
// value; values are null, whole numbers (qint64), doubles, texts and bytes (QByteArray), and
// rows come back in the same types.
class LabDatabase {
public:
    using Row = std::vector<QVariant>;
    using Values = std::vector<QVariant>;

    // The store cannot be reached now (a server down, a connection broken, a disk full):
    // the same work may succeed later.
    class Unreachable : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    virtual ~LabDatabase() = default;

    // Returns the number of rows it changed. Throws Unreachable, or std::runtime_error for
    // SQL the database refuses.
    virtual int execute(const QString& sql, const Values& values = {}) = 0;
    virtual std::vector<Row> query(const QString& sql, const Values& values = {}) = 0;
    // The query's rows handed to take one at a time, as they are read, none kept: for a
    // run's hundred thousand samples. take must not use this database.
    virtual void forEachRow(const QString& sql, const Values& values,
                            const std::function<void(const Row&)>& take) = 0;
    // The rows of a query sent ahead: there once the next call that waits has returned, or
    // waited for when asked for first.
    class AheadRows {
    public:
        const std::vector<Row>& rows() {
            if (!slot_->ready)
                database_->awaitAhead();
            if (!slot_->ready)
                throw std::runtime_error("A query sent ahead was not answered.");
            return slot_->rows;
        }

    private:
        friend class LabDatabase;
        struct Slot {
            std::vector<Row> rows;
            bool ready = false;
        };
        AheadRows(LabDatabase* database, std::shared_ptr<Slot> slot)
            : database_(database), slot_(std::move(slot)) {}
        LabDatabase* database_;
        std::shared_ptr<Slot> slot_;
    };
    // Like query, for rows wanted a little later: within a transaction a server may be sent
    // it together with the statements after it.
    AheadRows queryAhead(const QString& sql, const Values& values = {}) {
        auto slot = std::make_shared<AheadRows::Slot>();
        if (inTransaction_) {
            sendQueryAhead(sql, values, slot);
        } else {
            slot->rows = query(sql, values);
            slot->ready = true;
        }
        return AheadRows(this, std::move(slot));
    }
    // Like execute, for a statement whose count is not needed. Within a transaction a server
    // may be sent it together with the statements after it, saving the wait for its answer;
    // its failure is then thrown by the next call that waits, at the latest by COMMIT, and
    // undoes the transaction all the same.
    void executeAhead(const QString& sql, const Values& values = {}) {
        if (inTransaction_)
            sendAhead(sql, values);
        else
            execute(sql, values);
    }
    // Tries to connect again after Unreachable; throws Unreachable while it still is.
    virtual void reconnect() = 0;

    // Whether the table has the column: archives made by an earlier version lack the later
    // columns. Throws as query does.
    virtual bool hasColumn(const QString& table, const QString& column) = 0;

    // The column types the kinds spell differently.
    virtual QString generatedKeyType() const = 0; // a row id the database hands out
    virtual QString bytesType() const = 0;
    // The file or the server, for messages; never a password.
    virtual QString name() const = 0;

    // Committed when work returns, rolled back when it throws. Work within work joins the
    // transaction around it: a failure anywhere undoes the whole of the outer one.
    template <typename Work> void inTransaction(Work work) {
        if (inTransaction_) {
            work();
            return;
        }
        execute(QStringLiteral("BEGIN"));
        inTransaction_ = true;
        try {
            work();
            inTransaction_ = false;
            execute(QStringLiteral("COMMIT"));
        } catch (...) {
            inTransaction_ = false;
            rollbackQuietly();
            throw;
        }
    }

protected:
    // Where a kind of database can send statements ahead; by default they are waited for.
    virtual void sendAhead(const QString& sql, const Values& values) { execute(sql, values); }
    using AheadSlot = std::shared_ptr<AheadRows::Slot>;
    // The slot is filled, and made ready, with the query's rows.
    virtual void sendQueryAhead(const QString& sql, const Values& values, const AheadSlot& slot) {
        slot->rows = query(sql, values);
        slot->ready = true;
    }
    // Reads the answers of all sent ahead.
    virtual void awaitAhead() {}

private:
    void rollbackQuietly() {
        try {
            execute(QStringLiteral("ROLLBACK"));
        } catch (const std::exception&) {
            // A broken connection has no transaction left to roll back.
        }
    }

    bool inTransaction_ = false;
};
