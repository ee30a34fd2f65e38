// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LabDatabase.h"
#include "publish/ReceivedMessages.h"

#include <QDateTime>
#include <functional>
#include <optional>

// The lab's archive of every instrument's messages, the same tables on every kind of
// database. An instrument is known by its topic prefix, a run by the messages' "run", a sample
// by run and number: a message that comes again is stored once. Each message is stored in
// one transaction, or within the caller's, so a failure leaves nothing of it behind; the growth
// figures of the runs it ends are made in the same transaction (LabRunEnds).
class LabStore {
public:
    enum class Schema {
        Make,   // the tables and columns made where they are missing: the collector's store
        AsFound // read as they are: a reader beside the collector, which makes them
    };
    explicit LabStore(LabDatabase& database, Schema schema = Schema::Make);

    // Whether the message added anything: false for a repeat (and for a state that is the
    // instrument's state already).
    bool store(const ReceivedMessages::Received& received, const QDateTime& receivedAt);
    // A message that cannot be used, kept with its reason (and its bytes, up to a limit).
    void setAside(const QString& topic, const QByteArray& payload, const QString& reason,
                  const QDateTime& receivedAt);

    struct Instrument {
        QString prefix;
        QString state;
        QString title;
        QString device;
        double lastOd = 0; // NaN when none has come
        QString lastSeen;
        QString lastRun; // the run of the last sample, empty before one came
        QString page;    // the URL of its status page while it serves one
    };
    struct Run {
        QString run;
        QString prefix;
        QString title;
        QString start;
        int samples = 0;
    };
    struct SetAside {
        QString topic;
        QByteArray payload;
        qint64 size = 0;
        QString reason;
    };
    // Which runs: each field that is not empty narrows the list.
    struct RunFilter {
        QString instrument; // the prefix, exactly
        QString title;      // a part of it, in any case
        QString from;       // "yyyy-MM-dd": the first day of their start
        QString to;         // "yyyy-MM-dd": the last day
    };
    std::vector<Instrument> instruments();
    std::vector<Run> runs(const RunFilter& filter = {});
    std::optional<Run> findRun(const QString& run);
    bool hasRun(const QString& run);
    // A run's samples in the order of their numbers; missing values are NaN.
    std::vector<PublishMessages::Sample> samples(const QString& run);
    // The same handed to take one at a time, none kept; take must not use the store.
    void forEachSample(const QString& run,
                       const std::function<void(const PublishMessages::Sample&)>& take);
    // The last count of them, in the same order.
    std::vector<PublishMessages::Sample> lastSamples(const QString& run, int count);
    std::vector<ReceivedMessages::Note> notes(const QString& run);
    std::vector<PublishMessages::Alarm> alarms(const QString& prefix);
    // The states an instrument went through, oldest first.
    std::vector<PublishMessages::State> stateChanges(const QString& prefix);
    std::vector<SetAside> setAsideMessages();
    qint64 setAsideCount();

    // The bytes of a set-aside message that are kept; its size is kept whole.
    static constexpr qsizetype keptPayloadBytes = 4096;

    LabDatabase& database() { return database_; }

private:
    void makeTables();
    bool storeSample(const QString& prefix, const PublishMessages::Sample& row,
                     const QString& receivedAt);
    bool storeError(const QString& prefix, const ReceivedMessages::SampleError& error,
                    const QString& receivedAt);
    bool storeState(const QString& prefix, const PublishMessages::State& current,
                    const QString& receivedAt);
    bool storeNote(const QString& prefix, const ReceivedMessages::Note& note,
                   const QString& receivedAt);
    bool storeAlarm(const QString& prefix, const PublishMessages::Alarm& event,
                    const QString& receivedAt);
    void noteInstrument(const QString& prefix, const QString& receivedAt);
    void noteRun(const QString& prefix, const PublishMessages::Sample& row,
                 const QString& receivedAt);

    LabDatabase& database_;
};
