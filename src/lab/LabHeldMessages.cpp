// SPDX-License-Identifier: GPL-3.0-or-later
#include "LabHeldMessages.h"

#include "workstation/TextFile.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>

namespace {
// One record after another, each a topic and a payload; an earlier collector wrote one.
constexpr QDataStream::Version fileVersion = QDataStream::Qt_6_0;

QByteArray recordOf(const LabIngest::Message& message) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(fileVersion);
    out << message.topic << message.payload;
    return bytes;
}
} // namespace

LabHeldMessages::LabHeldMessages(QString file, Say sayProblem)
    : fileName_(std::move(file)), sayProblem_(std::move(sayProblem)) {}

void LabHeldMessages::takeLeftOver() {
    if (fileName_.isEmpty() || !QFile::exists(fileName_))
        return;
    QByteArray bytes;
    try {
        bytes = TextFile::read(fileName_);
    } catch (const std::exception& e) {
        sayProblem_(QStringLiteral("The messages waiting in '%1' cannot be read: %2")
                        .arg(fileName_, QString::fromUtf8(e.what())));
        return;
    }
    QDataStream in(bytes);
    in.setVersion(fileVersion);
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<LabIngest::Message> found;
    while (!in.atEnd()) {
        LabIngest::Message message;
        in >> message.topic >> message.payload;
        if (in.status() != QDataStream::Ok)
            break;
        message.receivedAt = now;
        found.push_back(std::move(message));
    }
    if (in.status() != QDataStream::Ok) {
        // Cut short by a disk that filled, or no file of ours: its bytes are kept for a look.
        const QString aside = fileName_ + QStringLiteral(".unreadable");
        QFile::remove(aside);
        const bool copied = QFile::copy(fileName_, aside);
        sayProblem_(QStringLiteral("'%1' ends in bytes that are no whole message; %2 messages "
                                   "before them are stored, and the file as it was is kept %3.")
                        .arg(fileName_)
                        .arg(found.size())
                        .arg(copied ? QStringLiteral("as '%1'").arg(aside)
                                    : QStringLiteral("nowhere (it could not be copied)")));
        if (!copied)
            return;
    }
    messages_ = std::move(found);
    heldSince_.start();
    keepThroughPowerCut();
}

void LabHeldMessages::hold(const QString& topic, const QByteArray& payload) {
    if (messages_.empty())
        heldSince_.start();
    messages_.push_back({topic, payload, QDateTime::currentDateTime()});
    if (!fileName_.isEmpty() && kept_)
        append(messages_.back());
}

void LabHeldMessages::append(const LabIngest::Message& message) {
    if (!file_.isOpen()) {
        file_.setFileName(fileName_);
        QDir().mkpath(QFileInfo(fileName_).absolutePath());
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            cannotKeep(file_.errorString());
            return;
        }
    }
    const QByteArray record = recordOf(message);
    if (!TextFile::writeAll(file_, record.constData(), record.size()))
        cannotKeep(file_.errorString());
    else
        problemSaid_ = false;
}

void LabHeldMessages::cannotKeep(const QString& reason) {
    kept_ = false;
    file_.close();
    // The store's own disk may be the one that is full: the work goes on all the same.
    if (!problemSaid_)
        sayProblem_(QStringLiteral("The messages in hand cannot be kept in '%1' (%2): a "
                                   "collector killed before the store has them loses them.")
                        .arg(fileName_, reason));
    problemSaid_ = true;
}

void LabHeldMessages::stored(std::size_t count) {
    messages_.erase(messages_.begin(), messages_.begin() + static_cast<std::ptrdiff_t>(
                                                               std::min(count, messages_.size())));
    if (!messages_.empty()) {
        keepThroughPowerCut(); // without those stored
        return;
    }
    heldSince_.invalidate();
    kept_ = true;
    file_.close();
    if (!fileName_.isEmpty() && !QFile::remove(fileName_) && QFile::exists(fileName_))
        sayProblem_(QStringLiteral("'%1' cannot be removed; its messages, stored now, will be "
                                   "stored again as repeats at the next start.")
                        .arg(fileName_));
}

void LabHeldMessages::keepThroughPowerCut() {
    if (fileName_.isEmpty())
        return;
    file_.close();
    QByteArray all;
    for (const LabIngest::Message& message : messages_)
        all += recordOf(message);
    try {
        if (!QDir().mkpath(QFileInfo(fileName_).absolutePath()))
            throw std::runtime_error("its directory cannot be made");
        TextFile::replace(fileName_, all);
        kept_ = true;
    } catch (const std::exception& e) {
        cannotKeep(QString::fromUtf8(e.what()));
    }
}
