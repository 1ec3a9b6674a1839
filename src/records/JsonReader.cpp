#include "records/JsonReader.h"

#include "records/JsonWalk.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QLocale>

// The reader's vector scans load whole aligned 16-byte blocks, which may reach past the end of
// the text (never past its page); AddressSanitizer would report those, so its builds scan
// byte by byte.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_NO_VECTOR_SCAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_NO_VECTOR_SCAN 1
#endif
#if defined(__SSE2__) && !defined(CORVANE_NO_VECTOR_SCAN)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace corvane::json {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A number taken apart: sign, the digits before and after the point, the exponent.
struct Decimal
{
    bool negative = false;
    std::string_view whole;
    std::string_view fraction;
    long exponent = 0;
};

Decimal split(std::string_view text)
{
    Decimal d;
    std::size_t i = 0;
    const auto digitsFrom = [&](std::size_t start) {
        while (i < text.size() && isDigit(text[i]))
            ++i;
        return text.substr(start, i - start);
    };
    if (i < text.size() && text[i] == '-') {
        d.negative = true;
        ++i;
    }
    d.whole = digitsFrom(i);
    if (i < text.size() && text[i] == '.') {
        ++i;
        d.fraction = digitsFrom(i);
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negativeExponent = text[i++] == '-';
        long e = 0;
        for (; i < text.size() && isDigit(text[i]); ++i)
            if (e < 100'000'000) // far past any 64-bit or double range; stops the overflow
                e = e * 10 + (text[i] - '0');
        d.exponent = negativeExponent ? -e : e;
    }
    return d;
}

// The digits before and after the point read as one run.
class Digits
{
public:
    explicit Digits(const Decimal& d) : m_whole(d.whole), m_fraction(d.fraction) {}
    [[nodiscard]] std::size_t size() const { return m_whole.size() + m_fraction.size(); }
    [[nodiscard]] char operator[](std::size_t i) const
    {
        return i < m_whole.size() ? m_whole[i] : m_fraction[i - m_whole.size()];
    }

private:
    std::string_view m_whole;
    std::string_view m_fraction;
};

} // namespace

Number::Integer Number::integer() const
{
    const Decimal d = split(m_text);
    const Digits digits(d);
    std::size_t first = 0;
    while (first < digits.size() && digits[first] == '0')
        ++first;
    if (first == digits.size())
        return {Fit::exact, 0};
    std::size_t last = digits.size(); // one past the last non-zero digit
    while (digits[last - 1] == '0')
        --last;
    // The value is digits[first, last) times ten to this power.
    const long scale =
        d.exponent - static_cast<long>(d.fraction.size()) + static_cast<long>(digits.size() - last);
    if (scale < 0)
        return {Fit::fraction, 0};
    // 2^63 has 19 digits: anything longer cannot fit, and 19 digits fit in an unsigned 64 bits.
    if (static_cast<long>(last - first) + scale > 19)
        return {Fit::outOfRange, 0};
    std::uint64_t magnitude = 0;
    for (std::size_t i = first; i < last; ++i)
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(digits[i] - '0');
    for (long i = 0; i < scale; ++i)
        magnitude *= 10;
    const std::uint64_t largest = std::uint64_t{1} << 63; // |INT64_MIN|
    if (magnitude > largest - (d.negative ? 0 : 1))
        return {Fit::outOfRange, 0};
    if (d.negative)
        return {Fit::exact, magnitude == largest ? std::numeric_limits<qint64>::min()
                                                 : -static_cast<qint64>(magnitude)};
    return {Fit::exact, static_cast<qint64>(magnitude)};
}

double Number::toDouble() const
{
    double value = 0;
    const auto [end, error] = std::from_chars(m_text.data(), m_text.data() + m_text.size(), value);
    static_cast<void>(end);
    if (error == std::errc::result_out_of_range) {
        const double tiny = 0.0;
        const double huge = std::numeric_limits<double>::infinity();
        const double magnitude = overflowsDouble() ? huge : tiny;
        return split(m_text).negative ? -magnitude : magnitude;
    }
    return value;
}

bool Number::overflowsDouble() const
{
    double value = 0;
    const auto [end, error] = std::from_chars(m_text.data(), m_text.data() + m_text.size(), value);
    static_cast<void>(end);
    if (error != std::errc::result_out_of_range)
        return false;
    // Out of range either way: too large, or too close to zero (which reads as zero).
    const Decimal d = split(m_text);
    const Digits digits(d);
    std::size_t first = 0;
    while (first < digits.size() && digits[first] == '0')
        ++first;
    const long power =
        static_cast<long>(d.whole.size()) - static_cast<long>(first) - 1 + d.exponent;
    return power > 0;
}

namespace {

QString problemText(rapidjson::ParseErrorCode code)
{
    switch (code) {
    case rapidjson::kParseErrorDocumentEmpty:
        return QStringLiteral("the document is empty");
    case rapidjson::kParseErrorDocumentRootNotSingular:
        return QStringLiteral("garbage at the end of the document");
    case rapidjson::kParseErrorValueInvalid:
        return QStringLiteral("unexpected character");
    case rapidjson::kParseErrorObjectMissName:
        return QStringLiteral("expected a key in double quotes");
    case rapidjson::kParseErrorObjectMissColon:
        return QStringLiteral("expected ':' after a key");
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
        return QStringLiteral("expected ',' or '}' in an object");
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
        return QStringLiteral("expected ',' or ']' in an array");
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
        return QStringLiteral("a \\u escape needs four hex digits");
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
        return QStringLiteral("a \\u escape starts a surrogate pair it does not finish");
    case rapidjson::kParseErrorStringEscapeInvalid:
        return QStringLiteral("invalid escape or unescaped control character in a string");
    case rapidjson::kParseErrorStringMissQuotationMark:
        return QStringLiteral("a string is not closed");
    case rapidjson::kParseErrorStringInvalidEncoding:
        return QStringLiteral("invalid UTF-8 in a string");
    case rapidjson::kParseErrorNumberTooBig:
        return QStringLiteral("a number too large for a double");
    case rapidjson::kParseErrorNumberMissFraction:
        return QStringLiteral("a number needs digits after the decimal point");
    case rapidjson::kParseErrorNumberMissExponent:
        return QStringLiteral("a number needs digits in its exponent");
    case rapidjson::kParseErrorTermination:
    case rapidjson::kParseErrorUnspecificSyntaxError:
    case rapidjson::kParseErrorNone:
        break;
    }
    return QStringLiteral("unexpected character");
}

[[noreturn]] void refuse(qsizetype at, const QString& problem)
{
    throw Failure{QStringLiteral("not valid JSON at byte %1 (%2)").arg(at).arg(problem)};
}

// Where the first byte that is not UTF-8 sits: overlong forms, surrogates and code points past
// U+10FFFF are not UTF-8 either.
std::optional<qsizetype> firstInvalidUtf8(const char* text, qsizetype size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    qsizetype i = 0;
    while (i < size) {
        // Plain ASCII eight bytes at a time: most documents are nothing else.
        if (i + 8 <= size) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + i, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int continuation = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return i;
        }
        if (i + continuation >= size) // the sequence is cut short
            return i;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return i;
        for (int k = 2; k <= continuation; ++k)
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF)
                return i;
        i += continuation + 1;
    }
    return std::nullopt;
}

// Feeds the reader's events to the sinks; keeps one level per open container.
class Driver : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Driver>
{
public:
    explicit Driver(Sink& root) : m_root(root) {}

    bool Null()
    {
        return scalar([](Sink& s) { s.null(); });
    }
    bool Bool(bool b)
    {
        return scalar([b](Sink& s) { s.boolean(b); });
    }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool)
    {
        const Number number(std::string_view(text, length));
        return scalar([&number](Sink& s) { s.number(number); });
    }
    bool String(const char* text, rapidjson::SizeType length, bool)
    {
        return scalar([&](Sink& s) { s.string(std::string_view(text, length)); });
    }
    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        Level& level = m_levels.back();
        level.pending = level.sink ? level.sink->member(std::string_view(text, length)) : nullptr;
        return true;
    }
    bool StartObject() { return open(true); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(false); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    [[nodiscard]] const QString& problem() const { return m_problem; }
    [[nodiscard]] bool scalarAtTop() const { return m_scalarAtTop; }

private:
    struct Level
    {
        Sink* sink = nullptr; // nullptr: skipped
        bool object = false;
        Sink* pending = nullptr; // the sink for the member whose key was read last
    };

    Sink* valueSink()
    {
        if (m_levels.empty())
            return &m_root;
        Level& level = m_levels.back();
        if (!level.sink)
            return nullptr;
        return level.object ? level.pending : level.sink->element();
    }

    template <typename Deliver> bool scalar(Deliver deliver)
    {
        if (m_levels.empty()) {
            m_scalarAtTop = true;
            m_problem = QStringLiteral("the document must be an object or an array");
            return false;
        }
        if (Sink* sink = valueSink())
            deliver(*sink);
        return true;
    }

    bool open(bool object)
    {
        if (m_levels.size() >= static_cast<std::size_t>(kDeepestNesting)) {
            m_problem = QStringLiteral("nested too deeply");
            return false;
        }
        Sink* sink = valueSink();
        if (sink && !(object ? sink->beginObject() : sink->beginArray()))
            sink = nullptr;
        m_levels.push_back(Level{sink, object, nullptr});
        return true;
    }

    bool close()
    {
        Sink* sink = m_levels.back().sink;
        m_levels.pop_back();
        if (sink)
            sink->end();
        return true;
    }

    Sink& m_root;
    std::vector<Level> m_levels;
    QString m_problem;
    bool m_scalarAtTop = false;
};

constexpr unsigned kReadFlags = rapidjson::kParseIterativeFlag | // no recursion, however deep
                                rapidjson::kParseStopWhenDoneFlag |
                                rapidjson::kParseNumbersAsStringsFlag;

} // namespace
} // namespace corvane::json

// Two scanners of RapidJSON's reader are replaced, for our reader only (this file is the only
// one that includes RapidJSON). Both are private members of RapidJSON 1.1; a newer version must
// be checked against them.
static_assert(RAPIDJSON_MAJOR_VERSION == 1 && RAPIDJSON_MINOR_VERSION == 1,
              "the number and \\u escape scanners below replace RapidJSON 1.1's");

// RapidJSON measures every number against a double's range, also when it hands the number over
// as text: it refuses 1e400, and 0e400, which is zero. The sinks read numbers from their text
// (integers exactly), so this scanner checks the grammar only and leaves the value to them.
template <>
template <>
void rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>>::ParseNumber<
    corvane::json::kReadFlags, rapidjson::StringStream, corvane::json::Driver>(
    rapidjson::StringStream& is, corvane::json::Driver& handler)
{
    const char* const start = is.src_;
    const char* p = start;
    const auto offsetOf = [&is](const char* at) { return static_cast<size_t>(at - is.head_); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The text ends in a NUL, which is no digit: no scan runs past it.
    if (*p == '-')
        ++p;
    if (*p == '0') {
        ++p;
    } else if (*p >= '1' && *p <= '9') {
        while (digit(*p))
            ++p;
    } else {
        RAPIDJSON_PARSE_ERROR(kParseErrorValueInvalid, offsetOf(p));
    }
    if (*p == '.') {
        ++p;
        if (!digit(*p))
            RAPIDJSON_PARSE_ERROR(kParseErrorNumberMissFraction, offsetOf(p));
        while (digit(*p))
            ++p;
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (!digit(*p))
            RAPIDJSON_PARSE_ERROR(kParseErrorNumberMissExponent, offsetOf(p));
        while (digit(*p))
            ++p;
    }
    is.src_ = p;
    if (!handler.RawNumber(start, static_cast<SizeType>(p - start), false))
        RAPIDJSON_PARSE_ERROR(kParseErrorTermination, offsetOf(start));
}

// RapidJSON refuses a high surrogate escape that no low one follows, but takes a low one that
// no high one precedes and writes it out as an encoded surrogate, which is not UTF-8. This
// scanner of the four hex digits refuses such a low half too. The escape's offset tells the
// two calls apart: the digits of a pair's first escape start two bytes after its backslash,
// those of its second escape eight bytes after.
template <>
template <>
unsigned
rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>>::ParseHex4<rapidjson::StringStream>(
    rapidjson::StringStream& is, size_t escapeOffset)
{
    const bool firstOfEscape = is.Tell() == escapeOffset + 2;
    unsigned codepoint = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = is.Peek();
        unsigned value = 0;
        if (c >= '0' && c <= '9') {
            value = static_cast<unsigned>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            value = static_cast<unsigned>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            value = static_cast<unsigned>(c - 'a' + 10);
        } else {
            RAPIDJSON_PARSE_ERROR_NORETURN(kParseErrorStringUnicodeEscapeInvalidHex, escapeOffset);
            return 0;
        }
        codepoint = codepoint * 16 + value;
        is.Take();
    }
    if (firstOfEscape && codepoint >= 0xDC00 && codepoint <= 0xDFFF) {
        RAPIDJSON_PARSE_ERROR_NORETURN(kParseErrorStringUnicodeSurrogateInvalid, escapeOffset);
        return 0;
    }
    return codepoint;
}

namespace corvane::json {
namespace {

qsizetype firstNonBlank(const QByteArray& bytes, qsizetype from)
{
    while (from < bytes.size() && isBlank(bytes[from]))
        ++from;
    return from;
}

// Whether the escape at this offset is \uDC00 to \uDFFF.
bool isLowSurrogateEscape(const QByteArray& bytes, qsizetype at)
{
    if (at + 4 > bytes.size())
        return false;
    const char d = bytes[at + 2];
    const char c = bytes[at + 3];
    return (d == 'd' || d == 'D') && ((c >= 'c' && c <= 'f') || (c >= 'C' && c <= 'F'));
}

// The key of the object that stands for a number beyond a double's range: a lone surrogate,
// which no document can spell (the reader refuses it escaped and as UTF-8).
const QString& beyondDoubleKey()
{
    static const QString key(QChar(0xDFFF));
    return key;
}

struct Member
{
    QString key;
    QJsonValue value;
};

// QJsonObject keeps its keys sorted and moves every later key to make room for a new one, so
// keys inserted in descending order cost quadratic time. Sorted the way QJsonObject sorts them
// (by UTF-16 code unit, as QString compares), each insert lands at the end.
QJsonObject objectOf(std::vector<Member>& members)
{
    const auto before = [](const Member& a, const Member& b) { return a.key < b.key; };
    // A file this application wrote is in order already.
    if (!std::is_sorted(members.begin(), members.end(), before))
        std::stable_sort(members.begin(), members.end(), before);
    QJsonObject object;
    for (std::size_t i = 0; i < members.size(); ++i) {
        // A repeated key keeps its last value: the stable sort left the last one last.
        if (i + 1 < members.size() && members[i + 1].key == members[i].key)
            continue;
        object.insert(members[i].key, members[i].value);
    }
    return object;
}

// Builds the value tree: one sink for every value, keeping the open containers itself.
class TreeSink : public Sink
{
public:
    void null() override { put(QJsonValue(QJsonValue::Null)); }
    void boolean(bool b) override { put(QJsonValue(b)); }
    void number(const Number& n) override
    {
        const Number::Integer integer = n.integer();
        if (integer.fit == Number::Fit::exact) {
            put(QJsonValue(integer.value));
        } else if (n.overflowsDouble()) {
            const QString text = QString::fromLatin1(n.text().data(), qsizetype(n.text().size()));
            put(QJsonObject{{beyondDoubleKey(), text}});
        } else {
            put(QJsonValue(n.toDouble()));
        }
    }
    void string(std::string_view text) override
    {
        put(QJsonValue(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
    }
    bool beginObject() override
    {
        m_open.push_back(Open{true, {}, {}, {}});
        return true;
    }
    Sink* member(std::string_view key) override
    {
        m_open.back().key = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
        return this;
    }
    bool beginArray() override
    {
        m_open.push_back(Open{false, {}, {}, {}});
        return true;
    }
    Sink* element() override { return this; }
    void end() override
    {
        Open done = std::move(m_open.back());
        m_open.pop_back();
        put(done.object ? QJsonValue(objectOf(done.members)) : QJsonValue(done.elements));
    }

    [[nodiscard]] const QJsonValue& root() const { return m_root; }

private:
    struct Open
    {
        bool object = false;
        std::vector<Member> members;
        QJsonArray elements;
        QString key;
    };

    void put(const QJsonValue& value)
    {
        if (++m_values > kMostTreeValues)
            throw Failure{QStringLiteral("more than %1 values, which no settings file holds")
                              .arg(kMostTreeValues)};
        if (m_open.empty()) {
            m_root = value;
            return;
        }
        Open& open = m_open.back();
        if (open.object)
            open.members.push_back(Member{std::move(open.key), value});
        else
            open.elements.append(value);
    }

    std::vector<Open> m_open;
    QJsonValue m_root;
    qsizetype m_values = 0;
};

// Numbers as the reader takes them: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isNumberText(QStringView text)
{
    qsizetype i = 0;
    const auto digitAt = [&text](qsizetype at) {
        return at < text.size() && text[at] >= u'0' && text[at] <= u'9';
    };
    const auto digits = [&] {
        const qsizetype from = i;
        while (digitAt(i))
            ++i;
        return i > from;
    };
    if (i < text.size() && text[i] == u'-')
        ++i;
    if (i < text.size() && text[i] == u'0')
        ++i;
    else if (!digits())
        return false;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == text.size();
}

void writeString(QByteArray& out, const QString& text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out += '"';
    qsizetype plain = 0; // start of the run not yet copied
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(utf8.constData() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    out.append(utf8.constData() + plain, utf8.size() - plain);
    out += '"';
}

void appendValue(QByteArray& out, const QJsonValue& value, int depth)
{
    const auto indent = [&out](int level) { out.append(4 * level, ' '); };
    switch (value.type()) {
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        return;
    case QJsonValue::Double:
        if (const std::optional<qint64> integer = exactInteger(value))
            out += QByteArray::number(*integer);
        else if (std::isfinite(value.toDouble()))
            out += QByteArray::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        else
            out += "null";
        return;
    case QJsonValue::String:
        writeString(out, value.toString());
        return;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        out += '[';
        for (qsizetype i = 0; i < array.size(); ++i) {
            out += i == 0 ? "\n" : ",\n";
            indent(depth + 1);
            appendValue(out, array.at(i), depth + 1);
        }
        if (!array.isEmpty()) {
            out += '\n';
            indent(depth);
        }
        out += ']';
        return;
    }
    case QJsonValue::Object: {
        if (const std::optional<QString> number = numberBeyondDouble(value)) {
            out += number->toLatin1();
            return;
        }
        const QJsonObject object = value.toObject();
        out += '{';
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            out += it == object.constBegin() ? "\n" : ",\n";
            indent(depth + 1);
            writeString(out, it.key());
            out += ": ";
            appendValue(out, it.value(), depth + 1);
        }
        if (!object.isEmpty()) {
            out += '\n';
            indent(depth);
        }
        out += '}';
        return;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    out += "null";
}

} // namespace

void read(const QByteArray& input, Sink& root)
{
    // The reader stops at a NUL terminator, which text shared from raw data may lack.
    // (data_ptr() is only looked at, the text is not changed.)
    const bool terminated =
        const_cast<QByteArray&>(input).data_ptr().isMutable() || input.isEmpty();
    const QByteArray bytes = terminated ? input : QByteArray(input.constData(), input.size());
    const qsizetype start = firstNonBlank(bytes, 0);
    if (start == bytes.size())
        refuse(bytes.size(), QStringLiteral("the document is empty"));
    // Checked for the whole text at once, so that the reader can copy strings without looking
    // at each byte: outside strings, no byte above 0x7F is JSON anyway.
    if (const std::optional<qsizetype> bad = firstInvalidUtf8(bytes.constData(), bytes.size()))
        refuse(*bad, QStringLiteral("invalid UTF-8"));

    rapidjson::Reader reader;
    rapidjson::StringStream stream(bytes.constData());
    Driver driver(root);
    const rapidjson::ParseResult result = reader.Parse<kReadFlags>(stream, driver);
    if (result.IsError()) {
        const auto at = static_cast<qsizetype>(result.Offset());
        if (result.Code() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid &&
            isLowSurrogateEscape(bytes, at))
            refuse(at, QStringLiteral("a \\u escape ends a surrogate pair it did not start"));
        if (result.Code() != rapidjson::kParseErrorTermination)
            refuse(at, problemText(result.Code()));
        refuse(driver.scalarAtTop() ? start : at, driver.problem());
    }
    // A NUL ends the reader's text early, so what follows the document is checked here.
    const qsizetype after = firstNonBlank(bytes, static_cast<qsizetype>(stream.Tell()));
    if (after != bytes.size())
        refuse(after, QStringLiteral("garbage at the end of the document"));
}

QJsonObject readObject(const QByteArray& bytes)
{
    TreeSink tree;
    read(bytes, tree);
    if (!tree.root().isObject())
        throw Failure{QStringLiteral("the document must be a JSON object")};
    return tree.root().toObject();
}

std::optional<QString> numberBeyondDouble(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue text = object.value(beyondDoubleKey());
    if (object.size() != 1 || !text.isString() || !isNumberText(text.toString()))
        return std::nullopt;
    return text.toString();
}

QByteArray write(const QJsonValue& value)
{
    QByteArray out;
    appendValue(out, value, 0);
    if (value.isArray() || (value.isObject() && !numberBeyondDouble(value)))
        out += '\n';
    return out;
}

} // namespace corvane::json
