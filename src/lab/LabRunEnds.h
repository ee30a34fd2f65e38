// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LabDatabase.h"
#include "publish/ReceivedMessages.h"

#include <optional>

// When a run's growth figures are made: once it has ended, which its instrument says with
// "stopped" or with a row of a run that started later, and again for every row of it that comes
// after that (late, from the instrument's outbox). A run without figures is still open.
class LabRunEnds {
public:
    // Asks for what the message may change: before it is stored, within its transaction.
    LabRunEnds(LabDatabase& database, const ReceivedMessages::Received& received);
    // Once the message added something, within the same transaction.
    void stored();

private:
    // Figures for the instrument's open runs (but except) that started before the time, or
    // at it where that counts too; a run of unknown start, or a time unknown, ends in any case.
    void endOpenRuns(const QString& except, const QDateTime& startedBefore, bool orAtIt);

    LabDatabase& database_;
    const ReceivedMessages::Received& received_;
    // For a row: the instrument's newest run before it came, and whether the row's run had its
    // figures already.
    std::optional<LabDatabase::AheadRows> before_;
};
