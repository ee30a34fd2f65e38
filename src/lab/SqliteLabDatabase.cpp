// SPDX-License-Identifier: GPL-3.0-or-later
#include "SqliteLabDatabase.h"

#include <sqlite3.h>

namespace {
constexpr int busyMilliseconds = 5000;
} // namespace

SqliteLabDatabase::SqliteLabDatabase(const QString& path)
    : database_(path, SqliteDatabase::Mode::Create) {
    sqlite3_busy_timeout(database_.handle(), busyMilliseconds);
    database_.execute("PRAGMA journal_mode=WAL");
    database_.execute("PRAGMA synchronous=FULL");
}

SqliteLabDatabase::~SqliteLabDatabase() {
    for (const auto& entry : statements_)
        sqlite3_finalize(entry.second);
}

void SqliteLabDatabase::fail(const QString& sql) {
    const int code = sqlite3_errcode(database_.handle()) & 0xff;
    const QString message = QStringLiteral("The archive '%1' refused \"%2\": %3")
                                .arg(database_.path(), sql.left(60), database_.errorText());
    // A busy file, a full disk or a failing one may take the same work later.
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_FULL ||
        code == SQLITE_IOERR || code == SQLITE_CANTOPEN)
        throw Unreachable(message.toStdString());
    throw std::runtime_error(message.toStdString());
}

sqlite3_stmt* SqliteLabDatabase::prepared(const QString& sql, const Values& values) {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database_.handle(), sql.toUtf8().constData(), -1, &statement,
                               nullptr) != SQLITE_OK)
            fail(sql);
        found = statements_.emplace(sql, statement).first;
    }
    sqlite3_stmt* statement = found->second;
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    for (int i = 0; i < static_cast<int>(values.size()); ++i) {
        const QVariant& value = values[static_cast<size_t>(i)];
        int result = SQLITE_OK;
        switch (value.isNull() ? QMetaType::UnknownType : value.typeId()) {
        case QMetaType::UnknownType:
            result = sqlite3_bind_null(statement, i + 1);
            break;
        case QMetaType::Double:
            result = sqlite3_bind_double(statement, i + 1, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            result =
                sqlite3_bind_blob64(statement, i + 1, bytes.constData(),
                                    static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QString: {
            const QByteArray text = value.toString().toUtf8();
            result = sqlite3_bind_text64(statement, i + 1, text.constData(),
                                         static_cast<sqlite3_uint64>(text.size()), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
            break;
        }
        default:
            result = sqlite3_bind_int64(statement, i + 1, value.toLongLong());
        }
        if (result != SQLITE_OK)
            fail(sql);
    }
    return statement;
}

bool SqliteLabDatabase::hasColumn(const QString& table, const QString& column) {
    return !query(QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE lower(name) = lower(?)"),
                  {table, column})
                .empty();
}

int SqliteLabDatabase::execute(const QString& sql, const Values& values) {
    sqlite3_stmt* statement = prepared(sql, values);
    int result = sqlite3_step(statement);
    while (result == SQLITE_ROW)
        result = sqlite3_step(statement);
    if (result != SQLITE_DONE)
        fail(sql);
    sqlite3_reset(statement);
    return sqlite3_changes(database_.handle());
}

namespace {

// The statement's current row, in the place of the one read before.
void readRow(sqlite3_stmt* statement, int columns, LabDatabase::Row& row) {
    row.resize(static_cast<size_t>(columns));
    for (int column = 0; column < columns; ++column) {
        QVariant& value = row[static_cast<size_t>(column)];
        switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            value = static_cast<qint64>(sqlite3_column_int64(statement, column));
            break;
        case SQLITE_FLOAT:
            value = sqlite3_column_double(statement, column);
            break;
        case SQLITE_TEXT:
            value = QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                sqlite3_column_bytes(statement, column));
            break;
        case SQLITE_BLOB:
            value = QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                               sqlite3_column_bytes(statement, column));
            break;
        default:
            value = QVariant();
        }
    }
}

} // namespace

std::vector<LabDatabase::Row> SqliteLabDatabase::query(const QString& sql, const Values& values) {
    std::vector<Row> rows;
    forEachRow(sql, values, [&rows](const Row& row) { rows.push_back(row); });
    return rows;
}

void SqliteLabDatabase::forEachRow(const QString& sql, const Values& values,
                                   const std::function<void(const Row&)>& take) {
    sqlite3_stmt* statement = prepared(sql, values);
    const int columns = sqlite3_column_count(statement);
    Row row;
    int result = SQLITE_ROW;
    try {
        while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
            readRow(statement, columns, row);
            take(row);
        }
    } catch (...) {
        sqlite3_reset(statement);
        throw;
    }
    if (result != SQLITE_DONE)
        fail(sql);
    sqlite3_reset(statement);
}
