// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "publish/BrokerSettings.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

struct mosquitto;
struct mosquitto_message;

// The collector's side of the broker: one persistent session (a fixed client id, no clean
// start) subscribed at QoS 1, so that the broker keeps what the instruments publish while the
// collector is away and hands it over when it returns. Runs on the caller's thread; each
// message goes to the handler before the next is read, and the quiet handler is called
// whenever no message is waiting on the connection: what came may be finished with then. The
// connection is made again after a growing pause whenever it breaks.
class LabSubscriber {
public:
    using Handler = std::function<void(const QString& topic, const QByteArray& payload)>;
    using Quiet = std::function<void()>;
    using Say = std::function<void(const QString&)>;

    // connected follows the connection, for other threads to read. Throws
    // std::invalid_argument for a topic filter the broker cannot take, an unreadable password
    // file or a CA file that cannot be used.
    LabSubscriber(const BrokerSettings& broker, QString topicFilter, Handler handler, Quiet quiet,
                  Say sayStatus, Say sayProblem, std::atomic<bool>& connected);
    ~LabSubscriber();
    // Why the broker cannot take the topic filter, or an empty text.
    static QString topicFilterProblem(const QString& topicFilter);
    LabSubscriber(const LabSubscriber&) = delete;
    LabSubscriber& operator=(const LabSubscriber&) = delete;

    // Until stopping is set; then disconnects, leaving the session on the broker.
    void run(const std::atomic<bool>& stopping);
    bool connected() const { return connected_; }
    const QString& brokerName() const { return brokerName_; }

private:
    void waitBeforeRetry(int seconds, const std::atomic<bool>& stopping);

    static void onConnect(mosquitto* client, void* self, int reasonCode);
    static void onDisconnect(mosquitto* client, void* self, int reasonCode);
    static void onSubscribe(mosquitto* client, void* self, int mid, int count,
                            const int* grantedQos);
    static void onMessage(mosquitto* client, void* self, const mosquitto_message* message);

    BrokerSettings broker_;
    QString topicFilter_;
    QString brokerName_;
    Handler handler_;
    Quiet quiet_;
    qint64 delivered_ = 0; // messages handed over so far
    Say sayStatus_;
    Say sayProblem_;
    mosquitto* client_ = nullptr;
    std::atomic<bool>& connected_;
    bool linkedOnce_ = false;
    QString lastProblem_;
};
