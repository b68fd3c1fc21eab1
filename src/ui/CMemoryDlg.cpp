#include "ui/CMemoryDlg.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <memory>

#include "bus/Messages.h"
#include "bus/OutputFile.h"
#include "text/ShownText.h"
#include "ui/CTalbusView.h"

namespace {

// Where a byte's two hex digits start in a dump line ("0000: ").
constexpr int kLinePrefix = 6;

// The file picker's types; the one chosen says how the file is read or written.
const QString kMemoryFiles =
    QStringLiteral("Memory files, HEX by content (*.bin *.hex *.ihx *.ihex *.eep)");
const QString kHexFiles = QStringLiteral("Intel HEX files (*.hex *.ihx *.ihex *.eep)");
const QString kRawFiles = QStringLiteral("Raw binary files (*.bin)");
const QString kAllFiles = QStringLiteral("All files (*)");

MemoryFormat FormatOf(const QString& type) {
    return type == kHexFiles   ? MemoryFormat::IntelHex
           : type == kRawFiles ? MemoryFormat::Raw
                               : MemoryFormat::Auto;
}

QPushButton* Button(const char* text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

QString DumpText(const std::vector<uint8_t>& bytes, uint32_t first, uint32_t end) {
    QString text = QStringLiteral(
        "       0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    "
        "0123456789abcdef\n");
    for (uint32_t line = 0; line < bytes.size(); line += 16) {
        QString hex = QStringLiteral("%1:").arg(line, 4, 16, QLatin1Char('0'));
        QString chars;
        for (uint32_t i = line; i < line + 16 && i < bytes.size(); ++i) {
            if (i < first || i >= end) {
                hex += QStringLiteral(" XX");
                chars += QLatin1Char('X');
                continue;
            }
            const uint8_t b = bytes[i];
            hex += QStringLiteral(" %1").arg(b, 2, 16, QLatin1Char('0'));
            chars += b == 0x00 || b == 0xFF  ? QLatin1Char('.')
                     : b < 0x20 || b >= 0x7F ? QLatin1Char('?')
                                             : QLatin1Char(static_cast<char>(b));
        }
        text += hex + QStringLiteral("    ") + chars + QLatin1Char('\n');
    }
    return text;
}

CMemoryDlg::CMemoryDlg(CTalbusView& view, const QString& slaveText, QWidget* parent)
    : QDialog(parent), view(view) {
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
    partCombo->addItem(QStringLiteral("Custom"));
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

    byteView = new QPlainTextEdit(this);
    byteView->setObjectName(QStringLiteral("byteView"));
    byteView->setAccessibleName(QStringLiteral("Bytes read"));
    byteView->setReadOnly(true);
    byteView->setLineWrapMode(QPlainTextEdit::NoWrap);
    byteView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    byteView->setMinimumSize(byteView->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 80,
                             byteView->fontMetrics().height() * 18);
    grid->addWidget(byteView, 3, 0, 1, 4);

    progress = new QLabel(this);
    progress->setObjectName(QStringLiteral("progressLabel"));
    summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("summaryLabel"));
    summary->setWordWrap(true);
    grid->addWidget(summary, 4, 0, 1, 4);
    cancelButton = Button("Cancel", "cancelButton", this);
    cancelButton->setEnabled(false);
    closeButton = Button("Close", "closeButton", this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(progress, 1);
    bottom->addWidget(cancelButton);
    bottom->addWidget(closeButton);
    grid->addLayout(bottom, 5, 0, 1, 4);

    connect(&view, &CTalbusView::ProgressShown, progress, &QLabel::setText);
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        cancelAsked = true;
        this->view.Cancel();
    });
    connect(closeButton, &QPushButton::clicked, this, &CMemoryDlg::reject);
    connect(readButton, &QPushButton::clicked, this, [this] {
        QString type;
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("Read to File"), QString(),
            QStringList{kRawFiles, kHexFiles, kAllFiles}.join(QStringLiteral(";;")), &type);
        if (!path.isEmpty()) {
            ReadToFile(path, FormatOf(type));
        }
    });
    const auto open = [this](void (CMemoryDlg::*step)(const QString&, MemoryFormat),
                             const char* title) {
        return [this, step, title] {
            QString type;
            const QString path = QFileDialog::getOpenFileName(
                this, QString::fromLatin1(title), QString(),
                QStringList{kMemoryFiles, kHexFiles, kRawFiles, kAllFiles}.join(
                    QStringLiteral(";;")),
                &type);
            if (!path.isEmpty()) {
                (this->*step)(path, FormatOf(type));
            }
        };
    };
    connect(writeButton, &QPushButton::clicked, this,
            open(&CMemoryDlg::WriteFromFile, "Write from File"));
    connect(verifyButton, &QPushButton::clicked, this,
            open(&CMemoryDlg::VerifyWithFile, "Verify with File"));
}

void CMemoryDlg::Complain(const QString& text) {
    summary->setText(text);
    view.Messages().ShowMessage(text.toStdString(), kErrorCaption, MessageIcon::Error,
                                MessageButtons::Ok);
}

std::optional<MemoryLayout> CMemoryDlg::Layout() {
    std::string error;
    const bool custom = partCombo->currentIndex() == partCombo->count() - 1;
    std::optional<MemoryLayout> layout = ParseMemoryLayout(
        (custom ? customEdit->text() : partCombo->currentText()).toStdString(), error);
    if (!layout) {
        Complain(QString::fromStdString(error));
    }
    return layout;
}

std::optional<MemoryImage> CMemoryDlg::Image(const MemoryLayout& layout, const QString& path,
                                             MemoryFormat format) {
    std::string error;
    std::optional<MemoryImage> image =
        LoadMemoryImage(QFile::encodeName(path).toStdString(), layout.size, error, format);
    if (!image) {
        Complain(QString::fromStdString(error));  // refused before the bus is touched
    }
    return image;
}

void CMemoryDlg::Begin() {
    running = true;
    for (QWidget* control :
         {static_cast<QWidget*>(readButton), static_cast<QWidget*>(writeButton),
          static_cast<QWidget*>(verifyButton), static_cast<QWidget*>(partCombo),
          static_cast<QWidget*>(customEdit), static_cast<QWidget*>(closeButton)}) {
        control->setEnabled(false);
    }
    cancelButton->setEnabled(true);
    summary->clear();
    cancelAsked = false;
}

void CMemoryDlg::End(const std::optional<MemoryOutcome>& outcome) {
    running = false;
    for (QWidget* control : {static_cast<QWidget*>(readButton), static_cast<QWidget*>(writeButton),
                             static_cast<QWidget*>(verifyButton), static_cast<QWidget*>(partCombo),
                             static_cast<QWidget*>(closeButton)}) {
        control->setEnabled(true);
    }
    customEdit->setEnabled(partCombo->currentIndex() == partCombo->count() - 1);
    cancelButton->setEnabled(false);
    progress->clear();
    summary->setText(outcome ? QString::fromStdString(outcome->summary) : QString());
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
        closeWhenEnded = cancelAsked;
        cancelAsked = true;
        view.Cancel();
        return;
    }
    QDialog::reject();
}

void CMemoryDlg::ShowBytes(const MemoryOutcome& outcome, uint32_t first, uint32_t end) {
    byteView->setPlainText(DumpText(outcome.bytes, first, end));
    QList<QTextEdit::ExtraSelection> marks;
    QTextCharFormat differing;
    differing.setBackground(palette().brush(QPalette::Highlight));
    differing.setForeground(palette().brush(QPalette::HighlightedText));
    for (size_t i = 0; i < outcome.differs.size(); ++i) {
        if (!outcome.differs[i]) {
            continue;
        }
        const QTextBlock line =
            byteView->document()->findBlockByNumber(static_cast<int>(i / 16) + 1);
        QTextCursor cursor(line);
        cursor.setPosition(line.position() + kLinePrefix + static_cast<int>(i % 16) * 3);
        cursor.setPosition(cursor.position() + 2, QTextCursor::KeepAnchor);
        marks.append({cursor, differing});
    }
    byteView->setExtraSelections(marks);
}

void CMemoryDlg::ReadToFile(const QString& path, MemoryFormat format) {
    const std::optional<MemoryLayout> layout = Layout();
    if (running || !layout) {
        return;
    }
    std::string error;
    std::shared_ptr<OutputFile> file =
        OutputFile::Open(QFile::encodeName(path).toStdString(), error);
    if (file == nullptr) {
        Complain(QStringLiteral("The memory could not be saved to '%1': %2")
                     .arg(QString::fromStdString(ShownName(path.toStdString())),
                          QString::fromStdString(error)));
        return;
    }
    Begin();
    QPointer<CMemoryDlg> self(this);
    view.ReadMemory(*layout, [self, file, path, format,
                              size = layout->size](std::optional<MemoryOutcome> outcome) {
        std::string why;
        if (outcome && outcome->ok) {
            file->Write(MemoryFileText(path.toStdString(), outcome->bytes, format));
            if (!file->Commit(why)) {
                outcome->summary = "The memory could not be saved to '" +
                                   ShownName(path.toStdString()) + "': " + why;
            }
        }
        if (self != nullptr) {
            if (outcome) {
                self->ShowBytes(*outcome, 0, outcome->ok ? size : 0);
            }
            self->End(outcome);
        }
    });
}

void CMemoryDlg::WriteFromFile(const QString& path, MemoryFormat format) {
    WithFile(path, format, &CTalbusView::WriteMemory);
}

void CMemoryDlg::VerifyWithFile(const QString& path, MemoryFormat format) {
    WithFile(path, format, &CTalbusView::VerifyMemory);
}

void CMemoryDlg::WithFile(const QString& path, MemoryFormat format, FileCommand command) {
    const std::optional<MemoryLayout> layout = Layout();
    if (running || !layout) {
        return;
    }
    const std::optional<MemoryImage> image = Image(*layout, path, format);
    if (!image) {
        return;
    }
    Begin();
    QPointer<CMemoryDlg> self(this);
    const uint32_t first = image->First();
    const uint32_t end = image->End();
    (view.*command)(*layout, *image, [self, first, end](std::optional<MemoryOutcome> outcome) {
        if (self == nullptr) {
            return;
        }
        if (outcome) {
            self->ShowBytes(*outcome, first, end);
        }
        self->End(outcome);
    });
}
