// SPDX-License-Identifier: GPL-3.0-or-later
#include "LabStore.h"

#include "LabRunEnds.h"
#include "LabRunGrowth.h"

#include <algorithm>
#include <cmath>
#include <limits>

using PublishMessages::isoTime;

namespace {

// SQL has no NaN on every kind: a value that is not finite is kept as null, as it was sent.
QVariant real(double value) {
    return std::isfinite(value) ? QVariant(value) : QVariant();
}

double realOf(const QVariant& value) {
    return value.isNull() ? std::numeric_limits<double>::quiet_NaN() : value.toDouble();
}

QVariant timeOrNull(const QDateTime& time) {
    return time.isValid() ? QVariant(isoTime(time)) : QVariant();
}

QVariant textOrNull(const QString& text) {
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QDateTime timeOf(const QVariant& value) {
    return PublishMessages::timeOfIso(value.toString());
}

// A sample as samples() and lastSamples() read it.
PublishMessages::Sample sampleOf(const QString& run, const LabDatabase::Row& row) {
    return {run,
            row[0].toInt(),
            realOf(row[1]),
            realOf(row[2]),
            realOf(row[3]),
            timeOf(row[4]),
            row[5].toString()};
}

// A run as runs() and findRun() read it.
const QString runColumns =
    QStringLiteral("SELECT Runs.Run, Prefix, Runs.Title, StartedAt, (SELECT count(*) FROM "
                   "Samples WHERE Samples.Run = Runs.Run) FROM Runs");

LabStore::Run runOf(const LabDatabase::Row& row) {
    return {row[0].toString(), row[1].toString(), row[2].toString(), row[3].toString(),
            row[4].toInt()};
}

// The run's start, from its name "<start>@<host>"; none for a name of another shape.
QVariant startOfRun(const QString& run) {
    const QDateTime start =
        QDateTime::fromString(run.section(QLatin1Char('@'), 0, 0), Qt::ISODateWithMs);
    return timeOrNull(start);
}

} // namespace

LabStore::LabStore(LabDatabase& database, Schema schema) : database_(database) {
    if (schema == Schema::Make)
        makeTables();
}

void LabStore::makeTables() {
    const QString key = database_.generatedKeyType();
    const QString tables[] = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS Instruments (Prefix TEXT PRIMARY KEY, "
                       "State TEXT NOT NULL, Title TEXT NOT NULL, StartedAt TEXT, "
                       "Device TEXT NOT NULL, Formula TEXT NOT NULL, LastOd DOUBLE PRECISION, "
                       "LastCalcOd DOUBLE PRECISION, LastRun TEXT, LastSeen TEXT NOT NULL, "
                       "Page TEXT)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Runs (Run TEXT PRIMARY KEY, "
                       "Prefix TEXT NOT NULL, Title TEXT NOT NULL, StartedAt TEXT, "
                       "FirstSeen TEXT NOT NULL, LastSeen TEXT NOT NULL)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS RunsOfInstrument ON Runs (Prefix)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Samples (Run TEXT NOT NULL, "
                       "Number INTEGER NOT NULL, Minutes DOUBLE PRECISION, Od DOUBLE PRECISION, "
                       "CalcOd DOUBLE PRECISION, TakenAt TEXT NOT NULL, Title TEXT NOT NULL, "
                       "PRIMARY KEY (Run, Number))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS SampleErrors (Run TEXT NOT NULL, "
                       "Number INTEGER NOT NULL, Minutes DOUBLE PRECISION, "
                       "TakenAt TEXT NOT NULL, Title TEXT NOT NULL, Error TEXT NOT NULL, "
                       "PRIMARY KEY (Run, Number))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Notes (Run TEXT NOT NULL, "
                       "Note INTEGER NOT NULL, NoteText TEXT NOT NULL, Number DOUBLE PRECISION, "
                       "AttachedAt TEXT NOT NULL, PRIMARY KEY (Run, Note))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Alarms (Id %1, Prefix TEXT NOT NULL, "
                       "Run TEXT NOT NULL, Kind TEXT NOT NULL, Event TEXT NOT NULL, "
                       "HappenedAt TEXT NOT NULL, Od DOUBLE PRECISION, Threshold TEXT, "
                       "Direction TEXT, UNIQUE (Prefix, Run, Kind, Event, HappenedAt))")
            .arg(key),
        QStringLiteral("CREATE TABLE IF NOT EXISTS StateChanges (Id %1, Prefix TEXT NOT NULL, "
                       "State TEXT NOT NULL, Title TEXT NOT NULL, StartedAt TEXT, "
                       "Device TEXT NOT NULL, Formula TEXT NOT NULL, ReceivedAt TEXT NOT NULL, "
                       "Page TEXT)")
            .arg(key),
        QStringLiteral("CREATE TABLE IF NOT EXISTS SetAside (Id %1, Topic TEXT NOT NULL, "
                       "Payload %2 NOT NULL, Size BIGINT NOT NULL, Reason TEXT NOT NULL, "
                       "ReceivedAt TEXT NOT NULL)")
            .arg(key, database_.bytesType()),
    };
    database_.inTransaction([&] {
        for (const QString& sql : tables)
            database_.execute(sql);
        // The columns added since the first archives were made.
        for (const char* table : {"Instruments", "StateChanges"})
            if (!database_.hasColumn(QLatin1String(table), QStringLiteral("Page")))
                database_.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN Page TEXT")
                                      .arg(QLatin1String(table)));
        LabRunGrowth::createTable(database_);
    });
}

bool LabStore::store(const ReceivedMessages::Received& received, const QDateTime& receivedAt) {
    const QString at = isoTime(receivedAt);
    bool added = false;
    database_.inTransaction([&] {
        // Every message says the instrument is there; a sample says it with its values, once
        // it is stored (one change of the instrument's row for the commonest message).
        if (!std::holds_alternative<PublishMessages::Sample>(received.message))
            noteInstrument(received.prefix, at);
        LabRunEnds ends(database_, received);
        added = std::visit(
            [&](const auto& message) {
                using Kind = std::decay_t<decltype(message)>;
                if constexpr (std::is_same_v<Kind, PublishMessages::Sample>)
                    return storeSample(received.prefix, message, at);
                else if constexpr (std::is_same_v<Kind, ReceivedMessages::SampleError>)
                    return storeError(received.prefix, message, at);
                else if constexpr (std::is_same_v<Kind, PublishMessages::State>)
                    return storeState(received.prefix, message, at);
                else if constexpr (std::is_same_v<Kind, ReceivedMessages::Note>)
                    return storeNote(received.prefix, message, at);
                else
                    return storeAlarm(received.prefix, message, at);
            },
            received.message);
        if (added)
            ends.stored();
    });
    return added;
}

void LabStore::noteInstrument(const QString& prefix, const QString& receivedAt) {
    database_.executeAhead(
        QStringLiteral("INSERT INTO Instruments (Prefix, State, Title, Device, Formula, LastSeen) "
                       "VALUES (?, '', '', '', '', ?) ON CONFLICT (Prefix) DO UPDATE SET "
                       "LastSeen = excluded.LastSeen"),
        {prefix, receivedAt});
}

void LabStore::noteRun(const QString& prefix, const PublishMessages::Sample& row,
                       const QString& receivedAt) {
    database_.executeAhead(
        QStringLiteral("INSERT INTO Runs (Run, Prefix, Title, StartedAt, FirstSeen, LastSeen) "
                       "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (Run) DO UPDATE SET "
                       "Title = excluded.Title, LastSeen = excluded.LastSeen"),
        {row.run, prefix, row.title, startOfRun(row.run), receivedAt, receivedAt});
}

bool LabStore::storeSample(const QString& prefix, const PublishMessages::Sample& row,
                           const QString& receivedAt) {
    const int added = database_.execute(
        QStringLiteral("INSERT INTO Samples (Run, Number, Minutes, Od, CalcOd, TakenAt, Title) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (Run, Number) DO NOTHING"),
        {row.run, qint64(row.number), real(row.minutes), real(row.od), real(row.calcOd),
         isoTime(row.time), row.title});
    if (added == 0) {
        noteInstrument(prefix, receivedAt);
        return false;
    }
    noteRun(prefix, row, receivedAt);
    database_.executeAhead(
        QStringLiteral("INSERT INTO Instruments (Prefix, State, Title, Device, Formula, LastSeen, "
                       "LastOd, LastCalcOd, LastRun) VALUES (?, '', '', '', '', ?, ?, ?, ?) ON "
                       "CONFLICT (Prefix) DO UPDATE SET LastSeen = excluded.LastSeen, LastOd = "
                       "excluded.LastOd, LastCalcOd = excluded.LastCalcOd, LastRun = "
                       "excluded.LastRun"),
        {prefix, receivedAt, real(row.od), real(row.calcOd), row.run});
    return true;
}

bool LabStore::storeError(const QString& prefix, const ReceivedMessages::SampleError& error,
                          const QString& receivedAt) {
    const PublishMessages::Sample& row = error.sample;
    const int added = database_.execute(
        QStringLiteral("INSERT INTO SampleErrors (Run, Number, Minutes, TakenAt, Title, Error) "
                       "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (Run, Number) DO NOTHING"),
        {row.run, qint64(row.number), real(row.minutes), isoTime(row.time), row.title,
         error.reason});
    if (added > 0)
        noteRun(prefix, row, receivedAt);
    return added > 0;
}

bool LabStore::storeState(const QString& prefix, const PublishMessages::State& current,
                          const QString& receivedAt) {
    const LabDatabase::Values fields{current.state,  current.title,   timeOrNull(current.start),
                                     current.device, current.formula, textOrNull(current.page)};
    // A retained state comes again with every subscription, and a workstation tells its state
    // again after a broken link: only a change is one.
    const auto stored = database_.query(
        QStringLiteral("SELECT State, Title, StartedAt, Device, Formula, Page FROM Instruments "
                       "WHERE Prefix = ?"),
        {prefix});
    if (!stored.empty() && stored.front() == fields)
        return false;
    database_.executeAhead(
        QStringLiteral("UPDATE Instruments SET State = ?, Title = ?, StartedAt = ?, "
                       "Device = ?, Formula = ?, Page = ? WHERE Prefix = ?"),
        {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], prefix});
    database_.executeAhead(
        QStringLiteral("INSERT INTO StateChanges (Prefix, State, Title, StartedAt, Device, "
                       "Formula, Page, ReceivedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {prefix, fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], receivedAt});
    return true;
}

bool LabStore::storeNote(const QString&, const ReceivedMessages::Note& note, const QString&) {
    return database_.execute(
               QStringLiteral("INSERT INTO Notes (Run, Note, NoteText, Number, AttachedAt) "
                              "VALUES (?, ?, ?, ?, ?) ON CONFLICT (Run, Note) DO NOTHING"),
               {note.run, qint64(note.counter), note.text, real(note.number), isoTime(note.time)}) >
           0;
}

bool LabStore::storeAlarm(const QString& prefix, const PublishMessages::Alarm& event,
                          const QString&) {
    return database_.execute(
               QStringLiteral("INSERT INTO Alarms (Prefix, Run, Kind, Event, HappenedAt, Od, "
                              "Threshold, Direction) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT "
                              "(Prefix, Run, Kind, Event, HappenedAt) DO NOTHING"),
               {prefix, event.run, event.kind, event.event, isoTime(event.time),
                event.hasOd ? real(event.od) : QVariant(),
                event.hasOd ? QVariant(event.threshold) : QVariant(),
                event.hasOd ? QVariant(event.direction) : QVariant()}) > 0;
}

void LabStore::setAside(const QString& topic, const QByteArray& payload, const QString& reason,
                        const QDateTime& receivedAt) {
    database_.inTransaction([&] {
        database_.executeAhead(QStringLiteral("INSERT INTO SetAside (Topic, Payload, Size, Reason, "
                                              "ReceivedAt) VALUES (?, ?, ?, ?, ?)"),
                               {topic, payload.left(keptPayloadBytes), qint64(payload.size()),
                                reason, isoTime(receivedAt)});
    });
}

std::vector<LabStore::Instrument> LabStore::instruments() {
    std::vector<Instrument> found;
    for (const auto& row : database_.query(
             QStringLiteral("SELECT Prefix, State, Title, Device, LastOd, LastSeen, LastRun, Page "
                            "FROM Instruments ORDER BY Prefix")))
        found.push_back({row[0].toString(), row[1].toString(), row[2].toString(), row[3].toString(),
                         realOf(row[4]), row[5].toString(), row[6].toString(), row[7].toString()});
    return found;
}

std::vector<LabStore::Run> LabStore::runs(const RunFilter& filter) {
    // "%" and "_" in the title searched for stand for themselves.
    QString title = filter.title.toLower();
    title.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('%'), QLatin1String("\\%"))
        .replace(QLatin1Char('_'), QLatin1String("\\_"));
    std::vector<Run> found;
    for (const auto& row : database_.query(
             runColumns +
                 QStringLiteral(
                     " WHERE (CAST(? AS TEXT) = '' OR Prefix = ?) AND "
                     "(CAST(? AS TEXT) = '' OR lower(Runs.Title) LIKE ? ESCAPE '\\') AND "
                     "(CAST(? AS TEXT) = '' OR substr(StartedAt, 1, 10) >= ?) AND "
                     "(CAST(? AS TEXT) = '' OR substr(StartedAt, 1, 10) <= ?) ORDER BY StartedAt, "
                     "Runs.Run"),
             {filter.instrument, filter.instrument, title,
              QLatin1Char('%') + title + QLatin1Char('%'), filter.from, filter.from, filter.to,
              filter.to}))
        found.push_back(runOf(row));
    return found;
}

std::optional<LabStore::Run> LabStore::findRun(const QString& run) {
    const auto rows = database_.query(runColumns + QStringLiteral(" WHERE Runs.Run = ?"), {run});
    if (rows.empty())
        return std::nullopt;
    return runOf(rows.front());
}

bool LabStore::hasRun(const QString& run) {
    return !database_.query(QStringLiteral("SELECT 1 FROM Runs WHERE Run = ?"), {run}).empty();
}

std::vector<PublishMessages::Sample> LabStore::samples(const QString& run) {
    std::vector<PublishMessages::Sample> found;
    forEachSample(run,
                  [&found](const PublishMessages::Sample& sample) { found.push_back(sample); });
    return found;
}

void LabStore::forEachSample(const QString& run,
                             const std::function<void(const PublishMessages::Sample&)>& take) {
    database_.forEachRow(
        QStringLiteral("SELECT Number, Minutes, Od, CalcOd, TakenAt, Title FROM Samples "
                       "WHERE Run = ? ORDER BY Number"),
        {run}, [&run, &take](const LabDatabase::Row& row) { take(sampleOf(run, row)); });
}

std::vector<PublishMessages::Sample> LabStore::lastSamples(const QString& run, int count) {
    std::vector<PublishMessages::Sample> found;
    for (const auto& row : database_.query(
             QStringLiteral("SELECT Number, Minutes, Od, CalcOd, TakenAt, Title FROM Samples "
                            "WHERE Run = ? ORDER BY Number DESC LIMIT ?"),
             {run, qint64(count)}))
        found.push_back(sampleOf(run, row));
    std::reverse(found.begin(), found.end());
    return found;
}

std::vector<ReceivedMessages::Note> LabStore::notes(const QString& run) {
    std::vector<ReceivedMessages::Note> found;
    for (const auto& row : database_.query(
             QStringLiteral("SELECT Note, NoteText, Number, AttachedAt FROM Notes WHERE Run = ? "
                            "ORDER BY Note"),
             {run}))
        found.push_back({run, row[0].toInt(), row[1].toString(), realOf(row[2]), timeOf(row[3])});
    return found;
}

std::vector<PublishMessages::Alarm> LabStore::alarms(const QString& prefix) {
    std::vector<PublishMessages::Alarm> found;
    for (const auto& row : database_.query(
             QStringLiteral("SELECT Run, Kind, Event, HappenedAt, Od, Threshold, Direction "
                            "FROM Alarms WHERE Prefix = ? ORDER BY Id"),
             {prefix}))
        found.push_back({row[0].toString(), row[1].toString(), row[2].toString(), timeOf(row[3]),
                         !row[5].isNull(), realOf(row[4]), row[5].toString(), row[6].toString()});
    return found;
}

std::vector<PublishMessages::State> LabStore::stateChanges(const QString& prefix) {
    std::vector<PublishMessages::State> found;
    for (const auto& row : database_.query(
             QStringLiteral("SELECT State, Title, StartedAt, Device, Formula, Page FROM "
                            "StateChanges WHERE Prefix = ? ORDER BY Id"),
             {prefix}))
        found.push_back({row[0].toString(), row[1].toString(), timeOf(row[2]), row[3].toString(),
                         row[4].toString(), row[5].toString()});
    return found;
}

std::vector<LabStore::SetAside> LabStore::setAsideMessages() {
    std::vector<SetAside> found;
    for (const auto& row : database_.query(
             QStringLiteral("SELECT Topic, Payload, Size, Reason FROM SetAside ORDER BY Id")))
        found.push_back(
            {row[0].toString(), row[1].toByteArray(), row[2].toLongLong(), row[3].toString()});
    return found;
}

qint64 LabStore::setAsideCount() {
    const auto rows = database_.query(QStringLiteral("SELECT count(*) FROM SetAside"));
    return rows.empty() ? 0 : rows.front()[0].toLongLong();
}
