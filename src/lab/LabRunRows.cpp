// SPDX-License-Identifier: GPL-3.0-or-later
#include "LabRunRows.h"

#include "workstation/SampleValues.h"

#include <cmath>
#include <map>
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
    archived.forEachRow(store, [&archived](const RecordRow& row) { archived.rows.push_back(row); });
    return archived;
}

void LabRunRows::forEachRow(LabStore& store,
                            const std::function<void(const RecordRow&)>& take) const {
    // Each note on its row; in the order they were made, so that a later note on the same row
    // replaces an earlier one.
    std::map<double, ReceivedMessages::Note> notes;
    for (auto& note : store.notes(run))
        if (std::isfinite(note.number))
            notes.insert_or_assign(note.number, std::move(note));
    // The table keeps the start to the second.
    const QTime startTime = start.time();
    const QTime startSecond =
        start.isValid() ? QTime(startTime.hour(), startTime.minute(), startTime.second()) : QTime();
    RecordRow row;
    store.forEachSample(run, [&](const PublishMessages::Sample& sample) {
        const qint64 elapsed = elapsedMilliseconds(sample.minutes, sample.time);
        row.allTime = SampleValues::allTime(elapsed);
        row.number = sample.number;
        row.minutes = sample.minutes;
        row.od = sample.od;
        row.startTime = startSecond;
        row.startDate = start.date();
        row.title = sample.title;
        row.timeS = SampleValues::timeSText(elapsed);
        row.calcOd = sample.calcOd;
        const auto note = notes.find(row.number);
        row.note = note == notes.end()
                       ? QString()
                       : RecordTable::storedNote(note->second.counter, note->second.text);
        row.noteS = note == notes.end() ? RecordRow().noteS : note->second.counter;
        take(row);
    });
}

qint64 LabRunRows::elapsedMilliseconds(double minutes, const QDateTime& time) const {
    // Minutes is cut to three decimals, less than 0.06 s: rounding gives the whole seconds.
    if (std::isfinite(minutes))
        return std::llround(minutes * 60) * 1000;
    return start.isValid() && time.isValid() ? start.msecsTo(time) : 0;
}
