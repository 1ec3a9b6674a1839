/*
 * Decodes an agent's health report JSON into a HealthReport and encodes one back into JSON.
 * Decoding goes through one slot class per record kind, built on json::RecordSlot. After
 * json::read has been handed the top ReportSlot, each slot's take builds its record from the
 * values its member sinks hold. A required member that is missing, or a bad value, throws
 * json::Failure naming its path. decodeHealthReport turns that failure into a prefixed error, and
 * decodeSupportedHealthReport also accepts only schema 1. encodeHealthReport writes the same keys
 * and leaves an optional member out when it is unset.
 */
#include "records/HealthReportJson.h"

#include "records/JsonWalk.h"

#include <QJsonArray>

namespace corvane {

namespace {

using json::Path;

// The status is required text, and text that is not one of the three statuses fails with the
// member's path and the quoted value.
HealthStatus statusAt(const json::TextSlot& slot, const Path& at, const char* key)
{
    const QString raw = slot.required(at, key);
    if (std::optional<HealthStatus> status = healthStatusFromRaw(raw))
        return *status;
    const Path where = at.key(key);
    throw json::Failure{QStringLiteral("%1 is %2 (expected \"ok\", \"warn\" or \"fail\")")
                            .arg(where.text(), json::quoted(raw))};
}

class CountsSlot : public json::RecordSlot<CountsSlot>
{
public:
    // Only ok, warn and fail get a sink; every other key gets nullptr.
    json::Sink* member(std::string_view key) override
    {
        if (key == "ok")
            return &m_ok;
        if (key == "warn")
            return &m_warn;
        if (key == "fail")
            return &m_fail;
        return nullptr;
    }
    [[nodiscard]] HealthCounts take(const Path& at) const
    {
        expectObject(at);
        return HealthCounts{count(m_ok, at, "ok"), count(m_warn, at, "warn"),
                            count(m_fail, at, "fail")};
    }

private:
    // A negative count would cancel other servers' failures in the fleet's sums.
    static qint64 count(const json::IntegerSlot& slot, const Path& at, const char* key)
    {
        // A count of -1 fails with the member's path and the value.
        const qint64 value = slot.required(at, key);
        if (value < 0) {
            const Path where = at.key(key);
            throw json::Failure{
                QStringLiteral("%1 must not be negative (it is %2)").arg(where.text()).arg(value)};
        }
        return value;
    }

    json::IntegerSlot m_ok;
    json::IntegerSlot m_warn;
    json::IntegerSlot m_fail;
};

class GroupSlot : public json::RecordSlot<GroupSlot>
{
public:
    using Item = HealthGroup;
    json::Sink* member(std::string_view key) override
    {
        if (key == "name")
            return &m_name;
        if (key == "status")
            return &m_status;
        if (key == "missing")
            return &m_missing;
        return nullptr;
    }
    [[nodiscard]] HealthGroup take(const Path& at) const
    {
        expectObject(at);
        // All three members are required; missing is read as a list slot of texts.
        return HealthGroup{m_name.required(at, "name"), statusAt(m_status, at, "status"),
                           m_missing.required(at, "missing")};
    }

private:
    json::TextSlot m_name;
    json::TextSlot m_status;
    json::TextListSlot m_missing;
};

class CheckSlot : public json::RecordSlot<CheckSlot>
{
public:
    using Item = HealthCheck;
    json::Sink* member(std::string_view key) override
    {
        if (key == "name")
            return &m_name;
        if (key == "status")
            return &m_status;
        if (key == "detail")
            return &m_detail;
        if (key == "section")
            return &m_section;
        return nullptr;
    }
    [[nodiscard]] HealthCheck take(const Path& at) const
    {
        expectObject(at);
        // All four members are required; detail and section may hold any text, empty included.
        return HealthCheck{m_name.required(at, "name"), statusAt(m_status, at, "status"),
                           m_detail.required(at, "detail"), m_section.required(at, "section")};
    }

private:
    json::TextSlot m_name;
    json::TextSlot m_status;
    json::TextSlot m_detail;
    json::TextSlot m_section;
};

class ServiceSlot : public json::RecordSlot<ServiceSlot>
{
public:
    using Item = DiscoveredService;
    json::Sink* member(std::string_view key) override
    {
        if (key == "name")
            return &m_name;
        if (key == "state")
            return &m_state;
        if (key == "detail")
            return &m_detail;
        return nullptr;
    }
    [[nodiscard]] DiscoveredService take(const Path& at) const
    {
        expectObject(at);
        // state is taken as any text and not checked here; DiscoveredService::title turns an
        // unknown state into "Unknown".
        return DiscoveredService{m_name.required(at, "name"), m_state.required(at, "state"),
                                 m_detail.required(at, "detail")};
    }

private:
    json::TextSlot m_name;
    json::TextSlot m_state;
    json::TextSlot m_detail;
};

class ReportSlot : public json::RecordSlot<ReportSlot>
{
public:
    json::Sink* member(std::string_view key) override
    {
        // Keys match exactly and case sensitively; a key not listed gets no sink.
        if (key == "checks")
            return &m_checks;
        if (key == "schema")
            return &m_schema;
        if (key == "host")
            return &m_host;
        if (key == "generatedAt")
            return &m_generatedAt;
        if (key == "uptimeSeconds")
            return &m_uptimeSeconds;
        if (key == "overall")
            return &m_overall;
        if (key == "counts")
            return &m_counts;
        if (key == "groups")
            return &m_groups;
        if (key == "diagnostics")
            return &m_diagnostics;
        if (key == "services")
            return &m_services;
        return nullptr;
    }
    [[nodiscard]] HealthReport take(const Path& top) const
    {
        // Checked before any member, so a top-level array or scalar fails with this message
        // instead of a missing-member one.
        if (held() != json::Held::wanted)
            throw json::Failure{QStringLiteral("the document must be a JSON object")};
        HealthReport report;
        // Any schema number passes here; decodeSupportedHealthReport is where schema 1 is
        // enforced.
        report.schema = m_schema.required(top, "schema");
        // host, generatedAt, uptimeSeconds, diagnostics and services may be absent and then stay
        // unset.
        report.host = m_host.optional(top, "host");
        report.generatedAt = m_generatedAt.optional(top, "generatedAt");
        report.uptimeSeconds = m_uptimeSeconds.optional(top, "uptimeSeconds");
        // overall is taken as sent and is not recomputed from the checks or counts.
        report.overall = statusAt(m_overall, top, "overall");
        // Members are taken in this order and each may throw, so a report missing both counts and
        // checks is reported as missing counts.
        report.counts = m_counts.required(top, "counts");
        report.groups = m_groups.required(top, "groups");
        report.checks = m_checks.required(top, "checks");
        report.diagnostics = m_diagnostics.optional(top, "diagnostics");
        report.services = m_services.optional(top, "services");
        return report;
    }

private:
    json::IntegerSlot m_schema;
    json::TextSlot m_host;
    json::TextSlot m_generatedAt;
    json::IntegerSlot m_uptimeSeconds;
    json::TextSlot m_overall;
    CountsSlot m_counts;
    json::ListSlot<GroupSlot> m_groups;
    json::ListSlot<CheckSlot> m_checks;
    json::TextSlot m_diagnostics;
    json::ListSlot<ServiceSlot> m_services;
};

} // namespace

Result<HealthReport> decodeHealthReport(const QByteArray& bytes)
{
    try {
        // A fresh ReportSlot for each call, since the slots hold the decoded values between read
        // and take.
        ReportSlot report;
        json::read(bytes, report);
        return report.take(Path());
    } catch (const json::Failure& failure) {
        // Only json::Failure is caught, and its what text follows the prefix.
        return Result<HealthReport>::failure(QStringLiteral("Invalid health report: ") +
                                             failure.what);
    }
}

std::variant<HealthReport, ReportDecodeError> decodeSupportedHealthReport(const QByteArray& bytes)
{
    Result<HealthReport> decoded = decodeHealthReport(bytes);
    if (!decoded)
        return ReportDecodeError{ReportDecodeError::Kind::invalid, decoded.error(), 0};
    // A well-formed report with schema 2 yields unsupportedSchema with 2 and no message, which
    // tells a newer agent's report apart from a broken one.
    if (const qint64 schema = decoded->schema; schema != 1)
        return ReportDecodeError{ReportDecodeError::Kind::unsupportedSchema, {}, schema};
    return std::move(decoded).value();
}

QJsonObject encodeHealthReport(const HealthReport& report)
{
    QJsonObject root;
    // schema, overall, counts, groups and checks are always written, the members decode requires;
    // the optional members are written only when set.
    root.insert(QStringLiteral("schema"), report.schema);
    if (report.host)
        root.insert(QStringLiteral("host"), *report.host);
    if (report.generatedAt)
        root.insert(QStringLiteral("generatedAt"), *report.generatedAt);
    if (report.uptimeSeconds)
        root.insert(QStringLiteral("uptimeSeconds"), *report.uptimeSeconds);
    // Statuses go out as rawText, the same text statusAt accepts on decode.
    root.insert(QStringLiteral("overall"), rawText(report.overall));
    root.insert(QStringLiteral("counts"),
                QJsonObject{{QStringLiteral("ok"), report.counts.ok},
                            {QStringLiteral("warn"), report.counts.warn},
                            {QStringLiteral("fail"), report.counts.fail}});
    QJsonArray groups;
    for (const HealthGroup& g : report.groups)
        groups.append(
            QJsonObject{{QStringLiteral("name"), g.name},
                        {QStringLiteral("status"), rawText(g.status)},
                        {QStringLiteral("missing"), QJsonArray::fromStringList(g.missing)}});
    root.insert(QStringLiteral("groups"), groups);
    QJsonArray checks;
    for (const HealthCheck& c : report.checks)
        checks.append(QJsonObject{{QStringLiteral("name"), c.name},
                                  {QStringLiteral("status"), rawText(c.status)},
                                  {QStringLiteral("detail"), c.detail},
                                  {QStringLiteral("section"), c.section}});
    root.insert(QStringLiteral("checks"), checks);
    if (report.diagnostics)
        root.insert(QStringLiteral("diagnostics"), *report.diagnostics);
    // A present but empty services list is written as [], so it stays apart from an absent list.
    if (report.services) {
        QJsonArray services;
        for (const DiscoveredService& s : *report.services)
            services.append(QJsonObject{{QStringLiteral("name"), s.name},
                                        {QStringLiteral("state"), s.state},
                                        {QStringLiteral("detail"), s.detail}});
        root.insert(QStringLiteral("services"), services);
    }
    // The object holds no alerts member; an Alertmanager entry's alerts appear in it only as its
    // checks.
    return root;
}

} // namespace corvane
