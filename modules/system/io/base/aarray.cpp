/*
 * Implements a tree of typed values: a table holds an array part and a sorted key map, and an
 * entry can own a further table, so copies are deep at each level. Writes reach an entry through
 * at() or operator[], which create what is absent, while get() hands back a copy and leaves the
 * table alone. Assignments and merges build their result first and swap or move it in last, which
 * lets source and target overlap. Conversions and growth past the element limit report failure by
 * throwing a C string. The key cursor is state inside the table, so whatever replaces or empties
 * the key map must also unset it.
 */
#include "base/aarray.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Thrown as they are, so a handler has to catch const char *, not std::exception. toInt and toUInt
// share the first text.
const char kToIntError[] = "Can not convert AArray::Value to unsigned int.";
const char kToDoubleError[] = "Can not convert AArray::Value to int or double. ";
const char kToBoolError[] = "Can not convert AArray::Value to bool.";
const char kToStringError[] = "Can not convert AArray::Value to string. ";

// One result buffer per thread: a text stays valid until the next toString on the same thread.
thread_local char t_convBuffer[50];

// Grows the array part to `count` elements, refusing more than the element limit.
void growTo(std::vector<AArray::Value> &array, int64_t count)
{
    // Tested while the count is still 64 bits wide and before the array is touched. The highest
    // index that can be reached is 16777215.
    if (count > AArray::kMaxElements)
        throw AArray::kTooManyElements;
    array.resize(static_cast<size_t>(count));
}

// Position of an index that may count from the end, or -1 when it is outside the array part.
int64_t resolveIndex(int index, size_t n)
{
    // With three elements, -1 gives 2, -3 gives 0, and both -4 and 3 give -1. The sum is made in
    // 64 bits, so a large array cannot overflow it.
    int64_t i = index;
    if (i < 0)
        i += static_cast<int64_t>(n);
    if (i < 0 || i >= static_cast<int64_t>(n))
        return -1;
    return i;
}

}  // namespace

const char *const AArray::kTooManyElements =
    "AArray index out of range: more than 16777216 elements.";

// ---------------------------------------------------------------------------------------------
// AArray::Value

AArray::Value::Value() = default;

AArray::Value::Value(int value) : m_kind(Int), m_int(value) {}

AArray::Value::Value(double value) : m_kind(Double), m_double(value) {}

AArray::Value::Value(bool value) : m_kind(Bool), m_bool(value) {}

AArray::Value::Value(const char *text) : m_kind(String), m_string(new std::string(text)) {}

AArray::Value::Value(const std::string &text) : m_kind(String), m_string(new std::string(text)) {}

AArray::Value::Value(const QString &text)
    : m_kind(String), m_string(new std::string(text.toStdString()))
{
}

AArray::Value::Value(const AArray &table) : m_kind(Table), m_table(new AArray(table)) {}

// The two pointers start as null through their member initializers, so a value without a payload
// stays that way. A Table or String payload is duplicated, never shared.
AArray::Value::Value(const Value &other)
    : m_kind(other.m_kind), m_int(other.m_int), m_uint(other.m_uint), m_double(other.m_double),
      m_bool(other.m_bool)
{
    if (other.m_table)
        m_table = new AArray(*other.m_table);
    if (other.m_string) {
        try {
            m_string = new std::string(*other.m_string);
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the table
            // copied just above has to be freed here.
            delete m_table;
            throw;
        }
    }
}

// Being noexcept matters: std::vector then moves its elements when it grows instead of deep
// copying them. Nested tables and strings keep their addresses, as only the pointers change hands.
AArray::Value::Value(Value &&other) noexcept
    : m_kind(other.m_kind), m_table(other.m_table), m_int(other.m_int), m_uint(other.m_uint),
      m_double(other.m_double), m_string(other.m_string), m_bool(other.m_bool)
{
    // Without these two resets both destructors would delete the same payload.
    other.m_table = nullptr;
    other.m_string = nullptr;
    other.m_kind = Nil;
    other.m_int = 0;
    other.m_uint = 0;
    other.m_double = 0.0;
    other.m_bool = false;
}

AArray::Value::~Value() { release(); }

// Leaves m_kind as it was, so a caller that goes on using the value must set kind and payload
// afterwards, as table() does. The pointers are nulled because the destructor calls this again.
void AArray::Value::release()
{
    delete m_table;
    m_table = nullptr;
    delete m_string;
    m_string = nullptr;
}

void AArray::Value::swap(Value &other) noexcept
{
    std::swap(m_kind, other.m_kind);
    std::swap(m_table, other.m_table);
    std::swap(m_int, other.m_int);
    std::swap(m_uint, other.m_uint);
    std::swap(m_double, other.m_double);
    std::swap(m_string, other.m_string);
    std::swap(m_bool, other.m_bool);
}

AArray::Value &AArray::Value::operator=(const Value &other)
{
    if (this == &other)
        return *this;  // keeps key and text pointers handed out valid
    // The source may live inside this value's own table: copy it before the old payload goes.
    Value copy(other);
    // The old payload leaves with the local copy at the end of the function. If copying throws,
    // this value is still unchanged.
    swap(copy);
    return *this;
}

AArray::Value &AArray::Value::operator=(Value &&other) noexcept
{
    if (this == &other)
        return *this;
    // The source may sit inside this value's own table. Emptying it into a local first means the
    // old table, and the source with it, is destroyed only on return, after the new payload is in
    // place.
    Value taken(std::move(other));
    swap(taken);
    return *this;
}

// Kinds must match before payloads are compared, with no conversion between numbers: Int 1 differs
// from Bool true, from Double 1.0 and from UInt 1.
bool AArray::Value::operator==(const Value &other) const
{
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case Bool:
        return m_bool == other.m_bool;
    case Double:
        return m_double == other.m_double;
    case String:
        return *m_string == *other.m_string;
    case Table:
        return *m_table == *other.m_table;
    case Int:
        return m_int == other.m_int;
    case UInt:
        return m_uint == other.m_uint;
    default:
        return true;  // Nil and Undefined carry no payload
    }
}

// Each overload wraps its argument in a value of the matching kind, so the strict kind rule holds
// here too: a UInt 5 compared with the int 5 gives false.
bool AArray::Value::operator==(int value) const { return *this == Value(value); }
bool AArray::Value::operator==(bool value) const { return *this == Value(value); }
bool AArray::Value::operator==(double value) const { return *this == Value(value); }
bool AArray::Value::operator==(const char *text) const { return *this == Value(text); }
bool AArray::Value::operator==(const QString &text) const { return *this == Value(text); }
bool AArray::Value::operator==(const std::string &text) const { return *this == Value(text); }

bool AArray::Value::isNumber() const
{
    return m_kind == Bool || m_kind == Double || m_kind == Int || m_kind == UInt;
}

// Only Nil and a table without entries count as empty; an empty string, 0 and false do not.
bool AArray::Value::isEmpty() const
{
    return m_kind == Nil || (m_kind == Table && m_table->isEmpty());
}

size_t AArray::Value::size() const
{
    return m_kind == Table ? static_cast<size_t>(m_table->size()) : 0;
}

AArray &AArray::Value::table()
{
    if (m_kind != Table) {
        // Allocated before the old payload is released, so a failed allocation leaves the value
        // intact. A number or string held before is lost.
        AArray *fresh = new AArray();
        release();
        m_kind = Table;
        m_table = fresh;
    }
    return *m_table;
}

// These operators are writes even when the caller only reads: v["a"]["b"] on a Nil value turns it
// into a table, adds "a" as a table and adds a Nil "b".
AArray::Value &AArray::Value::operator[](const char *key) { return table()[key]; }
AArray::Value &AArray::Value::operator[](const std::string &key) { return table()[key]; }
AArray::Value &AArray::Value::operator[](const QString &key) { return table()[key]; }
AArray::Value &AArray::Value::operator[](int index) { return table()[index]; }

int AArray::Value::toInt() const
{
    switch (m_kind) {
    case Nil:
        return 0;
    case Bool:
        return m_bool ? 1 : 0;
    case Double: {
        if (std::isnan(m_double))
            return INT_MIN;
        double t = std::trunc(m_double);
        // Casting a double outside the int range is undefined, so the range is tested first.
        // Truncation comes before the test: 2147483647.9 still gives 2147483647, while
        // 2147483648.0 gives INT_MIN.
        if (t < static_cast<double>(INT_MIN) || t > static_cast<double>(INT_MAX))
            return INT_MIN;
        return static_cast<int>(t);
    }
    case String:
        // Text that is not a whole decimal number gives 0, as no success flag is asked for.
        return QString::fromUtf8(m_string->c_str()).toInt(nullptr, 10);
    case Int:
        return m_int;
    case UInt:
        return static_cast<int>(m_uint);
    default:
        throw kToIntError;
    }
}

unsigned int AArray::Value::toUInt() const
{
    switch (m_kind) {
    case Nil:
        return 0;
    case Bool:
        return m_bool ? 1u : 0u;
    case Double: {
        // Truncation to 64 bits, low 32 bits kept; NaN and what does not fit 64 bits give 0.
        if (std::isnan(m_double))
            return 0;
        double t = std::trunc(m_double);
        // The upper bound is excluded because 2^63 does not fit int64_t, while -2^63 does.
        if (t < -9223372036854775808.0 || t >= 9223372036854775808.0)
            return 0;
        // -1.0 gives 4294967295 and 4294967297.0 gives 1, so large values wrap here where toInt
        // answers INT_MIN.
        return static_cast<unsigned int>(static_cast<uint64_t>(static_cast<int64_t>(t)));
    }
    case String:
        return QString::fromUtf8(m_string->c_str()).toUInt(nullptr, 10);
    case Int:
        return static_cast<unsigned int>(m_int);
    case UInt:
        return m_uint;
    default:
        throw kToIntError;
    }
}

// Stricter than the integer conversions: Nil throws here, while toInt and toUInt turn it into 0.
double AArray::Value::toDouble() const
{
    switch (m_kind) {
    case Bool:
        return m_bool ? 1.0 : 0.0;
    case Double:
        return m_double;
    case String:
        return QString::fromUtf8(m_string->c_str()).toDouble(nullptr);
    case Int:
        return static_cast<double>(m_int);
    case UInt:
        return static_cast<double>(m_uint);
    default:
        throw kToDoubleError;  // Nil, Table, Undefined
    }
}

bool AArray::Value::toBool() const
{
    switch (m_kind) {
    case Nil:
        return false;
    case Bool:
        return m_bool;
    case Double:
        return m_double != 0.0;
    case String: {
        QString text = QString::fromUtf8(m_string->c_str());
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        // Other text counts as true only when it reads as a nonzero integer: "2" is true, but
        // "yes" and "0.5" fail to parse, give 0 and so are false. A Double 0.5 is true.
        return text.toInt(nullptr, 10) != 0;
    }
    case Int:
        return m_int != 0;
    case UInt:
        return m_uint != 0;
    default:
        throw kToBoolError;
    }
}

const char *AArray::Value::format(const char *text, size_t length)
{
    // One byte is kept for the terminator, so at most 49 characters are copied.
    size_t n = length < sizeof(t_convBuffer) - 1 ? length : sizeof(t_convBuffer) - 1;
    std::memcpy(t_convBuffer, text, n);
    t_convBuffer[n] = '\0';
    return t_convBuffer;
}

const char *AArray::Value::toString() const
{
    // Wide enough for "%f" of the largest double; the result is cut to the 49 characters that
    // fit the buffer. std::to_chars does not look at the process locale.
    char text[400];
    std::to_chars_result r{text, std::errc()};
    switch (m_kind) {
    case Nil:
        return "";
    case Bool:
        return m_bool ? format("true", 4) : format("false", 5);
    case Double:
        // Always six decimals, so 1.5 becomes "1.500000". The largest double needs 309 digits, a
        // point, six decimals and perhaps a sign, which fits in 400 bytes, so the conversion
        // cannot run out of room.
        r = std::to_chars(text, text + sizeof(text), m_double, std::chars_format::fixed, 6);
        break;
    case String:
        // This pointer goes into the value's own string and lasts only as long as that string is
        // neither changed nor freed.
        return m_string->c_str();
    case Int:
        r = std::to_chars(text, text + sizeof(text), m_int);
        break;
    case UInt:
        r = std::to_chars(text, text + sizeof(text), m_uint);
        break;
    default:
        throw kToStringError;
    }
    return format(text, static_cast<size_t>(r.ptr - text));
}

std::string AArray::Value::toStdString() const { return std::string(toString()); }

QString AArray::Value::toQString() const { return QString::fromUtf8(toString()); }

// ---------------------------------------------------------------------------------------------
// AArray

AArray::AArray() = default;

// The cursor is left out on purpose of the member list: an iterator into the other table's map
// would be meaningless here, so a copy starts with it unset. As the class declares its copy
// operations and no moves, std::move on a table still makes a deep copy.
AArray::AArray(const AArray &other) : m_array(other.m_array), m_keys(other.m_keys) {}

AArray::AArray(std::initializer_list<const char *> strings)
{
    for (const char *s : strings) {
        if (!s)
            break;
        append(s);
    }
}

AArray::AArray(std::initializer_list<int> numbers)
{
    for (int n : numbers) {
        if (n == 0)
            break;
        append(n);
    }
}

AArray::AArray(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    // Pairs go through set(), so a key given twice keeps its last value.
    for (const auto &p : pairs) {
        if (!p.first || !p.second)
            break;
        set(p.first, p.second);
    }
}

AArray &AArray::operator=(const AArray &other)
{
    if (this == &other)
        return *this;
    // The source may be one of this table's own subtables: copy it before emptying this one.
    AArray copy(other);
    m_array.swap(copy.m_array);
    m_keys.swap(copy.m_keys);
    // After the swap the cursor still points into the old map, which dies with the local copy on
    // return.
    unsetCursor();
    return *this;
}

// Array order matters; the order in which keys were added does not, since the map sorts them. The
// cursor takes no part.
bool AArray::operator==(const AArray &other) const
{
    return m_array == other.m_array && m_keys == other.m_keys;
}

AArray::~AArray() = default;

int AArray::size() const { return arraySize() + keyCount(); }
bool AArray::isEmpty() const { return m_array.empty() && m_keys.empty(); }
int AArray::arraySize() const { return static_cast<int>(m_array.size()); }
int AArray::keyCount() const { return static_cast<int>(m_keys.size()); }

bool AArray::hasIndex(int index) const { return index < arraySize(); }

bool AArray::hasIndex(int index, const AArray *table) { return table && table->hasIndex(index); }

bool AArray::hasKey(const char *key) const { return m_keys.find(key) != m_keys.end(); }
bool AArray::hasKey(const std::string &key) const { return m_keys.find(key) != m_keys.end(); }
bool AArray::hasKey(const QString &key) const { return hasKey(key.toStdString()); }

bool AArray::keyExists(const char *key, const AArray *table)
{
    return key && table && table->hasKey(key);
}

bool AArray::keyExists(const std::string &key, const AArray *table)
{
    return table && table->hasKey(key);
}

void AArray::keys(std::vector<std::string> &out) const
{
    out.clear();
    out.reserve(m_keys.size());
    for (const auto &entry : m_keys)
        out.push_back(entry.first);
}

// The cursor belongs to the table, not to the caller, so two loops over the same table disturb
// each other even through const references. Keys come in the map's sorted order.
const char *AArray::firstKey() const
{
    m_cursor = m_keys.begin();
    if (m_cursor == m_keys.end()) {
        m_cursorState = CursorState::PastEnd;
        return nullptr;
    }
    m_cursorState = CursorState::AtKey;
    return m_cursor->first.c_str();
}

const char *AArray::nextKey() const
{
    // Covers a cursor that was never started, was unset, or has run off the end; incrementing an
    // end iterator would be undefined.
    if (m_cursorState != CursorState::AtKey)
        return nullptr;
    ++m_cursor;
    if (m_cursor == m_keys.end()) {
        m_cursorState = CursorState::PastEnd;
        return nullptr;
    }
    return m_cursor->first.c_str();
}

AArray::Value &AArray::at(const std::string &key)
{
    // lower_bound yields either the key or the place it belongs, which then serves as the
    // insertion hint and saves a second search. New entries start as Nil, and adding one leaves
    // references to the others valid, as map nodes do not move.
    auto it = m_keys.lower_bound(key);
    if (it == m_keys.end() || it->first != key)
        it = m_keys.emplace_hint(it, key, Value());
    return it->second;
}

AArray::Value &AArray::operator[](const char *key) { return at(key); }
AArray::Value &AArray::operator[](const std::string &key) { return at(key); }
AArray::Value &AArray::operator[](const QString &key) { return at(key.toStdString()); }

AArray::Value &AArray::operator[](int index)
{
    const int64_t n = static_cast<int64_t>(m_array.size());
    int64_t i = index;
    if (i < 0)
        i += n;
    // With three elements, index -5 makes i = -2, so the array grows to 3 + 2 = 5 elements, where
    // -5 does mean position 0. The existing elements keep their positions. References to elements
    // obtained earlier may dangle after growth.
    if (i < 0) {
        // The array grows at its end to as many elements as the negative index asked for, so the
        // asked-for position is the first one.
        growTo(m_array, n - i);
        return m_array.front();
    }
    if (i >= n)
        growTo(m_array, i + 1);
    return m_array[static_cast<size_t>(i)];
}

AArray::Value AArray::get(const char *key) const { return get(std::string(key)); }

// Never adds the key, unlike operator[]. The result is a deep copy, so changing it does not reach
// the table, and an absent key looks the same as a stored Nil.
AArray::Value AArray::get(const std::string &key) const
{
    auto it = m_keys.find(key);
    return it == m_keys.end() ? Value() : it->second;
}

AArray::Value AArray::get(const QString &key) const { return get(key.toStdString()); }

AArray::Value AArray::get(int index) const
{
    int64_t i = resolveIndex(index, m_array.size());
    return i < 0 ? Value() : m_array[static_cast<size_t>(i)];
}

AArray &AArray::set(const char *key, int value)
{
    at(key) = Value(value);
    return *this;
}

AArray &AArray::set(const char *key, bool value)
{
    at(key) = Value(value);
    return *this;
}

AArray &AArray::set(const char *key, const AArray &table)
{
    Value copy(table);  // the table may be this one or live inside it
    // The key is added only after the copy exists, so putting a table into itself stores its
    // earlier state, and a failed copy leaves no stray Nil entry.
    at(key) = std::move(copy);
    return *this;
}

AArray &AArray::set(const char *key, const char *text)
{
    Value copy(text);  // the text may belong to a value of this table
    at(key) = std::move(copy);
    return *this;
}

AArray &AArray::append(int value)
{
    (*this)[arraySize()] = Value(value);
    return *this;
}

AArray &AArray::append(bool value)
{
    (*this)[arraySize()] = Value(value);
    return *this;
}

AArray &AArray::append(const AArray &table)
{
    // Copied before the array grows, so appending a table to itself stores it without the new
    // element.
    Value copy(table);
    (*this)[arraySize()] = std::move(copy);
    return *this;
}

AArray &AArray::append(const char *text)
{
    Value copy(text);
    (*this)[arraySize()] = std::move(copy);
    return *this;
}

bool AArray::removeAt(int index)
{
    // Unlike operator[], a negative index is refused here rather than counted from the end. On
    // success the later elements move down by one.
    if (index < 0 || index >= arraySize())
        return false;
    m_array.erase(m_array.begin() + index);
    return true;
}

size_t AArray::erase(const char *key)
{
    auto it = m_keys.find(key);
    if (it == m_keys.end())
        return 0;
    // Must come before the erase, which invalidates the iterator. The state is tested first
    // because m_cursor is meaningful only in AtKey. After erasing the current key nextKey()
    // returns null, so a loop that erases as it goes has to fetch the next key beforehand.
    if (m_cursorState == CursorState::AtKey && m_cursor == it)
        unsetCursor();
    m_keys.erase(it);
    return 1;
}

void AArray::clear()
{
    m_array.clear();
    clearKeys();
}

void AArray::clearArray() { m_array.clear(); }

void AArray::clearKeys()
{
    m_keys.clear();
    unsetCursor();
}

void AArray::merge(AArray &result, const AArray &base, const AArray &overlay)
{
    // The merge is complete before result is assigned, which is what allows result to be one of
    // the inputs.
    result = merge(base, overlay);
}

AArray AArray::merge(const AArray &base, const AArray &overlay)
{
    AArray result(base);
    for (const auto &entry : overlay.m_keys) {
        const Value &over = entry.second;
        auto it = result.m_keys.find(entry.first);
        // Only two tables merge; in other cases the overlay's value replaces the base's, even when
        // it is Nil. Base {a:1, t:{x:1, y:2}} with overlay {t:{y:3}, b:4} gives {a:1, b:4, t:{x:1,
        // y:3}}.
        if (it != result.m_keys.end() && it->second.isTable() && over.isTable())
            *it->second.m_table = merge(*it->second.m_table, *over.m_table);
        else
            result.at(entry.first) = over;
    }
    // Insertion does not go through growTo(), so the limit is checked here, in 64 bits. The
    // recursion applies it to nested tables as well. Arrays are joined, not overlaid: [1, 2] and
    // [3] give [1, 2, 3].
    const int64_t total =
        static_cast<int64_t>(result.m_array.size()) + static_cast<int64_t>(overlay.m_array.size());
    if (total > kMaxElements)
        throw kTooManyElements;
    result.m_array.insert(result.m_array.end(), overlay.m_array.begin(), overlay.m_array.end());
    return result;
}

// Depth first, array part before keys. The path pointer selects the mode: when it is set only
// pathCallback is called, otherwise only callback, so the unused one may be null.
bool AArray::walkImpl(WalkCallback callback, WalkPathCallback pathCallback,
                      std::vector<WalkItem> *path, uint64_t user)
{
    // Visits one entry: the callback, then its nested table, whose own result is not looked at.
    auto visit = [&](WalkItem item, Value &value) {
        bool go;
        if (path) {
            // The entry joins the path before the call, so the callback sees itself as the last
            // item and its parents before it.
            path->push_back(std::move(item));
            go = pathCallback(*path, value, user);
        } else {
            go = callback(item, value, user);
        }
        // False from the callback skips this entry's subtree and ends the walk of the table
        // holding it, but the parent table carries on with its next entry. The value is used again
        // after the callback, which therefore must not remove the entry or grow the array that
        // holds it.
        if (go && value.isTable())
            value.m_table->walkImpl(callback, pathCallback, path, user);
        if (path)
            path->pop_back();
        return go;
    };
    for (size_t i = 0; i < m_array.size(); ++i) {
        WalkItem item;
        item.isKey = 0;
        item.index = static_cast<int32_t>(i);
        if (!visit(std::move(item), m_array[i]))
            return false;
    }
    for (auto it = m_keys.begin(); it != m_keys.end(); ++it) {
        WalkItem item;
        item.isKey = 1;
        item.key = it->first;
        if (!visit(std::move(item), it->second))
            return false;
    }
    return true;
}

// The result is false only when the callback stopped at an entry of this top table; a stop deeper
// down is not reported.
bool AArray::walk(WalkCallback callback, uint64_t user)
{
    return walkImpl(callback, nullptr, nullptr, user);
}

bool AArray::walkPath(WalkPathCallback callback, uint64_t user)
{
    std::vector<WalkItem> path;
    return walkImpl(nullptr, callback, &path, user);
}

// Works on ASCII letters only and treats the text as one word: "uSB dEVICE" becomes "Usb device".
// Other bytes, UTF-8 sequences included, pass through unchanged.
std::string AArray::capitalize(const std::string &text)
{
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        char c = out[i];
        if (i == 0 && c >= 'a' && c <= 'z')
            out[i] = static_cast<char>(c - 'a' + 'A');
        else if (i > 0 && c >= 'A' && c <= 'Z')
            out[i] = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}
