// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LabHealth.h"
#include "LabHeldMessages.h"
#include "LabIngest.h"
#include "LabSubscriber.h"

#include <memory>

// nephodar-lab's work: the broker's messages into the archive. Messages that come together are
// stored together, in one transaction, when no more are waiting on the connection (or enough
// have come): one flush to disk for many, while a lone message is stored at once. Messages in
// hand are never dropped for a store that cannot be reached: the collector waits for the
// store, trying again after a growing pause, and meanwhile the broker keeps the rest in the
// session. The broker counts those in hand as delivered, so they are kept in a file as well
// (LabHeldMessages); a collector stopped or killed meanwhile stores them first when it starts
// again.
class LabCollector {
public:
    using Say = LabSubscriber::Say;

    // health: what it knows of the broker and the store, kept up to date. Throws what
    // LabSubscriber throws, and what making the tables throws.
    LabCollector(LabDatabase& database, const BrokerSettings& broker, const QString& topicFilter,
                 Say sayStatus, Say sayProblem, LabHealth& health);

    // Where the messages in hand are kept until they are stored; without one, a collector
    // stopped while the store is away says they were not stored. Before run.
    void keepWaitingMessagesIn(const QString& file);
    // Until stopping is set; messages left waiting by an earlier run come first.
    void run(const std::atomic<bool>& stopping);
    const LabIngest::Counts& counts() const { return ingest_.counts(); }

    // The name of the file of messages in hand in a data directory.
    static QString waitingFileIn(const QString& dataDirectory);

private:
    void take(const QString& topic, const QByteArray& payload);
    // Stores the messages in hand, waiting for the store as long as it takes, or until stopping.
    void storeHeld();
    void sayNotStored();

    LabDatabase& database_;
    LabStore store_;
    LabIngest ingest_;
    std::unique_ptr<LabHeldMessages> held_;
    Say sayStatus_;
    Say sayProblem_;
    LabHealth& health_;
    qint64 setAsideBefore_ = 0; // in the archive when the collector began
    const std::atomic<bool>* stopping_ = nullptr;
    std::unique_ptr<LabSubscriber> subscriber_;
};
