#include "base/aarray.h"
#include "sim/comma_locale.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <string>

using Value = AArray::Value;

namespace {

QString writeFile(const QTemporaryDir &dir, const char *name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

}  // namespace

TEST(AArrayJson, ReadsObjectsArraysAndScalars)
{
    const AArray t = AArray::fromJson(R"({"b": 1, "a": [true, null, "x"], "o": {"n": 2.5}})");
    std::vector<std::string> keys;
    t.keys(keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "o"}));
    EXPECT_EQ(t.arraySize(), 0);

    const Value a = t.get("a");
    ASSERT_TRUE(a.isTable());
    EXPECT_EQ(a.m_table->keyCount(), 0);
    ASSERT_EQ(a.m_table->arraySize(), 3);
    EXPECT_EQ(a.m_table->get(0), true);
    EXPECT_TRUE(a.m_table->get(1).isNil());
    EXPECT_EQ(a.m_table->get(2), "x");
    EXPECT_EQ(t.get("b"), 1.0);  // every number is a Double
    EXPECT_TRUE(t.get("b").isDouble());
    EXPECT_EQ(t.get("o")["n"], 2.5);

    const AArray list = AArray::fromJson("[1, 2]");
    EXPECT_EQ(list.keyCount(), 0);
    ASSERT_EQ(list.arraySize(), 2);
    EXPECT_EQ(list.get(1), 2.0);
    EXPECT_EQ(AArray::toJson(list), "[\n    1,\n    2\n]\n");
}

TEST(AArrayJson, WritesIndentedWithKeysInByteOrder)
{
    AArray t;
    t["b"] = "two";
    t["C"] = 1.5;
    t["a"]["z"] = 5;
    t["a"]["y"] = true;
    t["a"]["x"];
    t["list"][0] = 1;
    t["list"][1]["k"] = "v";
    t["empty"] = AArray();
    const QString expected = "{\n"
                             "    \"C\": 1.5,\n"
                             "    \"a\": {\n"
                             "        \"x\": null,\n"
                             "        \"y\": true,\n"
                             "        \"z\": 5\n"
                             "    },\n"
                             "    \"b\": \"two\",\n"
                             "    \"empty\": {\n"
                             "    },\n"
                             "    \"list\": [\n"
                             "        1,\n"
                             "        {\n"
                             "            \"k\": \"v\"\n"
                             "        }\n"
                             "    ]\n"
                             "}\n";
    EXPECT_EQ(AArray::toJson(t), expected);
    EXPECT_EQ(t.toJson(), expected);
}

TEST(AArrayJson, TablesChooseObjectOrArray)
{
    EXPECT_EQ(AArray::toJson(AArray()), "{\n}\n");

    AArray mixed;
    mixed["k"] = 1;
    mixed.append(2).append(3);
    EXPECT_EQ(AArray::toJson(mixed), "{\n    \"k\": 1\n}\n");

    AArray ints;
    ints.append(5);
    const AArray back = AArray::fromJson(AArray::toJson(ints));
    ASSERT_EQ(back.arraySize(), 1);
    EXPECT_TRUE(back.get(0).isDouble());
    EXPECT_EQ(back.get(0), 5.0);

    Value big;
    big.m_kind = Value::UInt;
    big.m_uint = 4294967295u;
    AArray withUInt;
    withUInt["u"] = big;
    EXPECT_EQ(AArray::toJson(withUInt), "{\n    \"u\": 4294967295\n}\n");
}

TEST(AArrayJson, BadInputGivesAnEmptyTable)
{
    const char *texts[] = {"{\"a\": 1", "", "not json", "42", "\"x\"", "null", "[1,]"};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(AArray::fromJson(text).isEmpty());
    }
    EXPECT_TRUE(AArray::fromJsonFile("/nonexistent/kvxio/settings.json").isEmpty());
}

TEST(AArrayJson, FilesAreReadUpToTheFirstZeroByte)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    static const char bytes[] = "{\"a\": \"\xc3\xbc\"}\0garbage";
    const QString cut = writeFile(dir, "cut.json", QByteArray(bytes, sizeof(bytes) - 1));
    const AArray t = AArray::fromJsonFile(cut);
    EXPECT_EQ(t.get("a"), "\xc3\xbc");

    const QString broken = writeFile(dir, "broken.json", "[1, 2");
    EXPECT_TRUE(AArray::fromJsonFile(broken).isEmpty());
    EXPECT_TRUE(AArray::fromJsonFile(dir.path()).isEmpty());  // a folder
}

TEST(AArrayJson, NonAsciiTextRoundTrips)
{
    const char *text = "{\n    \"\xe5\x90\x8d\": \"\xc3\xbc\xe2\x82\xac\xf0\x9d\x84\x9e\"\n}\n";
    const AArray t = AArray::fromJson(QString::fromUtf8(text));
    EXPECT_EQ(t.get("\xe5\x90\x8d"), "\xc3\xbc\xe2\x82\xac\xf0\x9d\x84\x9e");
    EXPECT_EQ(AArray::toJson(t).toUtf8().toStdString(), text);
}

TEST(AArrayJson, ValueMappingEdges)
{
    EXPECT_EQ(Value::fromJsonValue(QJsonValue(QJsonValue::Undefined)).m_kind,
              uint32_t(Value::Undefined));
    EXPECT_TRUE(Value::fromJsonValue(QJsonObject{{"k", 1}}.value("missing")).m_kind
                == Value::Undefined);

    Value undefined;
    undefined.m_kind = Value::Undefined;
    Value strange;
    strange.m_kind = 77;
    for (const Value &v : {Value(), undefined, strange})
        EXPECT_TRUE(Value::toJsonValue(v).isNull());

    // A String ends at its first zero byte.
    EXPECT_EQ(Value::toJsonValue(Value(std::string("ab\0cd", 5))).toString(), "ab");
    EXPECT_EQ(Value::toJsonValue(Value(-7)).toDouble(), -7.0);
}

TEST(AArrayJson, ReadingReplacesBothParts)
{
    AArray t;
    t["old"] = 1;
    t.append(1);
    AArray::fromJsonObject(t, QJsonObject{{"new", true}});
    EXPECT_EQ(t.keyCount(), 1);
    EXPECT_EQ(t.arraySize(), 0);
    EXPECT_EQ(t["new"], true);
    AArray::fromJsonArray(t, QJsonArray{1, 2});
    EXPECT_EQ(t.keyCount(), 0);
    EXPECT_EQ(t.arraySize(), 2);
}

TEST(AArrayJson, NumbersIgnoreTheProcessLocale)
{
    kvx::test::ScopedCommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no locale with a decimal comma available";
    AArray t;
    t["d"] = 1.5;
    EXPECT_EQ(AArray::toJson(t), "{\n    \"d\": 1.5\n}\n");
    EXPECT_EQ(AArray::fromJson("{\"d\": 2.25}").get("d"), 2.25);
}

TEST(AArrayJson, DeepNestingRoundTripsOrIsRefused)
{
    // Nesting that Qt accepts is read and written back; deeper input is refused without a crash.
    const auto nested = [](int depth) { return QString(depth, '[') + "1" + QString(depth, ']'); };
    AArray t = AArray::fromJson(nested(500));
    Value *v = &t[0];
    for (int i = 1; i < 499; ++i) {
        ASSERT_TRUE(v->isTable());
        v = &(*v)[0];
    }
    EXPECT_EQ((*v)[0], 1.0);
    EXPECT_EQ(AArray::fromJson(AArray::toJson(t)), t);
    EXPECT_TRUE(AArray::fromJson(nested(100000)).isEmpty());
}
