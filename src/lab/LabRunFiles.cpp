// SPDX-License-Identifier: GPL-3.0-or-later
#include "LabRunFiles.h"

#include "LabRunProtocol.h"
#include "LabRunRows.h"
#include "TarArchive.h"
#include "workstation/ExportFormats.h"
#include "workstation/MeasurementFiles.h"
#include "workstation/TextFile.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <stdexcept>

namespace LabRunFiles {

namespace {

// What a tar archive's name field leaves for the name before its extension.
constexpr int longestBaseBytes = 96;

const ExportFormat& exportOf(Kind kind) {
    return exportFormat(kind == Kind::Tsv ? ExportFormatId::Text : ExportFormatId::Workbook);
}

// The workstation's proposal for the run, without its ".nph": a title from the broker may hold
// anything, so it becomes one plain file name, cut where it would not fit.
QString baseName(const LabRunRows& run) {
    const auto proposal = [&run](const QString& title) {
        QString name = run.start.isValid() ? MeasurementFiles::defaultSaveAsName(title, run.start)
                                           : title + QStringLiteral(".nph");
        name.chop(4);
        return name;
    };
    QString title = run.title;
    for (QChar& c : title)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('/'))
            c = QLatin1Char('_');
    while (!title.isEmpty() && proposal(title).toUtf8().size() > longestBaseBytes)
        title = limitedText(title, static_cast<int>(title.size()) - 1);
    const QString name = proposal(title);
    return name.isEmpty() ? QStringLiteral("run") : name;
}

// Written as the workstation saves a measurement, from a working table of its own.
QByteArray measurementSet(LabStore& store, const LabRunRows& run) {
    const QTemporaryDir work;
    if (!work.isValid())
        throw std::runtime_error(
            QStringLiteral("No temporary directory for the measurement set: %1")
                .arg(work.errorString())
                .toStdString());
    const auto table = RecordTable::openWorking(work.path());
    table->appendAll(run.rows);
    const QString protocolFile = work.filePath(QStringLiteral("Temp.log"));
    LabRunProtocol::protocol(store, run).saveRtf(protocolFile);
    const FileSet set = FileSet::fromChosenName(
        work.filePath(QStringLiteral("set/") + baseName(run) + QStringLiteral(".nph")));
    const QStringList failures = MeasurementFiles::writeSet(set, *table, protocolFile,
                                                            LabRunProtocol::statement(store, run));
    if (!failures.isEmpty())
        throw std::runtime_error(failures.join(QLatin1Char('\n')).toStdString());
    std::vector<TarArchive::Member> members;
    for (const QString& member : {set.nph, set.log, set.txt})
        members.push_back({QFileInfo(member).fileName(), TextFile::read(member)});
    return TarArchive::of(members, QDateTime::currentSecsSinceEpoch());
}

} // namespace

void write(LabStore& store, const QString& run, Kind kind, const QString& target) {
    const LabRunRows archived = LabRunRows::of(store, run);
    if (kind == Kind::Measurement)
        TextFile::replace(target, measurementSet(store, archived));
    else
        exportOf(kind).writeRows(archived.rows, target, ExportChoices{});
}

void writeTsv(LabStore& store, const QString& run,
              const std::function<void(const std::string& piece)>& send) {
    AsciiTableText text(ExportChoices{}.textCells, send);
    LabRunRows::described(store, run).forEachRow(store, [&text](const RecordRow& row) {
        text.add(row);
    });
    text.finish();
}

QString fileName(LabStore& store, const QString& run, Kind kind) {
    return baseName(LabRunRows::described(store, run)) + QLatin1Char('.') +
           QLatin1String(kind == Kind::Measurement ? "tar" : exportOf(kind).extension);
}

const char* mimeType(Kind kind) {
    return kind == Kind::Measurement ? "application/x-tar" : exportOf(kind).mimeType;
}

} // namespace LabRunFiles
