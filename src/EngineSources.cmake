# The engine's sources, relative to src/. The engine library and the fuzz targets (a project of
# their own, built with clang) both compile this one list.
set(CORVANE_ENGINE_SOURCES
    records/Result.h
    records/TextControls.h records/TextControls.cpp
    records/HealthReport.h records/HealthReport.cpp
    records/JsonReader.h records/JsonReader.cpp
    records/JsonWalk.h records/JsonWalk.cpp
    records/HealthReportJson.h records/HealthReportJson.cpp
    records/ServerProfile.h records/ServerProfile.cpp
    records/AlertSource.h records/AlertSource.cpp
    records/AlertmanagerAlerts.h records/AlertmanagerAlerts.cpp
    probe/SSHError.h probe/SSHError.cpp
    probe/ProfileValidation.h probe/ProfileValidation.cpp
    probe/OutputBudget.h probe/OutputBudget.cpp
    probe/SSHRunner.h probe/SSHRunner.cpp
    sources/HealthSource.h
    sources/SshHealthSource.h sources/SshHealthSource.cpp
    sources/BearerTokens.h
    sources/TokenKeeper.h
    sources/TokenFile.h sources/TokenFile.cpp
    sources/AlertmanagerSource.h sources/AlertmanagerSource.cpp
    sources/AlertmanagerSilences.h sources/AlertmanagerSilences.cpp
    sources/SourceRouter.h sources/SourceRouter.cpp
    platform/SettingsStore.h
    platform/MemorySettingsStore.h platform/MemorySettingsStore.cpp
    platform/JsonFileSettingsStore.h platform/JsonFileSettingsStore.cpp
    platform/OverlaySettingsStore.h platform/OverlaySettingsStore.cpp
    platform/Clock.h
    platform/Notifier.h
    platform/DBusNotifier.h platform/DBusNotifier.cpp
    platform/SleepWatcher.h platform/SleepWatcher.cpp
    platform/ScreenLockWatcher.h platform/ScreenLockWatcher.cpp
    platform/ColorSchemeWatcher.h platform/ColorSchemeWatcher.cpp
    platform/Autostart.h platform/Autostart.cpp
    platform/SshConfigHosts.h platform/SshConfigHosts.cpp
    platform/SshConfigQuery.h platform/SshConfigQuery.cpp
    platform/LockFile.h platform/LockFile.cpp
    monitor/ServerResult.h
    monitor/Defaults.h
    monitor/RunQueue.h monitor/RunQueue.cpp
    monitor/StoredSettings.h monitor/StoredSettings.cpp
    monitor/ServicePolicy.h monitor/ServicePolicy.cpp
    monitor/HealthEvaluation.h monitor/HealthEvaluation.cpp
    monitor/StatusNotification.h monitor/StatusNotification.cpp
    monitor/FailureHint.h monitor/FailureHint.cpp
    monitor/Freshness.h monitor/Freshness.cpp
    monitor/ServerProbe.h monitor/ServerProbe.cpp
    monitor/AlertSettings.h monitor/AlertSettings.cpp
    monitor/Snooze.h monitor/Snooze.cpp
    monitor/Problems.h monitor/Problems.cpp
    monitor/AwaySummary.h monitor/AwaySummary.cpp
    monitor/AlertCenter.h monitor/AlertCenter.cpp
    monitor/AlertSilencer.h monitor/AlertSilencer.cpp
    monitor/ServerMonitor.h monitor/ServerMonitor.cpp
    monitor/SinceText.h monitor/SinceText.cpp
    history/HistoryRecords.h
    history/HistoryDatabase.h history/HistoryDatabase.cpp
    history/HistoryWriter.h history/HistoryWriter.cpp
    history/HistoryRecorder.h history/HistoryRecorder.cpp
    history/HistoryQuery.h history/HistoryQuery.cpp
)
