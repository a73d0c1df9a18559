// JSON form of the parameter tree: objects map onto the keyed part, arrays onto the array part.
#include "base/aarray.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// A table with no keys and at least one element is written as an array, any other as an object.
bool writtenAsArray(const AArray &table) { return table.m_keys.empty() && !table.m_array.empty(); }

}  // namespace

AArray AArray::fromJson(const QString &text)
{
    AArray table;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return table;
    try {
        if (doc.isObject())
            fromJsonObject(table, doc.object());
        else if (doc.isArray())
            fromJsonArray(table, doc.array());
    } catch (const char *) {
        // An array beyond the element limit: bad content gives an empty table, never a throw.
        table.clear();
    }
    return table;
}

AArray AArray::fromJsonFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return AArray();
    QByteArray bytes = file.readAll();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return fromJson(QString::fromUtf8(bytes));
}

QString AArray::toJson(const AArray &table)
{
    QJsonDocument doc;
    if (writtenAsArray(table))
        doc.setArray(toJsonArray(table));
    else
        doc.setObject(toJsonObject(table));
    return QString::fromUtf8(doc.toJson(QJsonDocument::Indented));
}

void AArray::fromJsonObject(AArray &table, const QJsonObject &object)
{
    table.clear();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        table[it.key().toStdString()] = Value::fromJsonValue(it.value());
}

void AArray::fromJsonArray(AArray &table, const QJsonArray &array)
{
    table.clear();
    if (array.size() > kMaxElements)
        throw kTooManyElements;
    table.m_array.reserve(static_cast<size_t>(array.size()));
    for (const QJsonValue &element : array)
        table.m_array.push_back(Value::fromJsonValue(element));
}

QJsonObject AArray::toJsonObject(const AArray &table)
{
    QJsonObject object;
    for (const auto &entry : table.m_keys)
        object.insert(QString::fromUtf8(entry.first.data(), static_cast<int>(entry.first.size())),
                      Value::toJsonValue(entry.second));
    return object;
}

QJsonArray AArray::toJsonArray(const AArray &table)
{
    QJsonArray array;
    for (const Value &element : table.m_array)
        array.append(Value::toJsonValue(element));
    return array;
}

AArray::Value AArray::Value::fromJsonValue(const QJsonValue &json)
{
    Value value;
    switch (json.type()) {
    case QJsonValue::Null:
        break;
    case QJsonValue::Bool:
        value = Value(json.toBool());
        break;
    case QJsonValue::Double:
        value = Value(json.toDouble());
        break;
    case QJsonValue::String:
        value = Value(json.toString());
        break;
    case QJsonValue::Array:
        value.m_kind = Table;
        value.m_table = new AArray();
        AArray::fromJsonArray(*value.m_table, json.toArray());
        break;
    case QJsonValue::Object:
        value.m_kind = Table;
        value.m_table = new AArray();
        AArray::fromJsonObject(*value.m_table, json.toObject());
        break;
    case QJsonValue::Undefined:
        value.m_kind = Undefined;
        break;
    }
    return value;
}

QJsonValue AArray::Value::toJsonValue(const Value &value)
{
    switch (value.m_kind) {
    case Bool:
        return QJsonValue(value.m_bool);
    case Double:
        return QJsonValue(value.m_double);
    case String:
        // The text ends at its first zero byte.
        return QJsonValue(QString::fromUtf8(value.m_string->c_str()));
    case Int:
        return QJsonValue(value.m_int);
    case UInt:
        return QJsonValue(static_cast<qint64>(value.m_uint));
    case Table:
        if (writtenAsArray(*value.m_table))
            return QJsonValue(AArray::toJsonArray(*value.m_table));
        return QJsonValue(AArray::toJsonObject(*value.m_table));
    default:
        return QJsonValue(QJsonValue::Null);  // Nil, Undefined and any other code
    }
}
