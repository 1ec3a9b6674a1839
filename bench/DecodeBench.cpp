// corvane-bench-decode: decode plus service policy of a large (10 MB, 100000 checks) and a
// typical (5 KB) health report. Prints one JSON line per report size; the policy-only time
// shows where the time goes, and Qt's own document reader on the same bytes is timed beside
// the decode for comparison (the decode does not use it).
//
// Then the settings file's reader (json::readObject) on objects whose keys come in ascending,
// descending and shuffled order: 120000 keys with small values, 120000 keys padded to the
// file size limit (64 MiB), and as many small keys as fit in that limit. One JSON line each.

#include "monitor/ServicePolicy.h"
#include "records/HealthReportJson.h"
#include "records/JsonReader.h"
#include "records/JsonWalk.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <algorithm>
#include <random>
#include <vector>

using namespace corvane;

namespace {

const char* const kSections[] = {"System",   "Storage",  "Memory", "Network",
                                 "Services", "Security", "Time",   "Kernel"};

// A report shaped like the agent's, with detail texts padded so that the whole document comes
// close to targetBytes.
QByteArray makeReport(int checks, int services, qsizetype targetBytes)
{
    const auto build = [&](int pad) {
        QByteArray out;
        out.reserve(targetBytes + 4096);
        out += R"({"schema":1,"host":"bench.example","generatedAt":"2025-01-01T00:00:00Z",)"
               R"("uptimeSeconds":1234567,"overall":"fail",)";
        int ok = 0;
        int warn = 0;
        int fail = 0;
        QByteArray body;
        for (int i = 0; i < checks; ++i) {
            const char* status = i % 97 == 0 ? "fail" : (i % 13 == 0 ? "warn" : "ok");
            (i % 97 == 0 ? fail : (i % 13 == 0 ? warn : ok)) += 1;
            body += (i ? "," : "");
            body += R"({"name":"Check )" + QByteArray::number(i) + R"(","status":")" + status +
                    R"(","detail":"value )" + QByteArray::number(i * 7 % 1000) + ' ' +
                    QByteArray(pad, 'x') + R"(","section":")" +
                    kSections[i % std::size(kSections)] + "\"}";
        }
        out += R"("counts":{"ok":)" + QByteArray::number(ok) + R"(,"warn":)" +
               QByteArray::number(warn) + R"(,"fail":)" + QByteArray::number(fail) + "},";
        out += R"("groups":[)";
        for (std::size_t g = 0; g < std::size(kSections); ++g)
            out += QByteArray(g ? "," : "") + R"({"name":")" + kSections[g] +
                   R"(","status":"ok","missing":[]})";
        out += R"(],"checks":[)" + body + "],";
        out += R"("diagnostics":"none","services":[)";
        for (int s = 0; s < services; ++s)
            out += QByteArray(s ? "," : "") + R"({"name":"svc)" + QByteArray::number(s) +
                   R"x(.service","state":"running","detail":"active (running)"})x";
        out += "]}\n";
        return out;
    };
    const qsizetype bare = build(0).size();
    const int pad = std::max<qsizetype>(0, (targetBytes - bare) / std::max(1, checks));
    return build(pad);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename F> double timeMs(F&& f)
{
    QElapsedTimer clock;
    clock.start();
    f();
    return clock.nsecsElapsed() / 1e6;
}

void measure(const char* label, const QByteArray& bytes, int minRounds, double minSeconds)
{
    ServerProfile profile;
    // One service running, one the agent does not know: the policy adds a check and so copies
    // the report, its costlier path.
    profile.requiredServices = {QStringLiteral("svc1.service"),
                                QStringLiteral("not-installed.service")};

    std::vector<double> parse;
    std::vector<double> decode;
    std::vector<double> policy;
    std::vector<double> total;
    qsizetype checks = 0;
    QElapsedTimer budget;
    budget.start();
    while (static_cast<int>(total.size()) < minRounds || budget.elapsed() < minSeconds * 1000) {
        parse.push_back(timeMs([&] { (void)QJsonDocument::fromJson(bytes); }));
        std::optional<Result<HealthReport>> decoded;
        decode.push_back(timeMs([&] { decoded = decodeHealthReport(bytes); }));
        if (!decoded->ok()) {
            QTextStream(stderr) << decoded->error() << '\n';
            std::exit(1);
        }
        HealthReport applied;
        policy.push_back(timeMs([&] { applied = applyServicePolicy(decoded->value(), profile); }));
        checks = applied.checks.size();
        total.push_back(decode.back() + policy.back());
    }
    const double megabytes = bytes.size() / 1e6;
    const auto rate = [&](double ms) { return megabytes / (ms / 1e3); };
    const QJsonObject line{{QStringLiteral("label"), QString::fromLatin1(label)},
                           {QStringLiteral("bytes"), bytes.size()},
                           {QStringLiteral("checks"), checks},
                           {QStringLiteral("rounds"), static_cast<qint64>(total.size())},
                           {QStringLiteral("parseMs"), median(parse)},
                           {QStringLiteral("decodeMs"), median(decode)},
                           {QStringLiteral("policyMs"), median(policy)},
                           {QStringLiteral("totalMs"), median(total)},
                           {QStringLiteral("mbPerS"), rate(median(total))},
                           {QStringLiteral("decodeMbPerS"), rate(median(decode))},
                           {QStringLiteral("qtParseMbPerS"), rate(median(parse))}};
    QTextStream(stdout) << QJsonDocument(line).toJson(QJsonDocument::Compact) << '\n';
}

// The settings file's size limit (JsonFileSettingsStore).
constexpr qsizetype kSettingsLimit = 64 * 1024 * 1024;

// A settings object of this many keys in the given order ("ascending", "descending",
// "shuffled"), each value a text padded so that the document comes close to targetBytes, or
// the integer 1 when targetBytes is 0.
QByteArray makeSettings(int keys, const QString& order, qsizetype targetBytes)
{
    std::vector<int> numbers(static_cast<std::size_t>(keys));
    for (int i = 0; i < keys; ++i)
        numbers[static_cast<std::size_t>(i)] = i;
    if (order == QLatin1String("descending"))
        std::reverse(numbers.begin(), numbers.end());
    else if (order == QLatin1String("shuffled"))
        std::shuffle(numbers.begin(), numbers.end(), std::mt19937(20261214));
    const QByteArray width = QByteArray::number(keys - 1);
    // The comma, "monitor.key.0000042": and the value's two quotes.
    const qsizetype bare = 1 + qsizetype(sizeof "\"monitor.key.\":") - 1 + width.size() + 2;
    const qsizetype pad = targetBytes > 0 ? std::max<qsizetype>(0, targetBytes / keys - bare) : -1;
    const QByteArray value = pad >= 0 ? '"' + QByteArray(pad, 'x') + '"' : QByteArray("1");
    QByteArray out;
    out.reserve((bare + value.size()) * keys + 16);
    out += '{';
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        out += i ? ",\"monitor.key." : "\"monitor.key.";
        out += QByteArray::number(numbers[i]).rightJustified(width.size(), '0');
        out += "\":";
        out += value;
    }
    out += "}\n";
    return out;
}

void measureSettings(const char* label, int keys, qsizetype targetBytes, int rounds)
{
    for (const QString& order :
         {QStringLiteral("ascending"), QStringLiteral("descending"), QStringLiteral("shuffled")}) {
        const QByteArray bytes = makeSettings(keys, order, targetBytes);
        if (bytes.size() > kSettingsLimit) {
            QTextStream(stderr) << label << ": " << bytes.size() << " bytes is past the limit\n";
            std::exit(1);
        }
        std::vector<double> read;
        qsizetype size = 0;
        bool refused = false;
        for (int round = 0; round < rounds; ++round) {
            read.push_back(timeMs([&] {
                try {
                    size = json::readObject(bytes).size();
                } catch (const json::Failure& failure) {
                    // Past the reader's value limit the file is refused; the time to say so
                    // is what counts then.
                    if (keys <= json::kMostTreeValues) {
                        QTextStream(stderr) << failure.what << '\n';
                        std::exit(1);
                    }
                    refused = true;
                }
            }));
        }
        if (!refused && size != keys) {
            QTextStream(stderr) << label << ": read " << size << " keys of " << keys << '\n';
            std::exit(1);
        }
        const QJsonObject line{
            {QStringLiteral("label"), QStringLiteral("%1 %2").arg(QLatin1String(label), order)},
            {QStringLiteral("settings"), QString::fromLatin1(label)},
            {QStringLiteral("order"), order},
            {QStringLiteral("keys"), keys},
            {QStringLiteral("refused"), refused},
            {QStringLiteral("bytes"), bytes.size()},
            {QStringLiteral("rounds"), rounds},
            {QStringLiteral("readMs"), median(read)},
            {QStringLiteral("worstMs"), *std::max_element(read.begin(), read.end())}};
        QTextStream(stdout) << QJsonDocument(line).toJson(QJsonDocument::Compact) << '\n';
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const bool quick = arguments.contains(QStringLiteral("--once"));
    if (!arguments.contains(QStringLiteral("--settings-only"))) {
        measure("large", makeReport(100000, 200, 10'000'000), quick ? 1 : 5, quick ? 0 : 3);
        measure("typical", makeReport(30, 12, 5'000), quick ? 1 : 200, quick ? 0 : 1);
    }
    const int rounds = quick ? 1 : 3;
    measureSettings("settings 120000 keys", 120'000, 0, rounds);
    measureSettings("settings 120000 keys, 64 MiB", 120'000, kSettingsLimit - 4096, rounds);
    // "monitor.key.0000000":1, is 24 bytes: about 2.8 million keys fit in the limit.
    measureSettings("settings 64 MiB of small keys", int((kSettingsLimit - 4096) / 24), 0, rounds);
    return 0;
}
