#pragma once
// The parameter tree: tables with an array part and an ordered keyed part, whose entries are small
// typed values that may hold nested tables. Settings groups, chip database sections, device lists
// and burn parameters are all tables of this kind.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

class AArray {
public:
    class Value {
    public:
        enum Kind : uint32_t {
            Nil = 0,
            Bool = 1,
            Double = 2,
            String = 3,
            Table = 4,
            Int = 5,
            UInt = 6,
            Undefined = 128,
        };

        Value();
        Value(int value);
        Value(double value);
        Value(bool value);
        Value(const char *text);
        Value(const std::string &text);
        Value(const QString &text);     // stored as its UTF-8 bytes
        Value(const AArray &table);     // deep copy
        Value(const Value &other);      // deep copy
        Value(Value &&other) noexcept;  // the moved-from value is Nil
        ~Value();

        // Assigning from a value inside this one's own table works: the source is copied first.
        Value &operator=(const Value &other);
        Value &operator=(Value &&other) noexcept;

        bool operator==(const Value &other) const;
        bool operator==(int value) const;
        bool operator==(bool value) const;
        bool operator==(double value) const;
        bool operator==(const char *text) const;
        bool operator==(const QString &text) const;
        bool operator==(const std::string &text) const;
        bool operator!=(const Value &other) const { return !(*this == other); }

        bool isNil() const { return m_kind == Nil; }
        bool isBool() const { return m_kind == Bool; }
        bool isDouble() const { return m_kind == Double; }
        bool isString() const { return m_kind == String; }
        bool isTable() const { return m_kind == Table; }
        bool isInt() const { return m_kind == Int; }
        bool isNumber() const;
        bool isEmpty() const;
        size_t size() const;

        // A value that is no table first becomes an empty one.
        Value &operator[](const char *key);
        Value &operator[](const std::string &key);
        Value &operator[](const QString &key);
        Value &operator[](int index);

        // Conversions; the impossible ones throw a plain C string.
        int toInt() const;
        unsigned int toUInt() const;
        double toDouble() const;
        bool toBool() const;
        // Numbers and bools are formatted into one 50-byte buffer per thread that the next call
        // overwrites; a String hands out its own characters.
        const char *toString() const;
        std::string toStdString() const;
        QString toQString() const;

        // JSON form.
        static Value fromJsonValue(const QJsonValue &json);
        static QJsonValue toJsonValue(const Value &value);

        // Text form of one value (defined with the table's text form).
        static std::ostream &toText(std::ostream &out, const Value &value);

        uint32_t m_kind = Nil;
        AArray *m_table = nullptr;
        int32_t m_int = 0;
        uint32_t m_uint = 0;
        double m_double = 0.0;
        std::string *m_string = nullptr;
        bool m_bool = false;

    private:
        void release();
        void swap(Value &other) noexcept;
        AArray &table();
        static const char *format(const char *text, size_t length);
    };

    struct WalkItem {
        uint32_t isKey = 0;  // 0 for an array element, 1 for a key
        int32_t index = 0;
        std::string key;
    };
    typedef bool (*WalkCallback)(const WalkItem &item, Value &value, uint64_t user);
    typedef bool (*WalkPathCallback)(const std::vector<WalkItem> &path, Value &value,
                                     uint64_t user);

    // The largest number of elements the array part may grow to by indexing.
    static constexpr int64_t kMaxElements = 16777216;
    // The text thrown when an operation would pass that limit.
    static const char *const kTooManyElements;

    AArray();
    AArray(const AArray &other);
    // List forms: C strings up to the first null pointer; ints up to the first 0; key/value pairs
    // up to the first pair with a null key or value.
    AArray(std::initializer_list<const char *> strings);
    AArray(std::initializer_list<int> numbers);
    AArray(std::initializer_list<std::pair<const char *, const char *>> pairs);
    AArray &operator=(const AArray &other);
    bool operator==(const AArray &other) const;
    bool operator!=(const AArray &other) const { return !(*this == other); }
    ~AArray();

    int size() const;
    bool isEmpty() const;
    int arraySize() const;
    int keyCount() const;
    bool hasIndex(int index) const;
    static bool hasIndex(int index, const AArray *table);
    bool hasKey(const char *key) const;
    bool hasKey(const std::string &key) const;
    bool hasKey(const QString &key) const;
    static bool keyExists(const char *key, const AArray *table);
    static bool keyExists(const std::string &key, const AArray *table);
    void keys(std::vector<std::string> &out) const;

    // Key cursor. Inserting keys keeps it; clearing, assigning and erasing the key under it unset
    // it.
    const char *firstKey() const;
    const char *nextKey() const;

    Value &operator[](const char *key);
    Value &operator[](const std::string &key);
    Value &operator[](const QString &key);
    // Grows the array part as needed; a negative index counts from the end. Throws a plain C
    // string when the growth would pass kMaxElements.
    Value &operator[](int index);
    Value get(const char *key) const;
    Value get(const std::string &key) const;
    Value get(const QString &key) const;
    Value get(int index) const;

    AArray &set(const char *key, int value);
    AArray &set(const char *key, bool value);
    AArray &set(const char *key, const AArray &table);
    AArray &set(const char *key, const char *text);
    AArray &append(int value);
    AArray &append(bool value);
    AArray &append(const AArray &table);
    AArray &append(const char *text);
    bool removeAt(int index);
    size_t erase(const char *key);
    void clear();
    void clearArray();
    void clearKeys();

    // Deep copy of base with overlay's keys laid over it (nested tables merge) and overlay's
    // array part appended.
    static AArray merge(const AArray &base, const AArray &overlay);
    // The same into result; result may be base or overlay.
    static void merge(AArray &result, const AArray &base, const AArray &overlay);

    bool walk(WalkCallback callback, uint64_t user);
    bool walkPath(WalkPathCallback callback, uint64_t user);

    static std::string capitalize(const std::string &text);

    // JSON form. Reading never throws for bad content: it gives an empty table.
    static AArray fromJson(const QString &text);
    static AArray fromJsonFile(const QString &path);
    static QString toJson(const AArray &table);
    QString toJson() const { return toJson(*this); }
    static void fromJsonObject(AArray &table, const QJsonObject &object);
    static void fromJsonArray(AArray &table, const QJsonArray &array);
    static QJsonObject toJsonObject(const AArray &table);
    static QJsonArray toJsonArray(const AArray &table);

    // Text form (defined in aarraytext.cpp). The syntax characters and keywords are process-wide.
    static void setQuoteChar(char quote);
    static void setSeparatorChar(char separator);
    static void setBraceChars(char open, char close);
    static void setNullKeyword(const char *keyword);
    static void setBoolKeywords(const char *trueText, const char *falseText);
    static void setArrayKeyword(const char *keyword);
    static void setAssignKeyword(const char *keyword);
    static void setIncludeKeyword(const char *keyword);
    static std::ostream &write(const AArray &table, std::ostream &out, int depth);
    static bool read(AArray &table, std::istream &in, std::ostream *err, int firstLine);
    static bool readValue(AArray &table, std::istream &in, Value &target, std::ostream *err,
                          int &line);
    static void skipBlanks(std::istream &in, int &line);
    static bool readQuoted(std::istream &in, std::string &out, int &line);
    static bool expectChar(std::istream &in, char c);
    static bool expectText(std::istream &in, const std::string &text);

    std::vector<Value> m_array;
    std::map<std::string, Value> m_keys;

private:
    enum class CursorState { Unset, AtKey, PastEnd };
    Value &at(const std::string &key);
    void unsetCursor() const { m_cursorState = CursorState::Unset; }
    bool walkImpl(WalkCallback callback, WalkPathCallback pathCallback, std::vector<WalkItem> *path,
                  uint64_t user);

    mutable std::map<std::string, Value>::const_iterator m_cursor;
    mutable CursorState m_cursorState = CursorState::Unset;
};

// Text form of a whole table (defined with the text form).
std::ostream &operator<<(std::ostream &out, const AArray &table);
std::istream &operator>>(std::istream &in, AArray &table);
