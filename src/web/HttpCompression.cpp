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

std::string gzipped(const std::string& bytes) {
    if (bytes.size() > std::numeric_limits<uInt>::max())
        throw std::runtime_error("the answer is too large to compress");
    z_stream stream{};
    // 15 bits of window, and 16 for gzip's header and trailer.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib could not start compressing");
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("zlib could not compress the answer");
    return out;
}

} // namespace HttpCompression
