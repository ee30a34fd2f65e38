// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LabStore.h"
#include "workstation/RecordTable.h"

#include <QDateTime>
#include <functional>
#include <vector>

// A run of the archive as the workstation's table kept it: one row per sample, the values the
// broker carried, the columns the message leaves out made as the workstation makes them (from
// the elapsed time and the run's start), and each note on the row it went to.
struct LabRunRows {
    QString run;
    QString prefix;  // of the instrument
    QDateTime start; // in the instrument's own time; invalid where it cannot be known
    QString title;   // the newest the run was given
    std::vector<RecordRow> rows;

    // Throws std::runtime_error for a run the archive does not hold.
    static LabRunRows of(LabStore& store, const QString& run);
    // The same without its rows.
    static LabRunRows described(LabStore& store, const QString& run);
    // The rows of a described run handed to take one at a time, in order, none kept; take
    // must not use the store.
    void forEachRow(LabStore& store, const std::function<void(const RecordRow&)>& take) const;
    // The elapsed time of a sample as the workstation counted it: from its Minutes, which keep
    // whole seconds, or else from its time.
    qint64 elapsedMilliseconds(double minutes, const QDateTime& time) const;
};
