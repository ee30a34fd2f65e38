// SPDX-License-Identifier: GPL-3.0-or-later
#include "LabSubscriber.h"

#include <algorithm>
#include <chrono>
#include <mosquitto.h>
#include <stdexcept>
#include <thread>

namespace {
constexpr int keepAliveSeconds = 10;
constexpr int longestRetrySeconds = 30;
constexpr int loopMilliseconds = 200; // how soon a stop is noticed
constexpr int refusedQos = 0x80;
} // namespace

LabSubscriber::LabSubscriber(const BrokerSettings& broker, QString topicFilter, Handler handler,
                             Quiet quiet, Say sayStatus, Say sayProblem,
                             std::atomic<bool>& connected)
    : broker_(broker), topicFilter_(std::move(topicFilter)), handler_(std::move(handler)),
      quiet_(std::move(quiet)), sayStatus_(std::move(sayStatus)),
      sayProblem_(std::move(sayProblem)), connected_(connected) {
    connected_ = false;
    if (const QString problem = topicFilterProblem(topicFilter_); !problem.isEmpty())
        throw std::invalid_argument(problem.toStdString());
    const bool ipv6 = broker_.host.contains(QLatin1Char(':'));
    brokerName_ = (ipv6 ? QLatin1Char('[') + broker_.host + QLatin1Char(']') : broker_.host) +
                  QLatin1Char(':') + QString::number(broker_.port);
    const QByteArray password =
        broker_.user.isEmpty() ? QByteArray() : broker_.readPassword().toUtf8();
    static const int initialised = mosquitto_lib_init();
    (void)initialised;
    // The session outlives the connection only for a fixed client id without a clean start.
    const QByteArray clientId = broker_.clientId.toUtf8();
    client_ = mosquitto_new(clientId.constData(), false, this);
    if (client_ == nullptr)
        throw std::runtime_error("The MQTT client could not be created.");
    mosquitto_connect_callback_set(client_, &LabSubscriber::onConnect);
    mosquitto_disconnect_callback_set(client_, &LabSubscriber::onDisconnect);
    mosquitto_subscribe_callback_set(client_, &LabSubscriber::onSubscribe);
    mosquitto_message_callback_set(client_, &LabSubscriber::onMessage);
    if (!broker_.user.isEmpty())
        mosquitto_username_pw_set(client_, broker_.user.toUtf8().constData(),
                                  password.isEmpty() ? nullptr : password.constData());
    if (!broker_.caFile.isEmpty() &&
        mosquitto_tls_set(client_, broker_.caFile.toUtf8().constData(), nullptr, nullptr, nullptr,
                          nullptr) != MOSQ_ERR_SUCCESS) {
        mosquitto_destroy(client_);
        throw std::invalid_argument(
            QStringLiteral("The CA file '%1' cannot be used for MQTT over TLS.")
                .arg(broker_.caFile)
                .toStdString());
    }
}

QString LabSubscriber::topicFilterProblem(const QString& topicFilter) {
    const QByteArray filter = topicFilter.toUtf8();
    if (filter.isEmpty() || mosquitto_sub_topic_check(filter.constData()) != MOSQ_ERR_SUCCESS)
        return QStringLiteral("'%1' is no MQTT topic filter (levels separated by \"/\", \"+\" "
                              "for one whole level, \"#\" for the rest at the end).")
            .arg(topicFilter);
    return {};
}

LabSubscriber::~LabSubscriber() {
    mosquitto_destroy(client_);
}

void LabSubscriber::run(const std::atomic<bool>& stopping) {
    const QByteArray host = broker_.host.toUtf8();
    int retrySeconds = 1;
    while (!stopping) {
        int result = mosquitto_connect(client_, host.constData(), broker_.port, keepAliveSeconds);
        if (result == MOSQ_ERR_SUCCESS) {
            // After a message, looks again at once: the next may be there already.
            bool cameLast = false;
            do {
                const qint64 before = delivered_;
                result = mosquitto_loop(client_, cameLast ? 0 : loopMilliseconds, 1);
                cameLast = delivered_ != before;
                if (!cameLast)
                    quiet_();
            } while (!stopping && result == MOSQ_ERR_SUCCESS);
        }
        quiet_();
        if (stopping)
            break;
        connected_ = false;
        QString problem = QStringLiteral("broker unreachable: %1").arg(brokerName_);
        if (result == MOSQ_ERR_EAI)
            problem = QStringLiteral("The MQTT broker's host name '%1' cannot be resolved.")
                          .arg(broker_.host);
        else if (result == MOSQ_ERR_TLS)
            problem = QStringLiteral("The TLS handshake with the MQTT broker %1 failed; check "
                                     "--ca-file and the broker's certificate.")
                          .arg(brokerName_);
        if (problem != lastProblem_) {
            lastProblem_ = problem;
            sayProblem_(problem);
        }
        if (linkedOnce_)
            retrySeconds = 1;
        linkedOnce_ = false;
        waitBeforeRetry(retrySeconds, stopping);
        retrySeconds = std::min(retrySeconds * 2, longestRetrySeconds);
    }
    if (connected_) {
        mosquitto_disconnect(client_);
        mosquitto_loop(client_, loopMilliseconds, 1); // sends the disconnect
    }
}

void LabSubscriber::waitBeforeRetry(int seconds, const std::atomic<bool>& stopping) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(loopMilliseconds));
}

void LabSubscriber::onConnect(mosquitto* client, void* self, int reasonCode) {
    auto* subscriber = static_cast<LabSubscriber*>(self);
    if (reasonCode != 0) {
        const QString problem = QStringLiteral("The MQTT broker %1 refused the connection: %2.")
                                    .arg(subscriber->brokerName_,
                                         QString::fromUtf8(mosquitto_connack_string(reasonCode)));
        if (problem != subscriber->lastProblem_) {
            subscriber->lastProblem_ = problem;
            subscriber->sayProblem_(problem);
        }
        mosquitto_disconnect(client);
        return;
    }
    subscriber->connected_ = true;
    subscriber->linkedOnce_ = true;
    subscriber->lastProblem_.clear();
    // Subscribed again every time: a broker that lost the session (restarted without its
    // persistence) would otherwise send nothing.
    mosquitto_subscribe(client, nullptr, subscriber->topicFilter_.toUtf8().constData(), 1);
}

void LabSubscriber::onDisconnect(mosquitto*, void* self, int) {
    static_cast<LabSubscriber*>(self)->connected_ = false;
}

void LabSubscriber::onSubscribe(mosquitto*, void* self, int, int count, const int* grantedQos) {
    auto* subscriber = static_cast<LabSubscriber*>(self);
    if (count < 1 || grantedQos[0] == refusedQos) {
        subscriber->sayProblem_(
            QStringLiteral("The MQTT broker %1 refused the subscription to %2; check its ACL.")
                .arg(subscriber->brokerName_, subscriber->topicFilter_));
        return;
    }
    subscriber->sayStatus_(QStringLiteral("broker connected: %1, subscribed to %2")
                               .arg(subscriber->brokerName_, subscriber->topicFilter_));
}

void LabSubscriber::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* subscriber = static_cast<LabSubscriber*>(self);
    const QByteArray payload =
        message->payloadlen > 0
            ? QByteArray(static_cast<const char*>(message->payload), message->payloadlen)
            : QByteArray();
    ++subscriber->delivered_;
    subscriber->handler_(QString::fromUtf8(message->topic), payload);
}
