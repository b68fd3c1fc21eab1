/*
 * Reads a memory on the bus to a file, writes it from a file or verifies it against one. An
 * operation takes the layout from the part list, gets its file ready, locks the controls with
 * Begin() and hands the host a task through Run(). The task's work talks to the bus; its done step
 * shows the bytes and calls End(), which unlocks the controls. The running flag spans Begin() to
 * End(): while it is set, new operations are refused, late progress can still be shown and closing
 * turns into a cancel request.
 */
#include "ui/CMemoryDlg.h"

#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTextBlock>
#include <algorithm>
#include <memory>

#include "bus/HexText.h"
#include "bus/Messages.h"
#include "bus/OutputFile.h"
#include "text/ShownText.h"
#include "ui/DialogFocus.h"
#include "ui/MemoryByteView.h"
#include "ui/MemoryFilePicker.h"
#include "ui/StepProgress.h"
#include "ui/ToolHost.h"

namespace {

// "Write 3 changed pages of 512 to the 24C256 at 0xA0?", naming a kernel bus.
std::string WriteQuestion(const MemoryLayout& layout, uint8_t slave, uint32_t changed,
                          uint32_t pages, const std::string& place) {
    // The place is appended straight after the address, so it has to bring its own leading space.
    // Only a count of exactly 1 gives "page"; 0 and 2 both give "pages".
    return "Write " + std::to_string(changed) + " changed " + (changed == 1 ? "page" : "pages") +
           " of " + std::to_string(pages) + " to the " + layout.name + " at " +
           FormatAddress(slave) + place + "?";
}

QPushButton* Button(const char* text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    // A push button in a QDialog is auto-default unless told otherwise, so Return in the custom
    // layout entry could press one of these and start an operation.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// Builds the widgets, restores the part and connects the buttons; nothing here touches the bus.
// The widgets are children of the dialog or get placed in its layouts, so Qt deletes them with it.
CMemoryDlg::CMemoryDlg(ToolHost& host, const QString& slaveText, QWidget* parent)
    : QDialog(parent), host(host), slave(slaveText) {
    setObjectName(QStringLiteral("memoryDialog"));
    setWindowTitle(QStringLiteral("Memory at %1").arg(slaveText));
    auto* grid = new QGridLayout(this);

    auto* partLabel = new QLabel(QStringLiteral("&Part"), this);
    partCombo = new QComboBox(this);
    partCombo->setObjectName(QStringLiteral("partCombo"));
    partCombo->setAccessibleName(QStringLiteral("Part"));
    for (const MemoryLayout& known : KnownMemories()) {
        partCombo->addItem(QString::fromStdString(known.name));
    }
    // Custom has to stay the last entry: the slot below, Layout() and End() all recognise it by
    // index count() - 1, not by its text.
    partCombo->addItem(QStringLiteral("Custom"));
    // The part used last on this adapter at this address, never another's:
    // a larger part's writes would corrupt a smaller memory.
    const QString lastPart = QSettings().value(PartKey()).toString();
    // findText gives -1 for a name no longer in the list, and the first entry then stays selected.
    // Layout() never stores Custom, so a restored part agrees with the custom entry starting out
    // disabled, although the slot that enables it is connected only later.
    if (const int at = partCombo->findText(lastPart); !lastPart.isEmpty() && at >= 0) {
        partCombo->setCurrentIndex(at);
    }
    partLabel->setBuddy(partCombo);
    customEdit = new QLineEdit(this);
    customEdit->setObjectName(QStringLiteral("customEdit"));
    customEdit->setAccessibleName(QStringLiteral("Custom layout"));
    customEdit->setPlaceholderText(QStringLiteral("SIZE,PAGE,ADDRESS-BYTES"));
    customEdit->setEnabled(false);
    connect(partCombo, &QComboBox::currentIndexChanged, this,
            [this](int index) { customEdit->setEnabled(index == partCombo->count() - 1); });
    grid->addWidget(partLabel, 0, 0);
    grid->addWidget(partCombo, 0, 1);
    grid->addWidget(customEdit, 0, 2, 1, 2);
    partNote = new QLabel(QString::fromUtf8(kWrongPartWarning), this);
    partNote->setObjectName(QStringLiteral("partNote"));
    partNote->setWordWrap(true);
    grid->addWidget(partNote, 1, 0, 1, 4);
    // The warning is also attached to the list itself, so assistive tools can offer it when the
    // list has the focus, not only at the label.
    partCombo->setAccessibleDescription(partNote->text());

    readButton = Button("&Read to file...", "readButton", this);
    writeButton = Button("&Write from file...", "writeButton", this);
    verifyButton = Button("&Verify with file...", "verifyButton", this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(readButton);
    buttons->addWidget(writeButton);
    buttons->addWidget(verifyButton);
    buttons->addStretch();
    grid->addLayout(buttons, 2, 0, 1, 4);

    byteView = new MemoryByteView(this);
    byteView->setObjectName(QStringLiteral("byteView"));
    byteView->setAccessibleName(QStringLiteral("Bytes read"));
    // The smallest dump is 80 zeros wide and 8 text lines high, measured in the view's own font so
    // that it grows with the font size.
    byteView->setMinimumSize(byteView->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 80,
                             byteView->fontMetrics().height() * 8);
    grid->addWidget(byteView, 3, 0, 1, 4);
    // Where F3, Shift+F3 and Ctrl+G went, in words a screen reader says too.
    byteLine = new QLabel(this);
    byteLine->setObjectName(QStringLiteral("byteLine"));
    byteLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(byteView, &MemoryByteView::Moved, byteLine, &QLabel::setText);
    byteView->OfferKeys(this);

    progress = new StepProgress(this);
    summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("summaryLabel"));
    summary->setWordWrap(true);
    grid->addWidget(byteLine, 4, 0, 1, 4);
    grid->addWidget(summary, 5, 0, 1, 4);
    cancelButton = Button("Cancel", "cancelButton", this);
    cancelButton->setEnabled(false);
    closeButton = Button("Close", "closeButton", this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(progress, 1);
    bottom->addWidget(cancelButton);
    bottom->addWidget(closeButton);
    grid->addLayout(bottom, 6, 0, 1, 4);

    // Counts as the first request to stop, so a later Escape during the same command already asks
    // for the dialog to close. The member needs this-> because the bare name host would mean the
    // constructor's parameter, which the lambda does not capture.
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        cancelAsked = true;
        this->host.CancelTool();
    });
    connect(closeButton, &QPushButton::clicked, this, &CMemoryDlg::reject);
    // An empty result means no file was picked, and nothing happens. The folder is remembered
    // before the read starts, so it is kept even if the read then fails.
    connect(readButton, &QPushButton::clicked, this, [this] {
        if (const std::optional<PickedMemoryFile> file = PickFileToSave(this, Folder())) {
            KeepFolder(file->path);
            ReadToFile(file->path, file->format);
        }
    });
    // Makes the click handler for write and verify, which differ only in the step and the picker's
    // title. The returned lambda holds copies of both, because this helper and its arguments are
    // gone once the constructor returns.
    const auto open = [this](void (CMemoryDlg::*step)(const QString&, MemoryFormat),
                             const QString& title) {
        return [this, step, title] {
            if (const std::optional<PickedMemoryFile> file =
                    PickFileToOpen(this, title, Folder())) {
                KeepFolder(file->path);
                (this->*step)(file->path, file->format);
            }
        };
    };
    connect(writeButton, &QPushButton::clicked, this,
            open(&CMemoryDlg::WriteFromFile, QStringLiteral("Write from File")));
    connect(verifyButton, &QPushButton::clicked, this,
            open(&CMemoryDlg::VerifyWithFile, QStringLiteral("Verify with File")));
    // Room for eighteen lines of the dump where the screen has it; at a large
    // font on a small screen fewer, and the buttons stay on the screen.
    ResizeWithinScreen(this, sizeHint() + QSize(0, byteView->fontMetrics().height() * 10));
}

// The base class handles the event first, and the height is measured afterwards. A layout request
// follows changes such as a longer summary text, which may need more lines at an unchanged width.
bool CMemoryDlg::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest) {
        KeepRoomForLines();
    }
    return handled;
}

// A new width changes where the labels wrap, so the height they need is worked out again.
void CMemoryDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    KeepRoomForLines();
}

void CMemoryDlg::KeepRoomForLines() {
    // A window's layout bounds it by its minimum size alone, which knows
    // nothing of how many lines a wrapped label needs at the width it has.
    if (layout() == nullptr) {
        return;
    }
    // Takes the larger of the two heights. If the plain minimum is 400 but the wrapped labels need
    // 460 at the present width, the window may not get lower than 460; once widened so that they
    // need 380, the bound falls back to 400.
    const int needed =
        std::max(layout()->totalMinimumSize().height(), layout()->totalHeightForWidth(width()));
    // Setting the minimum can itself cause a resize or another layout request, which leads back
    // here. Acting only on a changed value lets that settle.
    if (needed != minimumHeight()) {
        setMinimumHeight(needed);
    }
}

// The text goes to the summary label as well as the message box, so it can still be read in the
// dialog afterwards, until the next Begin() clears it.
void CMemoryDlg::Complain(const QString& text) {
    summary->setText(text);
    host.ToolMessages().ShowMessage(text.toStdString(), kErrorCaption, MessageIcon::Error,
                                    MessageButtons::Ok);
}

// Percent encoding keeps the place in one key, since QSettings takes '/' as a group separator. An
// adapter named "A/B" with the address "0xA0" gives "Memory/part/A%2FB%200xA0".
QString CMemoryDlg::PartKey() const {
    // One settings key a place: the adapter's name may hold a '/'.
    const QByteArray place =
        QByteArray::fromStdString(host.AdapterName() + " " + slave.toStdString())
            .toPercentEncoding();
    return QStringLiteral("Memory/part/") + QString::fromLatin1(place);
}

// Listed names and custom text go through the same parser. An empty result means the user has
// already been told why, so callers just return.
std::optional<MemoryLayout> CMemoryDlg::Layout() {
    const bool custom = partCombo->currentIndex() == partCombo->count() - 1;
    Result<MemoryLayout> layout =
        ParseMemoryLayout((custom ? customEdit->text() : partCombo->currentText()).toStdString());
    if (!layout) {
        Complain(QString::fromStdString(layout.Error()));
        return std::nullopt;
    }
    // Remembered only after the text has parsed, and never for Custom, so a custom layout leaves
    // the last listed part in the settings.
    if (!custom) {
        QSettings().setValue(PartKey(), partCombo->currentText());
    }
    return layout.Take();
}

std::optional<MemoryImage> CMemoryDlg::Image(const MemoryLayout& layout, const QString& path,
                                             MemoryFormat format) {
    // The layout's size goes along so that the file is judged against the chosen part. encodeName
    // turns the path into the bytes the file system expects.
    Result<MemoryImage> image =
        LoadMemoryImage(QFile::encodeName(path).toStdString(), layout.size, format);
    if (!image) {
        Complain(QString::fromStdString(image.Error()));  // refused before the bus is touched
        return std::nullopt;
    }
    return image.Take();
}

void CMemoryDlg::Begin(uint32_t size) {
    // Has to be set before the task reaches the host: the progress and byte callbacks in Run()
    // drop whatever arrives while it is false.
    running = true;
    byteView->Begin(size);
    byteLine->clear();
    progress->Restart();
    for (QWidget* control :
         {static_cast<QWidget*>(readButton), static_cast<QWidget*>(writeButton),
          static_cast<QWidget*>(verifyButton), static_cast<QWidget*>(partCombo),
          static_cast<QWidget*>(customEdit), static_cast<QWidget*>(closeButton)}) {
        control->setEnabled(false);
    }
    cancelButton->setEnabled(true);
    summary->clear();
    // Each command starts with no stop request, so the first Escape cancels it and does not yet
    // ask for closing.
    cancelAsked = false;
}

// Undoes Begin() on the way out of each command. Without an outcome the summary is left empty.
void CMemoryDlg::End(const std::optional<MemoryOutcome>& outcome) {
    running = false;
    for (QWidget* control : {static_cast<QWidget*>(readButton), static_cast<QWidget*>(writeButton),
                             static_cast<QWidget*>(verifyButton), static_cast<QWidget*>(partCombo),
                             static_cast<QWidget*>(closeButton)}) {
        control->setEnabled(true);
    }
    // The custom entry is left out of the loop above because it may only be enabled again while
    // Custom is selected.
    customEdit->setEnabled(partCombo->currentIndex() == partCombo->count() - 1);
    cancelButton->setEnabled(false);
    progress->Clear();
    summary->setText(outcome ? QString::fromStdString(outcome->summary) : QString());
    // Sent after the controls and the summary are in their final state, so a listener sees the
    // result, and before a postponed close is carried out.
    Q_EMIT CommandEnded();
    if (closeWhenEnded) {
        QDialog::reject();
    }
}

void CMemoryDlg::reject() {
    // Escape and close act as Cancel while a command runs: it stops (a write
    // between pages) and the dialog stays to say what it left. Asked again,
    // the dialog closes once the command has ended.
    if (running) {
        // The old value is read before it is overwritten. First Escape: cancelAsked is false, so
        // closeWhenEnded stays false and cancelAsked becomes true. Second Escape: closeWhenEnded
        // becomes true, and End() closes the dialog.
        closeWhenEnded = cancelAsked;
        cancelAsked = true;
        host.CancelTool();
        return;
    }
    QDialog::reject();
}

void CMemoryDlg::ShowBytes(const MemoryOutcome& outcome, uint32_t first, uint32_t end,
                           const std::vector<uint8_t>& file) {
    byteView->Show(outcome.bytes, first, end, outcome.differs, file);
    // Cleared before the jump to a difference below, so that a position the view reports through
    // Moved is not wiped out again.
    byteLine->clear();
    // After a verify, the first difference is where the cursor starts.
    if (outcome.differing > 0 && byteView->NextDifference()) {
        byteView->setFocus();
    }
}

QProgressBar* CMemoryDlg::Progress() const {
    return progress->Bar();
}

QString CMemoryDlg::Folder() const {
    return StartFolder(QSettings().value(QStringLiteral("Memory/folder")).toString());
}

// Stores the directory alone: "/data/dump.bin" leaves "/data". Unlike the part, this is one
// setting shared by all adapters and addresses.
void CMemoryDlg::KeepFolder(const QString& path) {
    QSettings().setValue(QStringLiteral("Memory/folder"), QFileInfo(path).absolutePath());
}

void CMemoryDlg::ReadToFile(const QString& path, MemoryFormat format) {
    const std::optional<MemoryLayout> layout = Layout();
    if (running || !layout) {
        return;
    }
    // The output file is opened before the bus is used, so a path that cannot be opened is
    // reported at once and not after a long read.
    Result<std::unique_ptr<OutputFile>> opened =
        OutputFile::Open(QFile::encodeName(path).toStdString());
    if (!opened) {
        Complain(QStringLiteral("The memory could not be saved to '%1': %2")
                     .arg(QString::fromStdString(ShownName(path.toStdString())),
                          QString::fromStdString(opened.Error())));
        return;
    }
    // Shared ownership is needed because the done step is kept in a std::function, which requires
    // a copyable callable; a captured unique_ptr would not compile.
    std::shared_ptr<OutputFile> file = opened.Take();
    Begin(layout->size);
    QPointer<CMemoryDlg> self(this);
    Run([layout = *layout](ToolBus& bus) { return bus.memory.Read(layout, bus.slave); },
        [self, file, path, format, size = layout->size](std::optional<MemoryOutcome> outcome) {
            if (outcome && outcome->ok) {
                // Saving uses only captured values, so the bytes read reach the file even if the
                // dialog has been destroyed meanwhile. If saving fails, the error replaces the
                // summary, while ok stays set and the bytes are still shown.
                const Result<void> saved =
                    SaveMemoryFile(*file, path.toStdString(), outcome->bytes, format);
                if (!saved) {
                    outcome->summary = "The memory could not be saved to '" +
                                       ShownName(path.toStdString()) + "': " + saved.Error();
                }
            }
            if (self != nullptr) {
                if (outcome) {
                    // A failed read passes the range 0 to 0, so none of its bytes are marked as
                    // read.
                    self->ShowBytes(*outcome, 0, outcome->ok ? size : 0);
                }
                self->End(outcome);
            }
        });
}

void CMemoryDlg::WriteFromFile(const QString& path, MemoryFormat format) {
    WithFile(path, format, true);
}

void CMemoryDlg::VerifyWithFile(const QString& path, MemoryFormat format) {
    WithFile(path, format, false);
}

// Wraps a command and its follow-up into a host task. Both share one optional on the heap, since
// this method may return before they run; it stays empty if the work never ran, which is how End()
// can get no outcome. The callbacks hold a QPointer, which turns null when the dialog is
// destroyed.
void CMemoryDlg::Run(std::function<MemoryOutcome(ToolBus& bus)> command, Done done) {
    auto outcome = std::make_shared<std::optional<MemoryOutcome>>();
    ToolTask task;
    task.work = [command = std::move(command), outcome](ToolBus& bus) { *outcome = command(bus); };
    task.done = [done = std::move(done), outcome] { done(std::move(*outcome)); };
    QPointer<CMemoryDlg> self(this);
    // A step told late, once the command has ended, would stand behind its
    // result: only a running command's steps are shown.
    task.progress = [self](const CommandProgress& text) {
        if (self != nullptr && self->running) {
            self->progress->Show(text);
        }
    };
    // The dump fills in as the command reads and writes.
    task.bytes = [self](uint32_t address, const QByteArray& bytes) {
        if (self != nullptr && self->running) {
            self->byteView->Fill(address, bytes);
        }
    };
    host.RunTool(std::move(task));
}

void CMemoryDlg::WithFile(const QString& path, MemoryFormat format, bool write) {
    const std::optional<MemoryLayout> layout = Layout();
    if (running || !layout) {
        return;
    }
    // Loaded before Begin(), so a refused file leaves the controls and the dump as they were.
    const std::optional<MemoryImage> image = Image(*layout, path, format);
    if (!image) {
        return;
    }
    Begin(layout->size);
    QPointer<CMemoryDlg> self(this);
    const uint32_t first = image->First();
    const uint32_t end = image->End();
    const QString name = QFileInfo(path).fileName();
    // Fetched here and copied into the task, so the work does not have to ask the host for it.
    const std::string place = host.BusPlace();
    Run(
        [write, place, layout = *layout, image = *image](ToolBus& bus) {
            if (!write) {
                return bus.memory.Verify(layout, bus.slave, image);
            }
            // Nothing is written unless the user says yes to this write.
            bus.memory.confirm = [&](uint32_t changed, uint32_t pages) {
                // Only an explicit Yes lets the write go on; any other answer counts as a refusal.
                return bus.messages.ShowMessage(
                           WriteQuestion(layout, bus.slave, changed, pages, place), "Write memory",
                           MessageIcon::Warning, MessageButtons::WriteCancel) == MessageAnswer::Yes;
            };
            MemoryOutcome outcome = bus.memory.Write(layout, bus.slave, image);
            // The question refers to this lambda's variables by reference, so it must not stay in
            // the memory object after the lambda returns.
            bus.memory.confirm = nullptr;
            return outcome;
        },
        [self, first, end, name, file = image->bytes](std::optional<MemoryOutcome> outcome) {
            if (self == nullptr) {
                return;
            }
            if (outcome) {
                self->ShowBytes(*outcome, first, end, file);
                // Added before End(), which copies the summary to the label. For a file dump.bin
                // the text ends in " File: dump.bin."
                outcome->summary += " File: " + name.toStdString() + ".";
            }
            self->End(outcome);
        });
}
