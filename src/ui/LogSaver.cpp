/*
 * Saves a log's rows to a file in slices run from the event loop. Start queues the first
 * NextSlice; each writes one slice and queues the next until WriteSlice returns something other
 * than More, which Ended reports. The log is held by reference and must outlive the saver; rows
 * added after Open are left out.
 */
#include "ui/LogSaver.h"

#include <QFile>
#include <QTimer>
#include <algorithm>

#include "bus/OutputFile.h"
#include "bus/TransferLog.h"

namespace {

constexpr size_t kRowsPerSlice = 4000;

}  // namespace

Result<std::unique_ptr<LogSaver>> LogSaver::Open(const TransferLog& log, const QString& path,
                                                 LogFormat format) {
    Result<std::unique_ptr<OutputFile>> file =
        OutputFile::Open(QFile::encodeName(path).toStdString());
    if (!file) {
        return Result<std::unique_ptr<LogSaver>>::Failure(file.Error());
    }
    return std::unique_ptr<LogSaver>(new LogSaver(log, file.Take(), path, format));
}

LogSaver::LogSaver(const TransferLog& log, std::unique_ptr<OutputFile> file, const QString& path,
                   LogFormat format)
    : log(log),
      file(std::move(file)),
      path(path),
      format(format),
      total(log.RowCount()),
      pending(LogHeaderLine(format)) {}

LogSaver::~LogSaver() = default;

void LogSaver::Start() {
    QTimer::singleShot(0, this, &LogSaver::NextSlice);
}

void LogSaver::NextSlice() {
    const Step step = WriteSlice();
    if (step != Step::More) {
        Q_EMIT Ended(step);
        return;
    }
    Q_EMIT Progress(QStringLiteral("Saving row %1 of %2").arg(next).arg(total));
    QTimer::singleShot(0, this, &LogSaver::NextSlice);
}

LogSaver::Step LogSaver::WriteSlice() {
    // A cancel is noticed only here, so a slice under way is finished first.
    if (cancelled) {
        file.reset();  // the old file stays as it was
        return Step::Cancelled;
    }
    // Holds the header on the first slice and nothing later; an empty log still gets its header
    // and is committed in the same call.
    std::string chunk = std::move(pending);
    pending.clear();
    // 9000 rows go out as 4000, 4000 and 1000.
    const size_t end = std::min(total, next + kRowsPerSlice);
    for (; next < end; ++next) {
        chunk += LogRowLine(log, next, format);
    }
    if (!file->Write(chunk)) {
        // Only to learn why: a failed file is never put in place.
        failure = file->Commit().Error();
        return Step::Failed;
    }
    if (next < total) {
        return Step::More;
    }
    const Result<void> written = file->Commit();
    failure = written.Error();
    return written ? Step::Written : Step::Failed;
}
