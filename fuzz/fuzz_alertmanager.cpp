// What an Alertmanager answers, and the stored list of Alertmanager entries, on hostile bytes.
#include "records/AlertSource.h"
#include "records/AlertmanagerAlerts.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const Result<QList<ReportedAlert>> alerts = decodeAlertmanagerAlerts(bytes)) {
        // Every alert is one check, counted once, and the overall status is the worst.
        const HealthReport report = alertsReport(alerts.value());
        HealthStatus worst = HealthStatus::ok;
        for (const HealthCheck& check : report.checks)
            worst = worse(worst, check.status);
        if (report.checks.size() != alerts->size() || report.counts.ok != 0 ||
            report.counts.warn + report.counts.fail != alerts->size() || report.overall != worst)
            std::abort();
    }
    if (const Result<QList<AlertSource>> sources = decodeAlertSources(bytes)) {
        // An accepted list is stored again on the next save: it must read back the same.
        const Result<QList<AlertSource>> again =
            decodeAlertSources(encodeAlertSources(sources.value()));
        if (!again || again.value() != sources.value())
            std::abort();
    }
    return 0;
}
