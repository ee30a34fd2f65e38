// SPDX-License-Identifier: GPL-3.0-or-later
#include "LabCollector.h"

#include <QDir>
#include <algorithm>
#include <chrono>
#include <thread>

namespace {
constexpr int longestStoreWaitMilliseconds = 10000;
constexpr int stopCheckMilliseconds = 100;
// How many messages, and for how long, are held before they are stored though more are coming:
// bounds the time to stored under a steady stream, and what a power cut may take.
constexpr std::size_t mostHeldMessages = 1000;
constexpr qint64 longestHoldMilliseconds = 200;
} // namespace

LabCollector::LabCollector(LabDatabase& database, const BrokerSettings& broker,
                           const QString& topicFilter, Say sayStatus, Say sayProblem,
                           LabHealth& health)
    : database_(database), store_(database), ingest_(store_, sayProblem),
      held_(std::make_unique<LabHeldMessages>(QString(), sayProblem)),
      sayStatus_(std::move(sayStatus)), sayProblem_(std::move(sayProblem)), health_(health) {
    setAsideBefore_ = store_.setAsideCount();
    health_.setAside = setAsideBefore_;
    health_.storeReachable = true;
    subscriber_ = std::make_unique<LabSubscriber>(
        broker, topicFilter,
        [this](const QString& topic, const QByteArray& payload) { take(topic, payload); },
        [this] {
            if (!held_->empty())
                storeHeld();
        },
        sayStatus_, sayProblem_, health_.brokerConnected);
}

void LabCollector::keepWaitingMessagesIn(const QString& file) {
    held_ = std::make_unique<LabHeldMessages>(file, sayProblem_);
}

QString LabCollector::waitingFileIn(const QString& dataDirectory) {
    return QDir(dataDirectory).filePath(QStringLiteral("lab-waiting.msg"));
}

void LabCollector::run(const std::atomic<bool>& stopping) {
    stopping_ = &stopping;
    // Older than all the broker still holds for the session: they go first.
    held_->takeLeftOver();
    if (!held_->empty())
        storeHeld();
    subscriber_->run(stopping);
    if (!held_->empty())
        storeHeld(); // said where they wait when the store is away
}

void LabCollector::take(const QString& topic, const QByteArray& payload) {
    held_->hold(topic, payload);
    if (held_->messages().size() >= mostHeldMessages ||
        held_->heldMilliseconds() >= longestHoldMilliseconds)
        storeHeld();
}

void LabCollector::storeHeld() {
    int waitMilliseconds = 250;
    bool told = false;
    for (;;) {
        std::size_t done = 0;
        try {
            ingest_.takeAll(held_->messages(), done);
            held_->stored(done);
            health_.storeReachable = true;
            health_.setAside = setAsideBefore_ + ingest_.counts().setAside;
            if (told)
                sayStatus_(QStringLiteral("store reachable: %1").arg(database_.name()));
            return;
        } catch (const LabDatabase::Unreachable& e) {
            health_.storeReachable = false;
            if (done > 0)
                held_->stored(done);
            if (!told) {
                sayProblem_(QStringLiteral("store unreachable, waiting for it: %1")
                                .arg(QString::fromUtf8(e.what())));
                held_->keepThroughPowerCut();
            }
            told = true;
        }
        for (int waited = 0; waited < waitMilliseconds; waited += stopCheckMilliseconds) {
            if (stopping_ && *stopping_) {
                sayNotStored();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(stopCheckMilliseconds));
        }
        waitMilliseconds = std::min(waitMilliseconds * 2, longestStoreWaitMilliseconds);
        try {
            database_.reconnect();
        } catch (const LabDatabase::Unreachable&) {
            // Said already; tried again after the next pause.
        } catch (const std::exception& e) {
            sayProblem_(QString::fromUtf8(e.what()));
        }
    }
}

void LabCollector::sayNotStored() {
    const std::size_t count = held_->messages().size();
    const QString which = count == 1
                              ? QStringLiteral("A message on %1").arg(held_->messages()[0].topic)
                              : QStringLiteral("%1 messages").arg(count);
    if (held_->kept())
        sayProblem_(QStringLiteral("%1 %2 in '%3' for the store; %4 stored first at the next "
                                   "start.")
                        .arg(which, count == 1 ? QStringLiteral("waits") : QStringLiteral("wait"),
                             held_->fileName(),
                             count == 1 ? QStringLiteral("it is") : QStringLiteral("they are")));
    else
        sayProblem_(QStringLiteral("%1 %2 not stored: the collector stopped while the store was "
                                   "unreachable.")
                        .arg(which, count == 1 ? QStringLiteral("was") : QStringLiteral("were")));
}
