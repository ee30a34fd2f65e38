// SPDX-License-Identifier: GPL-3.0-or-later
#include "PostgresLabDatabase.h"

#include <QUrl>
#include <QUrlQuery>
#include <cmath>
#include <libpq-fe.h>
#include <memory>

namespace {

// The type ids of the built-in types the archive reads back (pg_type.oid).
constexpr Oid bytesOid = 17;
constexpr Oid bigintOid = 20;
constexpr Oid smallintOid = 21;
constexpr Oid integerOid = 23;
constexpr Oid realOid = 700;
constexpr Oid doubleOid = 701;

// "?" becomes "$1", "$2", ...; the archive's SQL has no "?" inside its literals.
QByteArray numbered(const QString& sql) {
    QByteArray text;
    int next = 0;
    for (const QChar c : sql) {
        if (c == QLatin1Char('?'))
            text += '$' + QByteArray::number(++next);
        else
            text += QString(c).toUtf8();
    }
    return text;
}

QString errorOf(const PGconn* connection) {
    return QString::fromUtf8(PQerrorMessage(connection)).trimmed();
}

// Row r of the result in the types the archive reads back, in the place of the one read before.
void readRow(const PGresult* result, int r, LabDatabase::Row& row) {
    const int columns = PQnfields(result);
    row.resize(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        QVariant& value = row[static_cast<size_t>(c)];
        if (PQgetisnull(result, r, c)) {
            value = QVariant();
            continue;
        }
        const char* text = PQgetvalue(result, r, c);
        switch (PQftype(result, c)) {
        case bigintOid:
        case smallintOid:
        case integerOid:
            value = QByteArray(text).toLongLong();
            break;
        case realOid:
        case doubleOid:
            value = QByteArray(text).toDouble();
            break;
        case bytesOid: {
            size_t length = 0;
            unsigned char* bytes =
                PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
            value =
                QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(length));
            PQfreemem(bytes);
            break;
        }
        default:
            value = QString::fromUtf8(text, PQgetlength(result, r, c));
        }
    }
}

// All rows of a result.
std::vector<LabDatabase::Row> rowsOf(const PGresult* result) {
    const int rows = PQntuples(result);
    std::vector<LabDatabase::Row> read(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r)
        readRow(result, r, read[static_cast<size_t>(r)]);
    return read;
}

} // namespace

struct PostgresLabDatabase::Result {
    std::unique_ptr<PGresult, decltype(&PQclear)> result{nullptr, &PQclear};
};

QString PostgresLabDatabase::addressProblem(const QString& address) {
    const QUrl url(address);
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("postgresql") && url.scheme() != QLatin1String("postgres")))
        return QStringLiteral("--db takes a PostgreSQL address (postgresql://USER@HOST/DATABASE), "
                              "not '%1'.")
            .arg(address);
    if (!url.password().isEmpty() || QUrlQuery(url).hasQueryItem(QStringLiteral("password")))
        return QStringLiteral("The database address carries a password, which would then be "
                              "visible to every user of the computer: give it in a file "
                              "(--db-password-file) or in the environment (PGPASSWORD) instead.");
    return {};
}

PostgresLabDatabase::PostgresLabDatabase(QString address, QString password)
    : address_(std::move(address)), password_(std::move(password)) {
    const QString problem = addressProblem(address_);
    if (!problem.isEmpty())
        throw std::invalid_argument(problem.toStdString());
    connect();
}

PostgresLabDatabase::~PostgresLabDatabase() {
    PQfinish(connection_);
}

void PostgresLabDatabase::connect() {
    PQfinish(connection_);
    statements_.clear();
    sent_.clear();
    const QByteArray address = address_.toUtf8();
    const QByteArray password = password_.toUtf8();
    // The address is expanded as a connection string; a password given apart overrides
    // libpq's own sources only when there is one. A server that does not answer at all is
    // given up after a while (unless the address says otherwise), so that no reader of the
    // archive waits for it for minutes.
    const char* keywords[] = {"connect_timeout", "dbname",
                              password.isEmpty() ? nullptr : "password", nullptr};
    const char* values[] = {"10", address.constData(), password.constData(), nullptr};
    connection_ = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(connection_) == CONNECTION_OK) {
        // Warnings of the schema ("already exists, skipping") are no news to the lab.
        PQclear(PQexec(connection_, "SET client_min_messages TO WARNING"));
        return;
    }
    const QString message = QStringLiteral("The PostgreSQL archive %1 cannot be reached: %2")
                                .arg(address_, errorOf(connection_));
    // A refused login stays refused; a server that is down may come back.
    const bool refused =
        PQconnectionNeedsPassword(connection_) != 0 || PQconnectionUsedPassword(connection_) != 0;
    // Not kept: a constructor that throws leaves no destructor to finish it.
    PQfinish(connection_);
    connection_ = nullptr;
    if (refused)
        throw std::runtime_error(message.toStdString());
    throw Unreachable(message.toStdString());
}

void PostgresLabDatabase::reconnect() {
    if (PQstatus(connection_) != CONNECTION_OK)
        connect();
}

// The values as libpq takes them: texts, and bytes as they are.
struct PostgresLabDatabase::Parameters {
    explicit Parameters(const Values& values)
        : texts(values.size()), pointers(values.size(), nullptr), lengths(values.size(), 0),
          formats(values.size(), 0) {
        for (size_t i = 0; i < values.size(); ++i) {
            const QVariant& value = values[i];
            if (value.isNull())
                continue;
            switch (value.typeId()) {
            case QMetaType::Double:
                texts[i] = QByteArray::number(value.toDouble(), 'g', 17);
                break;
            case QMetaType::QByteArray:
                texts[i] = value.toByteArray();
                formats[i] = 1;
                break;
            case QMetaType::QString:
                texts[i] = value.toString().toUtf8();
                break;
            default:
                texts[i] = QByteArray::number(value.toLongLong());
            }
            pointers[i] = texts[i].constData();
            lengths[i] = static_cast<int>(texts[i].size());
        }
    }
    int count() const { return static_cast<int>(texts.size()); }

    std::vector<QByteArray> texts;
    std::vector<const char*> pointers;
    std::vector<int> lengths;
    std::vector<int> formats;
};

void PostgresLabDatabase::fail(const QString& sql, const PGresult* result) {
    const QString state = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_SQLSTATE));
    const QString reason = result != nullptr
                               ? QString::fromUtf8(PQresultErrorMessage(result)).trimmed()
                               : errorOf(connection_);
    const QString message =
        QStringLiteral("The PostgreSQL archive %1 refused \"%2\": %3")
            .arg(address_, sql.left(60), reason.isEmpty() ? errorOf(connection_) : reason);
    // Class 08: the connection; 57P: the server shutting down or starting; 53: out of room.
    if (PQstatus(connection_) != CONNECTION_OK || state.startsWith(QLatin1String("08")) ||
        state.startsWith(QLatin1String("57P")) || state.startsWith(QLatin1String("53")))
        throw Unreachable(message.toStdString());
    throw std::runtime_error(message.toStdString());
}

QByteArray PostgresLabDatabase::prepared(const QString& sql) {
    if (PQstatus(connection_) != CONNECTION_OK)
        throw Unreachable(QStringLiteral("The connection to the PostgreSQL archive %1 is broken.")
                              .arg(address_)
                              .toStdString());
    auto name = statements_.find(sql);
    if (name != statements_.end())
        return name->second;
    // Prepared once for each statement, waited for: what was sent ahead is answered first.
    if (!sent_.empty())
        endPipeline(false);
    const QByteArray statementName = "s" + QByteArray::number(statements_.size() + 1);
    Result done;
    done.result.reset(
        PQprepare(connection_, statementName.constData(), numbered(sql).constData(), 0, nullptr));
    if (PQresultStatus(done.result.get()) != PGRES_COMMAND_OK)
        fail(sql, done.result.get());
    return statements_.emplace(sql, statementName).first->second;
}

void PostgresLabDatabase::sendPrepared(const QString& sql, const Values& values, AheadSlot slot) {
    const QByteArray name = prepared(sql);
    if (sent_.empty() && PQenterPipelineMode(connection_) != 1)
        fail(sql, nullptr);
    const Parameters parameters(values);
    sent_.push_back({sql, std::move(slot)});
    if (PQsendQueryPrepared(connection_, name.constData(), parameters.count(),
                            parameters.pointers.data(), parameters.lengths.data(),
                            parameters.formats.data(), 0) != 1)
        endPipeline(false); // throws what went wrong
}

void PostgresLabDatabase::sendAhead(const QString& sql, const Values& values) {
    sendPrepared(sql, values);
}

void PostgresLabDatabase::sendQueryAhead(const QString& sql, const Values& values,
                                         const AheadSlot& slot) {
    sendPrepared(sql, values, slot);
}

void PostgresLabDatabase::awaitAhead() {
    if (!sent_.empty())
        endPipeline(false);
}

PostgresLabDatabase::Result PostgresLabDatabase::endPipeline(bool lastWanted) {
    const std::vector<Sent> sent = std::move(sent_);
    sent_.clear();
    PQpipelineSync(connection_);
    Result wanted;
    Result failure; // the first
    QString failedSql;
    // Each statement's answer ends in a null; the sync point's ends them all. Two nulls in a
    // row: nothing more will come (a broken connection).
    size_t index = 0;
    bool lastWasNull = false;
    for (;;) {
        PGresult* result = PQgetResult(connection_);
        if (result == nullptr) {
            if (lastWasNull || PQstatus(connection_) != CONNECTION_OK)
                break;
            lastWasNull = true;
            ++index;
            continue;
        }
        lastWasNull = false;
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_PIPELINE_SYNC) {
            PQclear(result);
            break;
        }
        if (status == PGRES_FATAL_ERROR && !failure.result && index < sent.size()) {
            failure.result.reset(result);
            failedSql = sent[index].sql;
        } else if (lastWanted && index + 1 == sent.size() &&
                   (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)) {
            wanted.result.reset(result);
        } else if (status == PGRES_TUPLES_OK && index < sent.size() && sent[index].slot) {
            sent[index].slot->rows = rowsOf(result);
            sent[index].slot->ready = true;
            PQclear(result);
        } else {
            PQclear(result);
        }
    }
    PQexitPipelineMode(connection_);
    if (failure.result)
        fail(failedSql, failure.result.get());
    if (PQstatus(connection_) != CONNECTION_OK || (lastWanted && !wanted.result))
        fail(sent.empty() ? QString() : sent.back().sql, nullptr);
    return wanted;
}

PostgresLabDatabase::Result PostgresLabDatabase::run(const QString& sql, const Values& values) {
    if (!sent_.empty()) {
        if (!sql.startsWith(QLatin1String("ROLLBACK"))) {
            // Answered together with those sent ahead.
            sendPrepared(sql, values);
            return endPipeline(true);
        }
        // Undoing: a failure sent ahead would leave the undoing itself undone.
        try {
            endPipeline(false);
        } catch (const std::exception&) {
            // The failure is what is being undone.
        }
    }
    const QByteArray name = prepared(sql);
    const Parameters parameters(values);
    Result done;
    done.result.reset(PQexecPrepared(connection_, name.constData(), parameters.count(),
                                     parameters.pointers.data(), parameters.lengths.data(),
                                     parameters.formats.data(), 0));
    const ExecStatusType status = PQresultStatus(done.result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(sql, done.result.get());
    return done;
}

bool PostgresLabDatabase::hasColumn(const QString& table, const QString& column) {
    // The archive's names are not quoted: PostgreSQL keeps them in lower case.
    return !query(QStringLiteral("SELECT 1 FROM information_schema.columns WHERE table_schema = "
                                 "current_schema() AND table_name = lower(?) AND "
                                 "column_name = lower(?)"),
                  {table, column})
                .empty();
}

int PostgresLabDatabase::execute(const QString& sql, const Values& values) {
    const Result done = run(sql, values);
    return QByteArray(PQcmdTuples(done.result.get())).toInt();
}

std::vector<LabDatabase::Row> PostgresLabDatabase::query(const QString& sql, const Values& values) {
    const Result done = run(sql, values);
    return rowsOf(done.result.get());
}

void PostgresLabDatabase::forEachRow(const QString& sql, const Values& values,
                                     const std::function<void(const Row&)>& take) {
    const Result done = run(sql, values);
    Row row;
    for (int r = 0; r < PQntuples(done.result.get()); ++r) {
        readRow(done.result.get(), r, row);
        take(row);
    }
}
