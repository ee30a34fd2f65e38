// SPDX-License-Identifier: GPL-3.0-or-later
#include "LabRunEnds.h"

#include "LabRunGrowth.h"

namespace {

// The row of a sample or of a sample error; none for the other messages.
const PublishMessages::Sample* rowOf(const ReceivedMessages::Message& message) {
    if (const auto* sample = std::get_if<PublishMessages::Sample>(&message))
        return sample;
    if (const auto* error = std::get_if<ReceivedMessages::SampleError>(&message))
        return &error->sample;
    return nullptr;
}

QDateTime timeOf(const QVariant& value) {
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

} // namespace

LabRunEnds::LabRunEnds(LabDatabase& database, const ReceivedMessages::Received& received)
    : database_(database), received_(received) {
    const PublishMessages::Sample* row = rowOf(received_.message);
    if (row == nullptr)
        return;
    // Wanted once the row is stored: asked for together with the storing.
    before_ = database_.queryAhead(
        QStringLiteral("SELECT (SELECT LastRun FROM Instruments WHERE Prefix = ?), "
                       "(SELECT count(*) FROM RunGrowth WHERE Run = ?)"),
        {received_.prefix, row->run});
}

void LabRunEnds::stored() {
    if (const auto* state = std::get_if<PublishMessages::State>(&received_.message)) {
        // The state carries the start of the run that stopped.
        if (state->state == QLatin1String("stopped"))
            endOpenRuns({}, state->start, true);
        return;
    }
    const PublishMessages::Sample* row = rowOf(received_.message);
    if (row == nullptr || !before_)
        return;
    const auto& found = before_->rows();
    if (found.empty())
        return;
    const QString lastRun = found.front()[0].toString();
    const bool figured = found.front()[1].toLongLong() > 0;
    if (!lastRun.isEmpty() && lastRun != row->run) {
        const auto started =
            database_.query(QStringLiteral("SELECT StartedAt FROM Runs WHERE Run = ?"), {row->run});
        endOpenRuns(row->run, started.empty() ? QDateTime() : timeOf(started.front()[0]), false);
    }
    // An error carries no OD: only a sample changes the figures of a run that has them.
    if (figured && std::holds_alternative<PublishMessages::Sample>(received_.message))
        LabRunGrowth::figure(database_, row->run);
}

void LabRunEnds::endOpenRuns(const QString& except, const QDateTime& startedBefore, bool orAtIt) {
    const auto open = database_.query(
        QStringLiteral("SELECT Run, StartedAt FROM Runs WHERE Prefix = ? AND Run <> ? AND NOT "
                       "EXISTS (SELECT 1 FROM RunGrowth WHERE RunGrowth.Run = Runs.Run)"),
        {received_.prefix, except});
    for (const auto& run : open) {
        const QDateTime start = timeOf(run[1]);
        // A late row of an earlier run must not end a run that started after it.
        const bool ended = !start.isValid() || !startedBefore.isValid() || start < startedBefore ||
                           (orAtIt && start == startedBefore);
        if (ended)
            LabRunGrowth::figure(database_, run[0].toString());
    }
}
