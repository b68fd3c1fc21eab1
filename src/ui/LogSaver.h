#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>

#include "bus/LogExport.h"
#include "device/Result.h"

class OutputFile;
class TransferLog;

// The whole log, as shown when the save began, written a slice of rows at a
// time, one slice a turn of the event loop, so the window stays usable; the
// file is put in place only once complete.
class LogSaver : public QObject {
    Q_OBJECT

public:
    enum class Step { More, Written, Failed, Cancelled };

    // Opens `path` for writing; the reason when it cannot be.
    static Result<std::unique_ptr<LogSaver>> Open(const TransferLog& log, const QString& path,
                                                  LogFormat format);
    ~LogSaver() override;

    // Writes slice after slice until Ended.
    void Start();
    // Writes the next slice; after the last, puts the file in place.
    Step WriteSlice();
    void Cancel() { cancelled = true; }
    bool Cancelled() const { return cancelled; }

    const QString& Path() const { return path; }
    size_t RowsWritten() const { return next; }
    size_t Rows() const { return total; }
    // Why the save failed, once it has.
    const std::string& Failure() const { return failure; }

Q_SIGNALS:
    void Progress(const QString& text);
    // Whatever the end; a receiver may only deleteLater() the saver.
    void Ended(LogSaver::Step step);

private:
    void NextSlice();
    LogSaver(const TransferLog& log, std::unique_ptr<OutputFile> file, const QString& path,
             LogFormat format);

    const TransferLog& log;
    std::unique_ptr<OutputFile> file;
    QString path;
    LogFormat format;
    size_t next = 0;
    size_t total;
    bool cancelled = false;
    std::string pending;  // the header, written with the first rows
    std::string failure;
};
