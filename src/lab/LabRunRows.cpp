// SPDX-License-Identifier: GPL-3.0-or-later
#include "LabRunRows.h"

#include "workstation/SampleValues.h"

#include <cmath>
#include <stdexcept>

LabRunRows LabRunRows::described(LabStore& store, const QString& run) {
    const auto known = store.database().query(
        QStringLiteral("SELECT Title, StartedAt, Prefix FROM Runs WHERE Run = ?"), {run});
    if (known.empty())
        throw std::runtime_error(
            QStringLiteral("The archive holds no run '%1'.").arg(run).toStdString());
    LabRunRows archived;
    archived.run = run;
    archived.prefix = known.front()[2].toString();
    archived.title = known.front()[0].toString();
    archived.start = QDateTime::fromString(known.front()[1].toString(), Qt::ISODateWithMs);
    return archived;
}

LabRunRows LabRunRows::of(LabStore& store, const QString& run) {
    LabRunRows archived = described(store, run);
    // The table keeps the start to the second.
    const QTime startTime = archived.start.time();
    std::vector<PublishMessages::Sample> samples = store.samples(run);
    archived.rows.reserve(samples.size());
    for (auto& sample : samples) {
        const qint64 elapsed = archived.elapsedMilliseconds(sample.minutes, sample.time);
        RecordRow row;
        row.allTime = SampleValues::allTime(elapsed);
        row.number = sample.number;
        row.minutes = sample.minutes;
        row.od = sample.od;
        row.startTime = archived.start.isValid()
                            ? QTime(startTime.hour(), startTime.minute(), startTime.second())
                            : QTime();
        row.startDate = archived.start.date();
        row.title = std::move(sample.title);
        row.timeS = SampleValues::timeSText(elapsed);
        row.calcOd = sample.calcOd;
        archived.rows.push_back(std::move(row));
    }
    // In the order they were made: a later note on the same row replaces an earlier one.
    for (const auto& note : store.notes(run))
        for (RecordRow& row : archived.rows)
            if (row.number == note.number) {
                row.note = RecordTable::storedNote(note.counter, note.text);
                row.noteS = note.counter;
            }
    return archived;
}

qint64 LabRunRows::elapsedMilliseconds(double minutes, const QDateTime& time) const {
    // Minutes is cut to three decimals, less than 0.06 s: rounding gives the whole seconds.
    if (std::isfinite(minutes))
        return std::llround(minutes * 60) * 1000;
    return start.isValid() && time.isValid() ? start.msecsTo(time) : 0;
}
