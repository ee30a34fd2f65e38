// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LabStore.h"

#include <QSet>
#include <functional>

// Messages from the broker into the archive: read, stored once, or set aside with their reason
// when they cannot be used. Nothing a message holds stops the collector; only a store that
// cannot be reached does (LabDatabase::Unreachable), and the same messages are then given
// again once it can.
class LabIngest {
public:
    struct Counts {
        qint64 stored = 0;
        qint64 repeated = 0;
        qint64 setAside = 0;
    };
    struct Message {
        QString topic;
        QByteArray payload;
        QDateTime receivedAt;
    };

    // say: a line for the user; each reason for setting messages aside is said once.
    LabIngest(LabStore& store, std::function<void(const QString&)> say);

    // Messages that came together, in one transaction: one flush to disk for all of them.
    // Should the archive refuse one, they are stored again one by one, so that the refused one
    // alone is set aside. done: how many of them are in the archive when the store could not
    // be reached (their number from the front; all of them when it returns).
    void takeAll(const std::vector<Message>& messages, std::size_t& done);
    void take(const QString& topic, const QByteArray& payload);
    const Counts& counts() const { return counts_; }

private:
    void takeOne(const Message& message, Counts& counts, bool refusalThrows);
    void setAside(const Message& message, const QString& reason, Counts& counts);

    LabStore& store_;
    std::function<void(const QString&)> say_;
    Counts counts_;
    QSet<QString> reasonsSaid_;
};
