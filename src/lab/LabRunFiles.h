// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LabStore.h"

#include <functional>
#include <string>

// A run of the archive as the files the workstation writes of a measurement, for downloading:
// its table exported as the workstation exports one, and its measurement set, which the
// workstation's viewer opens. The rows are the run's samples as the broker carried them, each
// note on the row it went to (LabRunRows).
namespace LabRunFiles {

enum class Kind {
    Tsv,        // the text export
    Workbook,   // the spreadsheet export (.xlsx)
    Measurement // the set B.nph, B.log and B.txt as one tar archive: one file to download
};

// Replaces target whole with the run's file, or leaves it as it was. Throws
// std::runtime_error with a message for the user, also for a run the archive does not hold.
void write(LabStore& store, const QString& run, Kind kind, const QString& target);
// The text export as write() writes it, made as the rows are read and handed to send in
// pieces of some hundred kilobytes: a long run is never held whole.
void writeTsv(LabStore& store, const QString& run,
              const std::function<void(const std::string& piece)>& send);

// The name to offer a download under: what the workstation proposes for saving the
// measurement ("Title_8_12_2007_09.05.03"), made one file name, and the kind's extension.
// Throws std::runtime_error for a run the archive does not hold.
QString fileName(LabStore& store, const QString& run, Kind kind);
const char* mimeType(Kind kind);

} // namespace LabRunFiles
