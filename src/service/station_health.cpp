#include "service/station_health.h"

#include <algorithm>

#include "base/format_text.h"

namespace {

std::optional<double> DataDiskFreePercent(const StationMetrics& figures) {
  const auto data = std::ranges::find(figures.folders, std::string("data"), &StationMetrics::Folder::role);
  if (data == figures.folders.end() || !data->freeBytes || !data->totalBytes || *data->totalBytes == 0) {
    return std::nullopt;
  }
  return 100.0 * static_cast<double>(*data->freeBytes) / static_cast<double>(*data->totalBytes);
}

}  // namespace

void StationHealth::tick(TimePoint now, const std::function<StationMetrics()>& figures, ServiceStatusFacts status) {
  if (notifier_ != nullptr) notifier_->tick(now);
  if (!lastFigures_ || now - *lastFigures_ >= kFiguresPeriod) {
    lastFigures_ = now;
    const StationMetrics gathered = figures();
    dataDiskFreePercent_ = DataDiskFreePercent(gathered);
    replaceMetricsFile(now, gathered);
  }
  if (notifier_ == nullptr) return;
  status.diskFreePercent = dataDiskFreePercent_;
  notifier_->status(FormatServiceStatus(status));
}

void StationHealth::setMetricsPath(const std::filesystem::path& path) {
  if (path == metricsFile_.path()) return;
  metricsFile_.setPath(path);
  metricsFileFailing_ = false;  // another file: its failure is its own
}

void StationHealth::replaceMetricsFile(TimePoint now, const StationMetrics& figures) {
  const std::optional<bool> written = metricsFile_.update(now, figures);
  if (!written || *written != metricsFileFailing_) return;
  metricsFileFailing_ = !*written;
  if (metricsFileFailing_) {
    report_(LogLevel::kWarning, FormatText("$HST:Metrics file %s cannot be written", metricsFile_.path().c_str()));
  } else {
    report_(LogLevel::kInfo, FormatText("$HST:Metrics file %s written again", metricsFile_.path().c_str()));
  }
}
