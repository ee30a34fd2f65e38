// SPDX-License-Identifier: GPL-3.0-or-later
#include "LabIngest.h"

namespace {
// Thrown within a transaction of many messages: one of them the archive will not take.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};
} // namespace

LabIngest::LabIngest(LabStore& store, std::function<void(const QString&)> say)
    : store_(store), say_(std::move(say)) {}

void LabIngest::takeAll(const std::vector<Message>& messages, std::size_t& done) {
    done = 0;
    LabDatabase& database = store_.database();
    Counts counts = counts_;
    try {
        database.inTransaction([&] {
            for (const Message& message : messages)
                takeOne(message, counts, true);
        });
        counts_ = counts;
        done = messages.size();
        return;
    } catch (const LabDatabase::Unreachable&) {
        throw;
    } catch (const std::exception&) {
        // One of them refused (or not even its setting aside worked): undone whole, each on
        // its own below.
    }
    // Each in transactions of its own: the refused one's undone before it is set aside.
    for (const Message& message : messages) {
        counts = counts_;
        try {
            takeOne(message, counts, false);
            counts_ = counts;
        } catch (const LabDatabase::Unreachable&) {
            throw;
        } catch (const std::exception& e) {
            // Not even setting it aside worked: said, and the others go on.
            say_(QStringLiteral("A message on %1 could not be stored: %2")
                     .arg(message.topic, QString::fromUtf8(e.what())));
        }
        ++done;
    }
}

void LabIngest::take(const QString& topic, const QByteArray& payload) {
    std::size_t done = 0;
    takeAll({{topic, payload, QDateTime::currentDateTime()}}, done);
}

void LabIngest::takeOne(const Message& message, Counts& counts, bool refusalThrows) {
    const ReceivedMessages::Outcome outcome =
        ReceivedMessages::read(message.topic, message.payload);
    if (!outcome.received) {
        setAside(message, outcome.problem, counts);
        return;
    }
    bool added = false;
    try {
        added = store_.store(*outcome.received, message.receivedAt);
    } catch (const LabDatabase::Unreachable&) {
        throw;
    } catch (const std::exception& e) {
        if (refusalThrows)
            throw Refused(e.what());
        // Values the database will not take (text it cannot hold): tried again they would be
        // refused again.
        setAside(message,
                 QStringLiteral("the archive refused it: %1").arg(QString::fromUtf8(e.what())),
                 counts);
        return;
    }
    ++(added ? counts.stored : counts.repeated);
}

void LabIngest::setAside(const Message& message, const QString& reason, Counts& counts) {
    store_.setAside(message.topic, message.payload, reason, message.receivedAt);
    ++counts.setAside;
    // The first word or two of a reason tell its kind; the details differ message by message.
    const QString kind = reason.section(QLatin1Char(':'), 0, 0);
    if (!reasonsSaid_.contains(kind)) {
        reasonsSaid_.insert(kind);
        say_(QStringLiteral("A message on %1 was set aside (%2); such messages are kept in the "
                            "table SetAside of the archive, the others go on.")
                 .arg(message.topic, reason));
    }
}
