// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpCompression.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <limits>
#include <stdexcept>
#include <zlib.h>

namespace HttpCompression {

bool acceptsGzip(const std::string& acceptEncoding) {
    const QByteArray value = QByteArray::fromStdString(acceptEncoding).toLower();
    for (const QByteArray& item : value.split(',')) {
        const QList<QByteArray> parts = item.split(';');
        const QByteArray coding = parts.front().trimmed();
        if (coding != "gzip" && coding != "x-gzip")
            continue;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArrayView parameter = QByteArrayView(parts[i]).trimmed();
            if (parameter.startsWith("q=")) {
                bool number = false;
                const double weight = parameter.sliced(2).toDouble(&number);
                return number && weight > 0;
            }
        }
        return true;
    }
    return false;
}

bool compressible(const std::string& contentType) {
    const QByteArrayView type =
        QByteArrayView(contentType)
            .first(static_cast<qsizetype>(std::min(contentType.find(';'), contentType.size())))
            .trimmed();
    if (type.startsWith("text/"))
        return type != "text/event-stream";
    return type == "application/json" || type == "application/javascript" ||
           type == "image/svg+xml";
}

struct GzipStream::State {
    z_stream stream{};

    // Deflates what is in hand with the flush given, growing out as zlib asks for room.
    int deflateInto(std::string& out, int flush) {
        int result = Z_OK;
        do {
            const std::size_t used = out.size();
            const std::size_t room =
                std::max<std::size_t>(deflateBound(&stream, stream.avail_in), 4096);
            out.resize(used + room);
            stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
            stream.avail_out = static_cast<uInt>(room);
            result = deflate(&stream, flush);
            out.resize(used + room - stream.avail_out);
            // No progress with room left in out is zlib's failure too, not a reason to wait.
            if (result == Z_STREAM_ERROR ||
                (result == Z_BUF_ERROR && stream.avail_out != 0 && flush == Z_FINISH))
                throw std::runtime_error("zlib could not compress the answer");
        } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
        return result;
    }
};

GzipStream::GzipStream() : state_(std::make_unique<State>()) {
    // 15 bits of window, and 16 for gzip's header and trailer.
    if (deflateInit2(&state_->stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("zlib could not start compressing");
}

GzipStream::~GzipStream() {
    deflateEnd(&state_->stream);
}

void GzipStream::add(const char* bytes, std::size_t size, std::string& out) {
    constexpr std::size_t largestStep = std::numeric_limits<uInt>::max();
    while (size > 0) {
        const std::size_t step = std::min(size, largestStep);
        state_->stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
        state_->stream.avail_in = static_cast<uInt>(step);
        state_->deflateInto(out, Z_NO_FLUSH);
        bytes += step;
        size -= step;
    }
}

void GzipStream::finish(std::string& out) {
    state_->stream.avail_in = 0;
    state_->deflateInto(out, Z_FINISH);
}

std::string gzipped(const std::string& bytes) {
    std::string out;
    GzipStream gzip;
    gzip.add(bytes.data(), bytes.size(), out);
    gzip.finish(out);
    return out;
}

} // namespace HttpCompression
