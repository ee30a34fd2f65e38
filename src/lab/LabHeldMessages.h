// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LabIngest.h"

#include <QElapsedTimer>
#include <QFile>
#include <functional>
#include <vector>

// The messages the collector holds and has not stored yet. The MQTT library tells the broker a
// message has arrived as it hands it over, and from then on the broker keeps it no more; so
// each is also written to a file of its own as it comes, and the file goes once the archive
// has them all. A collector stopped or killed meanwhile finds them there at its next start.
// Written without a flush to disk, which would cost as much as storing them: a killed
// collector loses nothing, a power cut at most the messages of the moment; while the store
// is away the file is flushed to disk as well.
class LabHeldMessages {
public:
    using Say = std::function<void(const QString&)>;

    // file: empty to hold them in memory alone.
    LabHeldMessages(QString file, Say sayProblem);

    // Those an earlier collector left in the file, held again, oldest first. A file that is
    // no such file is renamed aside and said.
    void takeLeftOver();
    void hold(const QString& topic, const QByteArray& payload);
    // The first count of them are in the archive.
    void stored(std::size_t count);

    const std::vector<LabIngest::Message>& messages() const { return messages_; }
    bool empty() const { return messages_.empty(); }
    qint64 heldMilliseconds() const { return heldSince_.isValid() ? heldSince_.elapsed() : 0; }
    // Whether all of them are in the file: what a collector that stops now can say.
    bool kept() const { return kept_ && !fileName_.isEmpty(); }
    const QString& fileName() const { return fileName_; }

    // The file made anew from the messages held, and flushed to disk: the store may be away
    // longer than the power stays on.
    void keepThroughPowerCut();

private:
    void append(const LabIngest::Message& message);
    void cannotKeep(const QString& reason);

    QString fileName_;
    Say sayProblem_;
    QFile file_;
    std::vector<LabIngest::Message> messages_;
    QElapsedTimer heldSince_;
    bool kept_ = true;
    bool problemSaid_ = false;
};
