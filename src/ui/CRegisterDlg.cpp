/*
 * Shows the 256 registers of one slave in a grid, reads them once or over and over, writes single
 * cells and feeds each result to a plot. Reads and writes are tasks handed to the host through
 * Launch: the work part talks to the bus, and the done part brings the result back into the
 * dialog. The running flag is set before a task is launched and cleared in its done part, so the
 * dialog has at most one task under way. A watch is a chain rather than a fixed beat, since the
 * single-shot timer is armed again only once a result has been handled. A cell edited during a
 * task waits in pendingWrite and goes ahead of the next poll.
 */
#include "ui/CRegisterDlg.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "bus/BusForm.h"
#include "bus/Messages.h"
#include "bus/OutputFile.h"
#include "bus/Registers.h"
#include "device/I2CAdapter.h"
#include "text/ShownText.h"
#include "ui/DialogFocus.h"
#include "ui/RegisterGrid.h"
#include "ui/RegisterPlot.h"
#include "ui/ToolHost.h"

namespace {

// The wait in milliseconds before a task the host refused is offered again.
constexpr int kRetryMs = 10;

// Pads to at least two lower-case hex digits, so 10 gives "0a". Callers that want capitals convert
// this result before joining it to "0x", which keeps the x small.
QString Hex2(unsigned value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0'));
}

}  // namespace

// The signals are connected last, after the widgets have their starting values, so setting those
// values runs none of the handlers.
CRegisterDlg::CRegisterDlg(ToolHost& host, const QString& slaveText, QWidget* parent)
    : QDialog(parent), host(host), slaveText(slaveText.toStdString()) {
    setWindowTitle(QStringLiteral("Registers of ") + slaveText);
    setObjectName(QStringLiteral("registerDialog"));

    grid = new RegisterGrid(this);

    readButton = new QPushButton(QStringLiteral("&Read all"), this);
    readButton->setObjectName(QStringLiteral("readAllButton"));
    watchBox = new QCheckBox(QStringLiteral("&Watch"), this);
    watchBox->setObjectName(QStringLiteral("watchBox"));
    auto* everyLabel = new QLabel(QStringLiteral("&Every"), this);
    intervalBox = new QSpinBox(this);
    intervalBox->setObjectName(QStringLiteral("intervalBox"));
    intervalBox->setRange(kShortestIntervalMs, 60000);
    intervalBox->setValue(kDefaultIntervalMs);
    intervalBox->setSuffix(QStringLiteral(" ms"));
    intervalBox->setAccessibleName(QStringLiteral("Watch every"));
    everyLabel->setBuddy(intervalBox);
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return typed in a
    // field such as the plot list would then press one of them.
    closeButton->setAutoDefault(false);
    readButton->setAutoDefault(false);
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("registerStatus"));
    status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto* plotLabel = new QLabel(QStringLiteral("&Plot"), this);
    plotEdit = new QLineEdit(this);
    plotEdit->setObjectName(QStringLiteral("plotEdit"));
    plotEdit->setAccessibleName(QStringLiteral("Registers to plot"));
    plotEdit->setPlaceholderText(QStringLiteral("0x00 0x10w"));
    plotEdit->setToolTip(QStringLiteral(
        "Registers to plot while watching: 0x10 for a byte, 0x10w for a word (low byte first)"));
    plotLabel->setBuddy(plotEdit);
    scalesBox = new QCheckBox(QStringLiteral("&Own scales"), this);
    scalesBox->setToolTip(QStringLiteral(
        "Each register on a scale of its own, from its lowest value (0 %) to its highest (100 %)"));
    pauseBox = new QCheckBox(QStringLiteral("P&ause"), this);
    clearButton = new QPushButton(QStringLiteral("C&lear"), this);
    saveButton = new QPushButton(QStringLiteral("&Save samples..."), this);
    for (QPushButton* button : {clearButton, saveButton}) {
        button->setAutoDefault(false);
    }
    plot = new RegisterPlot(this);
    auto* plotRow = new QHBoxLayout;
    plotRow->addWidget(plotLabel);
    plotRow->addWidget(plotEdit, 1);
    plotRow->addWidget(scalesBox);
    plotRow->addWidget(pauseBox);
    plotRow->addWidget(clearButton);
    plotRow->addWidget(saveButton);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(readButton);
    buttons->addWidget(watchBox);
    buttons->addWidget(everyLabel);
    buttons->addWidget(intervalBox);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid, 1);
    layout->addLayout(plotRow);
    layout->addWidget(plot);
    layout->addWidget(status);
    layout->addLayout(buttons);
    ResizeWithinScreen(this, QSize(760, 720));
    clock.start();

    // Single shot, so a slow read cannot let polls pile up: the time between two polls is the
    // interval plus what the read itself takes.
    pollTimer.setSingleShot(true);
    connect(&pollTimer, &QTimer::timeout, this, &CRegisterDlg::Poll);
    connect(readButton, &QPushButton::clicked, this, &CRegisterDlg::ReadAll);
    connect(watchBox, &QCheckBox::toggled, this, &CRegisterDlg::SetWatching);
    connect(closeButton, &QPushButton::clicked, this, &CRegisterDlg::reject);
    connect(grid, &RegisterGrid::Edited, this, &CRegisterDlg::OnCellEdited);
    // Runs on Return and when the field loses focus. A list that does not parse only puts its
    // error in the status line; the series already plotted stay.
    connect(plotEdit, &QLineEdit::editingFinished, this, [this] {
        QString error;
        std::optional<std::vector<PlotSeries>> chosen = ParsePlotSeries(plotEdit->text(), error);
        if (!chosen) {
            status->setText(error);
            return;
        }
        plot->SetSeries(std::move(*chosen));
    });
    connect(scalesBox, &QCheckBox::toggled, plot, &RegisterPlot::SetOwnScales);
    connect(pauseBox, &QCheckBox::toggled, plot, &RegisterPlot::SetPaused);
    connect(clearButton, &QPushButton::clicked, plot, &RegisterPlot::Clear);
    connect(saveButton, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("Save Samples"), StartFolder(QString()),
            QStringLiteral("CSV files (*.csv);;All files (*)"));
        // An empty path means the file picker was cancelled.
        if (!path.isEmpty()) {
            // As the filter offers: a name without a suffix gets .csv.
            SaveSamples(QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".csv") : path);
        }
    });
}

bool CRegisterDlg::SaveSamples(const QString& path) {
    Result<std::unique_ptr<OutputFile>> file =
        OutputFile::Open(QFile::encodeName(path).toStdString());
    // Starts out as a failure carrying the error from opening. If the file did open, Commit's
    // result replaces it, so the one check below covers both a failed open and a failed commit.
    Result<void> saved = Result<void>::Failure(file ? std::string() : file.Error());
    if (file) {
        (*file)->Write(plot->Csv());
        saved = (*file)->Commit();
    }
    if (!saved) {
        host.ToolMessages().ShowMessage("The samples could not be saved to '" +
                                            ShownName(path.toStdString()) + "': " + saved.Error(),
                                        kErrorCaption, MessageIcon::Error, MessageButtons::Ok);
        return false;
    }
    status->setText(QStringLiteral("%1 samples saved to %2.")
                        .arg(plot->SampleCount())
                        .arg(QString::fromStdString(ShownName(path.toStdString()))));
    return true;
}

QTableWidgetItem* CRegisterDlg::Cell(int reg) const {
    return grid->Cell(reg);
}

bool CRegisterDlg::ChangedMark(int reg) const {
    return grid->ChangedMark(reg);
}

bool CRegisterDlg::DifferenceMark(int reg) const {
    return grid->DifferenceMark(reg);
}

namespace {

// Where a watch's polls put their rows: nowhere. Ten polls a second would
// grow the log without end and bury what the user did.
class Unlogged : public TransferLogSink {
public:
    void AddReportRow(std::string_view, const ReportSlot&) override {}
    void AddTextRow(std::string_view, std::string_view) override {}
    void AddSeparatorRow() override {}
    void ClearLog() override {}
};

}  // namespace

// Reads registers 0 to 255 in one block-mode dump. The work and done parts share the values
// through a shared_ptr, because both outlive this call. While another task is under way the
// request is dropped, not queued.
void CRegisterDlg::ReadAll() {
    if (running) {
        return;
    }
    running = true;
    readButton->setEnabled(false);
    auto values = std::make_shared<std::vector<std::optional<uint16_t>>>();
    ToolTask task;
    // A watch leaves the form usable between its polls, and reads only the
    // slave it watches.
    task.lockForm = !watching;
    task.slave = watching ? slaveText : std::string();
    // Copied now because the work runs later, when the watch may have been switched off. It also
    // spares the work from touching the dialog, which may be gone by then.
    const bool unlogged = watching;
    task.work = [values, unlogged](ToolBus& bus) {
        Unlogged nowhere;
        TransferLogSink& log = unlogged ? static_cast<TransferLogSink&>(nowhere) : bus.form;
        RegisterCommands registers(bus.adapter, log, bus.messages);
        // Polls stay out of the capture as out of the log: memory stays flat.
        auto captured = unlogged ? std::exchange(bus.adapter.captured, nullptr)
                                 : std::function<void(CapturedMessage)>();
        *values = registers.Dump(bus.slave, RegisterDump{RegisterMode::Block, 0, kRegisters - 1});
        // Puts the capture callback back only if it was taken out above. After a logged read
        // `captured` is an empty function, and storing that would end the capture for later
        // commands.
        if (unlogged) {
            bus.adapter.captured = std::move(captured);
        }
    };
    // The dialog can be destroyed while the task runs. The QPointer then turns null and the result
    // is dropped.
    QPointer<CRegisterDlg> self(this);
    const bool polled = watching;
    task.done = [self, values, polled] {
        if (self != nullptr) {
            self->running = false;
            self->readButton->setEnabled(true);
            self->Show(*values, polled);
        }
    };
    Launch(std::move(task));
}

// Running stays true through the retries, so no second read or write can slip in between. The
// timer has the dialog as its context, so a retry still waiting is dropped when the dialog is
// destroyed.
void CRegisterDlg::Launch(ToolTask task) {
    // The runner may still be finishing the last command: try again shortly.
    if (!host.RunTool(task)) {
        QTimer::singleShot(kRetryMs, this, [this, task] { Launch(task); });
    }
}

void CRegisterDlg::Show(const std::vector<std::optional<uint16_t>>& values, bool polled) {
    if (polled && host.SelectedSlaveText() != slaveText) {
        Stop(QStringLiteral("Watch stopped: the slave changed."));
        return;
    }
    int unread = 0;
    for (int reg = 0; reg < kRegisters; ++reg) {
        // Registers beyond the end of the result count as unread, so an empty result gives 256
        // unread ones.
        const std::optional<uint16_t> value = static_cast<size_t>(reg) < values.size()
                                                  ? values[static_cast<size_t>(reg)]
                                                  : std::nullopt;
        const std::optional<uint8_t> byte =
            value ? std::optional<uint8_t>(static_cast<uint8_t>(*value)) : std::nullopt;
        unread += byte ? 0 : 1;
        // Taken before grid->Show puts the new value in place. A mark needs both values known:
        // 0x10 followed by 0x11 is marked, while an unread register that now gives 0x11 is not.
        const std::optional<uint8_t> before = grid->Values()[static_cast<size_t>(reg)];
        if (polled && byte && before && *byte != *before) {
            grid->MarkChanged(reg);
        }
        grid->Show(reg, byte);
    }
    // Comes after the loop so the sample holds the new values. Its time is in milliseconds since
    // the dialog was built, and a single Read all adds a sample too.
    plot->Add(clock.elapsed(), grid->Values());
    if (unread > 0 && watching) {
        // One message, then no more polls: never a box a poll.
        Stop(QStringLiteral("Watch stopped: %1 registers could not be read.").arg(unread));
        host.ToolMessages().ShowMessage("Reading the registers failed; Watch stopped.",
                                        kErrorCaption, MessageIcon::Error, MessageButtons::Ok);
    } else if (unread > 0) {
        status->setText(QStringLiteral("%1 registers could not be read (XX).").arg(unread));
    } else if (!watching) {
        status->setText(QStringLiteral("All 256 registers read."));
    }
    Q_EMIT Updated();
    // The waiting write goes first, and its own done part arms the timer again, so the poll is not
    // armed here as well.
    if (TakePendingWrite()) {
        return;
    }
    if (watching) {
        // The interval is read at each arming, so a change in the box counts from the next poll
        // on.
        pollTimer.start(intervalBox->value());
    }
}

// Call it only once running is false, since WriteRegister ignores calls made during a task. The
// pair is copied out and the slot emptied before the write starts, so the same write is not
// started twice.
bool CRegisterDlg::TakePendingWrite() {
    if (!pendingWrite) {
        return false;
    }
    const auto [reg, value] = *pendingWrite;
    pendingWrite.reset();
    WriteRegister(reg, value);
    return true;
}

// Reached from the timer and directly when a watch starts. The selected slave is checked here
// before the read and again in Show after it, as the selection can change in between.
void CRegisterDlg::Poll() {
    if (!watching) {
        return;
    }
    if (running) {
        pollTimer.start(intervalBox->value());  // a write is on its way
        return;
    }
    // The slave the view selects is the one watched; another ends the watch.
    if (host.SelectedSlaveText() != slaveText) {
        Stop(QStringLiteral("Watch stopped: the slave changed."));
        return;
    }
    ReadAll();
}

void CRegisterDlg::SetWatching(bool on) {
    if (on == watching) {
        return;
    }
    // Set before setChecked, whose toggled signal calls this method again; the test at the top
    // then ends that second call.
    watching = on;

    watchBox->setChecked(on);
    if (on) {
        status->setText(QStringLiteral("Watching every %1 ms.").arg(intervalBox->value()));
        // With a task under way no poll starts here: its done part sees watching set and arms the
        // timer.
        if (!running) {
            Poll();
        }
    } else {
        pollTimer.stop();
    }
}

// Ends the watch from code, with the box's signal blocked so SetWatching is not entered. The
// status text is replaced even if no watch was on, and an empty one clears it.
void CRegisterDlg::Stop(const QString& why) {
    if (watching) {
        watching = false;
        pollTimer.stop();
        const QSignalBlocker quiet(watchBox);
        watchBox->setChecked(false);
    }
    status->setText(why);
}

void CRegisterDlg::OnCellEdited(int reg, const QString& text) {
    bool ok = false;
    const unsigned value = text.toUInt(&ok, 16);
    // The length limit keeps the value within a byte: "5" is taken as 0x05, while "100" and "0x5"
    // are refused and the cell goes back to its last known value.
    if (!ok || text.size() > 2) {
        grid->Show(reg, grid->Values()[static_cast<size_t>(reg)]);
        status->setText(QStringLiteral("A register takes two hex digits, such as 5a."));
        return;
    }
    if (running) {
        // A poll is on its way: the write follows it.
        pendingWrite = {reg, static_cast<uint8_t>(value)};
        return;
    }
    WriteRegister(reg, static_cast<uint8_t>(value));
}

// Writes one register, reads it back if the write succeeded, and shows what came back. Unlike a
// poll it uses the form as its log, so its rows appear even during a watch.
void CRegisterDlg::WriteRegister(int reg, uint8_t value) {
    if (running || reg < 0 || reg >= kRegisters) {
        return;
    }
    running = true;
    auto written = std::make_shared<bool>(false);
    auto back = std::make_shared<std::optional<std::vector<uint8_t>>>();
    ToolTask task;
    task.work = [reg, value, written, back](ToolBus& bus) {
        RegisterCommands registers(bus.adapter, bus.form, bus.messages);
        *written = registers.WriteRegisters(bus.slave, static_cast<uint32_t>(reg), {value});
        if (*written) {
            *back = registers.ReadRegisters(bus.slave, static_cast<uint32_t>(reg), 1);
        }
        bus.form.AddSeparatorRow();
    };
    QPointer<CRegisterDlg> self(this);
    task.done = [self, reg, value, written, back] {
        if (self == nullptr) {
            return;
        }
        self->running = false;
        const std::optional<uint8_t> read =
            *back ? std::optional<uint8_t>((**back)[0]) : std::nullopt;
        const QString name = QStringLiteral("0x") + Hex2(static_cast<unsigned>(reg)).toUpper();
        // A failed read-back counts as a difference too. Writing 0x5A to register 0x10 and reading
        // 0x58 gives "Register 0x10: wrote 0x5A, reads back 0x58."; with no answer the text ends
        // in "nothing".
        const bool differs = *written && (!read || *read != value);
        const QString difference =
            differs ? QStringLiteral("Register %1: wrote 0x%2, reads back %3.")
                          .arg(name, Hex2(value).toUpper(),
                               read ? QStringLiteral("0x") + Hex2(*read).toUpper()
                                    : QStringLiteral("nothing"))
                    : QString();
        self->grid->MarkDifference(reg, differs, difference);
        // Without a value read back, the cell returns to the last known one, so the typed text
        // does not pass for the register's content.
        self->grid->Show(reg, read ? read : self->grid->Values()[static_cast<size_t>(reg)]);
        if (!*written) {
            self->status->setText(QStringLiteral("Register %1 was not written.").arg(name));
            self->host.ToolMessages().ShowMessage("Error occurred during write.", kErrorCaption,
                                                  MessageIcon::Error, MessageButtons::Ok);
        } else if (differs) {
            self->status->setText(difference);
        } else {
            self->status->setText(
                QStringLiteral("Register %1 holds 0x%2.").arg(name, Hex2(value).toUpper()));
        }
        Q_EMIT self->Updated();
        // The order of the two tests matters: a waiting write must start whether or not a watch is
        // on, and only without one is the next poll armed here.
        if (!self->TakePendingWrite() && self->watching) {
            self->pollTimer.start(self->intervalBox->value());
        }
    };
    Launch(std::move(task));
}

void CRegisterDlg::reject() {
    // The watch ends with the dialog; a read in flight finishes on its own.
    Stop(QString());
    QDialog::reject();
}
