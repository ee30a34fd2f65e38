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

// The text export's lines: its head, then one line per row.
class AsciiLines {
public:
    explicit AsciiLines(AsciiVariant variant) : variant_(variant) {
        for (const char* name : ExportTexts::columnNames) {
            text_ += '"';
            text_ += name;
            text_ += "\"\t";
        }
        text_ += "\r\n";
    }

    void add(const RecordRow& row) {
        const char mark = variant_ == AsciiVariant::Viewer ? ' ' : '"';
        for (const std::string& value : texts_.of(row)) {
            text_ += mark;
            appendValue(text_, value, mark);
            text_ += mark;
            text_ += '\t';
        }
        text_ += "\r\n";
    }

    std::string& text() { return text_; }

private:
    AsciiVariant variant_;
    ExportTexts texts_;
    std::string text_;
};

// Lines are gathered in a buffer and written in large pieces.
class AsciiFile {
public:
    AsciiFile(const QString& target, AsciiVariant variant) : file_(target), lines_(variant) {
        // Unbuffered, as TextFile::writeAll needs; the lines are gathered here already.
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            cannotWrite(target, file_.errorString());
        lines_.text().reserve(flushSize + 4096);
    }

    void write(const RecordRow& row) {
        lines_.add(row);
        if (lines_.text().size() >= flushSize)
            flush();
    }

    void commit() {
        flush();
        if (!file_.commit())
            cannotWrite(file_.fileName(), file_.errorString());
    }

private:
    static constexpr std::size_t flushSize = std::size_t{256} * 1024;

    void flush() {
        std::string& buffer = lines_.text();
        if (!TextFile::writeAll(file_, buffer.data(), static_cast<qint64>(buffer.size())))
            cannotWrite(file_.fileName(), file_.errorString());
        buffer.clear();
    }

    // Written under a temporary name and renamed at the end: an export that fails leaves the
    // earlier file of that name, and a second export replaces the first instead of adding to it.
    QSaveFile file_;
    AsciiLines lines_;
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

struct AsciiTableText::Lines : AsciiLines {
    using AsciiLines::AsciiLines;
};

AsciiTableText::AsciiTableText(AsciiVariant variant) : lines_(std::make_unique<Lines>(variant)) {}

AsciiTableText::~AsciiTableText() = default;

void AsciiTableText::add(const RecordRow& row) {
    lines_->add(row);
}

std::string& AsciiTableText::text() {
    return lines_->text();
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
