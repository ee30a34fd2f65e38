// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReceivedMessages.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace ReceivedMessages {

namespace {

// A field that is absent or of another type than the workstation writes.
class WrongField : public std::runtime_error {
public:
    explicit WrongField(const QString& problem) : std::runtime_error(problem.toStdString()) {}
};

[[noreturn]] void wrong(const char* field, const char* expected) {
    throw WrongField(QStringLiteral("field \"%1\" is not %2")
                         .arg(QLatin1String(field), QLatin1String(expected)));
}

QString text(const QJsonObject& object, const char* field) {
    const QJsonValue value = object.value(QLatin1String(field));
    if (!value.isString())
        wrong(field, "a text");
    return value.toString();
}

// null stands for a value that was not finite.
double number(const QJsonObject& object, const char* field) {
    const QJsonValue value = object.value(QLatin1String(field));
    if (value.isNull())
        return std::numeric_limits<double>::quiet_NaN();
    if (!value.isDouble())
        wrong(field, "a number");
    return value.toDouble();
}

int wholeNumber(const QJsonObject& object, const char* field) {
    const QJsonValue value = object.value(QLatin1String(field));
    const double number = value.toDouble(0.5);
    if (!value.isDouble() || number != std::floor(number) || number < 0 ||
        number > std::numeric_limits<int>::max())
        wrong(field, "a whole number");
    return static_cast<int>(number);
}

QDateTime time(const QJsonObject& object, const char* field) {
    QDateTime parsed = PublishMessages::timeOfIso(text(object, field));
    if (!parsed.isValid())
        wrong(field, "a time");
    return parsed;
}

// A run names the measurement the message belongs to; without one it cannot be filed.
QString run(const QJsonObject& object) {
    QString name = text(object, "run");
    if (name.isEmpty())
        wrong("run", "a run");
    return name;
}

PublishMessages::Sample sampleFields(const QJsonObject& object) {
    PublishMessages::Sample row;
    row.run = run(object);
    row.number = wholeNumber(object, "number");
    row.minutes = number(object, "minutes");
    row.time = time(object, "time");
    row.title = text(object, "title");
    return row;
}

Message sample(const QJsonObject& object) {
    PublishMessages::Sample row = sampleFields(object);
    row.od = number(object, "od");
    row.calcOd = number(object, "calcOd");
    return row;
}

Message error(const QJsonObject& object) {
    return SampleError{sampleFields(object), text(object, "error")};
}

Message state(const QJsonObject& object) {
    PublishMessages::State current;
    current.state = text(object, "state");
    current.title = text(object, "title");
    if (!object.value(QStringLiteral("start")).isNull())
        current.start = time(object, "start");
    current.device = text(object, "device");
    current.formula = text(object, "formula");
    // Only instruments that serve a status page name it. It becomes a link on the lab page:
    // nothing but a web address is taken.
    if (object.contains(QStringLiteral("page"))) {
        current.page = text(object, "page");
        const QUrl url(current.page, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty() ||
            (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
            wrong("page", "a web address");
    }
    return current;
}

Message note(const QJsonObject& object) {
    return Note{run(object), wholeNumber(object, "note"), text(object, "text"),
                number(object, "number"), time(object, "time")};
}

Message alarm(const QJsonObject& object) {
    PublishMessages::Alarm event;
    // An alarm may be switched on or off before any run began.
    event.run = text(object, "run");
    event.kind = text(object, "kind");
    event.event = text(object, "event");
    event.time = time(object, "time");
    event.hasOd = object.contains(QStringLiteral("od"));
    if (event.hasOd) {
        event.od = number(object, "od");
        event.threshold = text(object, "threshold");
        event.direction = text(object, "direction");
    }
    return event;
}

using Reader = Message (*)(const QJsonObject&);

Reader readerOf(const QString& kind) {
    const struct {
        const char* kind;
        Reader reader;
    } readers[] = {
        {"sample", sample}, {"error", error}, {"state", state}, {"note", note}, {"alarm", alarm}};
    for (const auto& entry : readers)
        if (kind == QLatin1String(entry.kind))
            return entry.reader;
    return nullptr;
}

} // namespace

Outcome read(const QString& topic, const QByteArray& payload) {
    if (payload.size() > maximumPayloadBytes)
        return {std::nullopt, QStringLiteral("larger than %1 bytes").arg(maximumPayloadBytes)};
    const qsizetype slash = topic.lastIndexOf(QLatin1Char('/'));
    const Reader reader = slash > 0 ? readerOf(topic.mid(slash + 1)) : nullptr;
    if (reader == nullptr)
        return {std::nullopt, QStringLiteral("unknown topic")};
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {std::nullopt, QStringLiteral("not JSON: %1").arg(parseError.errorString())};
    if (!document.isObject())
        return {std::nullopt, QStringLiteral("not a JSON object")};
    try {
        return {Received{topic.left(slash), reader(document.object())}, {}};
    } catch (const WrongField& e) {
        return {std::nullopt, QString::fromUtf8(e.what())};
    }
}

} // namespace ReceivedMessages
