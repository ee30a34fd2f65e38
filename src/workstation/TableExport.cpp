// SPDX-License-Identifier: GPL-3.0-or-later
#include "TableExport.h"

#include "ExportTexts.h"
#include "RecordRowReader.h"
#include "TextFile.h"

#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <stdexcept>

namespace {

// The size of the pieces the text export is written in.
constexpr std::size_t pieceSize = std::size_t{256} * 1024;

[[noreturn]] void cannotWrite(const QString& target, const QString& reason) {
    throw std::runtime_error(
        QStringLiteral("Can't write the file '%1': %2").arg(target, reason).toStdString());
}

// A value never ends its cell or its line early: tabs and line ends in it become blanks, and in
// the quoted variant a quote in it is doubled, as readers of quoted cells expect.
void appendValue(std::string& out, const std::string& value, char mark) {
    const auto changed = [mark](char c) {
        return c == '\t' || c == '\r' || c == '\n' || (c == '"' && mark == '"');
    };
    if (std::none_of(value.begin(), value.end(), changed)) {
        out += value;
        return;
    }
    for (const char c : value) {
        if (c == '\t' || c == '\r' || c == '\n')
            out += ' ';
        else if (c == '"' && mark == '"')
            out += "\"\"";
        else
            out += c;
    }
}

// Lines are written in large pieces.
class AsciiFile {
public:
    AsciiFile(const QString& target, AsciiVariant variant)
        : file_(target), text_(variant, [this](const std::string& piece) {
              if (!TextFile::writeAll(file_, piece.data(), static_cast<qint64>(piece.size())))
                  cannotWrite(file_.fileName(), file_.errorString());
          }) {
        // Unbuffered, as TextFile::writeAll needs; the lines are gathered in pieces already.
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            cannotWrite(target, file_.errorString());
    }

    void write(const RecordRow& row) { text_.add(row); }

    void commit() {
        text_.finish();
        if (!file_.commit())
            cannotWrite(file_.fileName(), file_.errorString());
    }

private:
    // Written under a temporary name and renamed at the end: an export that fails leaves the
    // earlier file of that name, and a second export replaces the first instead of adding to it.
    QSaveFile file_;
    AsciiTableText text_;
};

} // namespace

void refuseOverwritingSource(const QString& source, const QString& target) {
    const QString existing = QFileInfo(target).canonicalFilePath();
    if (!existing.isEmpty() && existing == QFileInfo(source).canonicalFilePath())
        throw std::runtime_error(
            QStringLiteral("The export can't be written over the measurement file '%1' it "
                           "reads. Please choose another file name.")
                .arg(source)
                .toStdString());
}

void exportTableAscii(const std::vector<RecordRow>& rows, const QString& target,
                      AsciiVariant variant) {
    AsciiFile file(target, variant);
    for (const RecordRow& row : rows)
        file.write(row);
    file.commit();
}

AsciiTableText::AsciiTableText(AsciiVariant variant, Write write)
    : variant_(variant), write_(std::move(write)) {
    piece_.reserve(pieceSize + 4096);
    for (const char* name : ExportTexts::columnNames) {
        piece_ += '"';
        piece_ += name;
        piece_ += "\"\t";
    }
    piece_ += "\r\n";
}

void AsciiTableText::add(const RecordRow& row) {
    const char mark = variant_ == AsciiVariant::Viewer ? ' ' : '"';
    for (const std::string& value : texts_.of(row)) {
        piece_ += mark;
        appendValue(piece_, value, mark);
        piece_ += mark;
        piece_ += '\t';
    }
    piece_ += "\r\n";
    if (piece_.size() >= pieceSize)
        handOver();
}

void AsciiTableText::finish() {
    handOver();
}

void AsciiTableText::handOver() {
    if (piece_.empty())
        return;
    write_(piece_);
    piece_.clear();
}

void exportTableAscii(const QString& sourcePath, const QString& target, AsciiVariant variant) {
    refuseOverwritingSource(sourcePath, target);
    // The source is checked before anything is written.
    RecordRowReader reader(sourcePath);
    AsciiFile file(target, variant);
    RecordRow row;
    while (reader.next(row))
        file.write(row);
    file.commit();
}
