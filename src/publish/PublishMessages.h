// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

struct RecordRow;

// The JSON messages of the topics, compact UTF-8. Times are ISO 8601 with their offset from
// UTC. Every message of a measurement carries its "run": the start and the host, the same
// for all of the run's rows, so a receiver can drop a repeated message by ("run", "number").
namespace PublishMessages {

QString isoTime(const QDateTime& time);
// A time as isoTime writes it, read back at a fraction of the cost of Qt's parser, which any
// other ISO 8601 text is left to; invalid for a text that is no time.
QDateTime timeOfIso(const QString& text);
QString runId(const QDateTime& start, const QString& hostName);

struct Sample {
    QString run;
    int number = 0;
    double minutes = 0;
    double od = 0;
    double calcOd = 0;
    QDateTime time;
    QString title;
};
QByteArray sample(const Sample& row);
// A stored row's sample, at the time given: the one way a sample message is built from its
// row, live or rebuilt after a kill, so that both say what the table keeps.
Sample storedSample(const QString& run, const RecordRow& row, const QDateTime& time);

// A sample the table did not store: a device error, or a row that could not be written.
QByteArray error(const Sample& row, const QString& reason);

struct State {
    State() = default;
    // The page last, and optional: most instruments serve none.
    State(QString stateName, QString runTitle, QDateTime runStart, QString deviceName,
          QString formulaName, QString pageUrl = {})
        : state(std::move(stateName)), title(std::move(runTitle)), start(std::move(runStart)),
          device(std::move(deviceName)), formula(std::move(formulaName)), page(std::move(pageUrl)) {
    }

    QString state; // "running", "paused", "stopped"
    QString title;
    QDateTime start;
    QString device;
    QString formula; // the OD formula's name, empty when none is used
    QString page;    // the status page's URL while one is served; the field is left out else
};
QByteArray state(const State& current);

QByteArray note(const QString& run, int counter, const QString& text, double rowNumber,
                const QDateTime& time);

// "kind" is "od" or "timer"; "event" what happened ("fired", "acknowledged", "on", "off",
// "ringing", "stopped"). The OD alarm's own fields (od, threshold, direction) come with it.
struct Alarm {
    QString run;
    QString kind;
    QString event;
    QDateTime time;
    bool hasOd = false;
    double od = 0;
    QString threshold;
    QString direction;
};
QByteArray alarm(const Alarm& event);

} // namespace PublishMessages
