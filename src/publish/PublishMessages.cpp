// SPDX-License-Identifier: GPL-3.0-or-later
#include "PublishMessages.h"

#include "workstation/RecordTable.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace PublishMessages {

namespace {
QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// JSON has no NaN or infinity; such a value goes out as null rather than as a made-up number.
QJsonValue number(double value) {
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue();
}

QJsonObject sampleFields(const Sample& row) {
    return {{QStringLiteral("run"), row.run},
            {QStringLiteral("number"), row.number},
            {QStringLiteral("minutes"), number(row.minutes)},
            {QStringLiteral("time"), isoTime(row.time)},
            {QStringLiteral("title"), row.title}};
}

// The number in text's digits [from, from + count), or -1 where one is not a digit.
int digitsAt(const QString& text, int from, int count) {
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

QDateTime timeOfIso(const QString& text) {
    // "yyyy-MM-ddTHH:mm:ss.zzz+HH:MM"; an offset of zero is left to Qt, which makes it UTC.
    static const QString marks = QStringLiteral("--T::.");
    static constexpr int markAt[] = {4, 7, 10, 13, 16, 19};
    bool shaped = text.size() == 29 && (text[23] == u'+' || text[23] == u'-') && text[26] == u':';
    for (int i = 0; shaped && i < 6; ++i)
        shaped = text[markAt[i]] == marks[i];
    if (shaped) {
        const QDate date(digitsAt(text, 0, 4), digitsAt(text, 5, 2), digitsAt(text, 8, 2));
        const QTime time(digitsAt(text, 11, 2), digitsAt(text, 14, 2), digitsAt(text, 17, 2),
                         digitsAt(text, 20, 3));
        const int hours = digitsAt(text, 24, 2);
        const int minutes = digitsAt(text, 27, 2);
        const int offset = (text[23] == u'-' ? -1 : 1) * (hours * 3600 + minutes * 60);
        if (date.isValid() && time.isValid() && hours >= 0 && hours <= 14 && minutes >= 0 &&
            minutes < 60 && offset != 0)
            return QDateTime(date, time, Qt::OffsetFromUTC, offset);
    }
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

QString isoTime(const QDateTime& time) {
    // Qt::ISODate writes "Z" for UTC and nothing for local time: the offset is spelt out.
    const QDateTime withOffset = time.toOffsetFromUtc(time.offsetFromUtc());
    QString text = withOffset.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    const int offset = withOffset.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    text += QLatin1Char(offset < 0 ? '-' : '+') + QStringLiteral("%1:%2")
                                                      .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                                                      .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return text;
}

QString runId(const QDateTime& start, const QString& hostName) {
    return isoTime(start) + QLatin1Char('@') + hostName;
}

QByteArray sample(const Sample& row) {
    QJsonObject object = sampleFields(row);
    object.insert(QStringLiteral("od"), number(row.od));
    object.insert(QStringLiteral("calcOd"), number(row.calcOd));
    return compact(object);
}

Sample storedSample(const QString& run, const RecordRow& row, const QDateTime& time) {
    return {run, static_cast<int>(row.number), row.minutes, row.od, row.calcOd, time, row.title};
}

QByteArray error(const Sample& row, const QString& reason) {
    QJsonObject object = sampleFields(row);
    object.insert(QStringLiteral("error"), reason);
    return compact(object);
}

QByteArray state(const State& current) {
    QJsonObject object{{QStringLiteral("state"), current.state},
                       {QStringLiteral("title"), current.title},
                       {QStringLiteral("start"), current.start.isValid()
                                                     ? QJsonValue(isoTime(current.start))
                                                     : QJsonValue()},
                       {QStringLiteral("device"), current.device},
                       {QStringLiteral("formula"), current.formula}};
    if (!current.page.isEmpty())
        object.insert(QStringLiteral("page"), current.page);
    return compact(object);
}

QByteArray note(const QString& run, int counter, const QString& text, double rowNumber,
                const QDateTime& time) {
    return compact({{QStringLiteral("run"), run},
                    {QStringLiteral("note"), counter},
                    {QStringLiteral("text"), text},
                    {QStringLiteral("number"), number(rowNumber)},
                    {QStringLiteral("time"), isoTime(time)}});
}

QByteArray alarm(const Alarm& event) {
    QJsonObject object{{QStringLiteral("run"), event.run},
                       {QStringLiteral("kind"), event.kind},
                       {QStringLiteral("event"), event.event},
                       {QStringLiteral("time"), isoTime(event.time)}};
    if (event.hasOd) {
        object.insert(QStringLiteral("od"), number(event.od));
        object.insert(QStringLiteral("threshold"), event.threshold);
        object.insert(QStringLiteral("direction"), event.direction);
    }
    return compact(object);
}

} // namespace PublishMessages
