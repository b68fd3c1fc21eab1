/*
 * Shows memory bytes as a hex dump in a read-only text view, marks those that differ from a file's
 * and steps between them. Show puts up a whole dump with its differences; Begin followed by calls
 * to Fill builds one up piece by piece. The vectors hold the values and the text is only their
 * picture: ByteCursor turns an address into a text position and AddressAt a point back into an
 * address, so both depend on the layout of one heading line and then 16 bytes a line.
 */
#include "ui/MemoryByteView.h"

#include <QAction>
#include <QEvent>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QInputDialog>
#include <QLineEdit>
#include <QTextBlock>
#include <QToolTip>
#include <algorithm>

#include "bus/MemoryDump.h"

namespace {

// A difference's own colours, not the selection's: a warm background that
// reads on light and on dark schemes, with the text chosen to go with it.
QTextCharFormat DifferenceFormat(const QPalette& palette) {
    const bool dark = palette.color(QPalette::Base).lightness() < 128;
    QTextCharFormat format;
    format.setBackground(dark ? QColor(150, 80, 10) : QColor(255, 196, 110));
    format.setForeground(dark ? QColor(255, 255, 255) : QColor(0, 0, 0));
    format.setFontWeight(QFont::Bold);
    return format;
}

QString Hex2(uint8_t value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QString DumpText(const std::vector<uint8_t>& bytes, uint32_t first, uint32_t end) {
    return QString::fromStdString(MemoryDumpText(bytes, first, end));
}

MemoryByteView::MemoryByteView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The cursor shows where F3 and Ctrl+G went.
    setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
}

void MemoryByteView::Show(const std::vector<uint8_t>& shown, uint32_t first, uint32_t end,
                          const std::vector<bool>& differing,
                          const std::vector<uint8_t>& fileBytes) {
    bytes = shown;
    differs = differing;
    file = fileBytes;
    current.reset();
    // The text is set before Mark runs, as the cursors made there must point into the new text.
    setPlainText(DumpText(bytes, first, end));
    Mark();
}

QTextCursor MemoryByteView::ByteCursor(uint32_t address) const {
    // Block 0 is the heading, so address 0x12A, 298, is in block 298 / 16 + 1 = 19. It is byte 10
    // of its line, and at three characters a byte after a prefix of 6 its two digits stand at
    // columns 36 and 37.
    const QTextBlock line = document()->findBlockByNumber(static_cast<int>(address / 16) + 1);
    // "0120: " or, above 64 KiB, "10120: ".
    const int prefix = static_cast<int>(line.text().indexOf(QLatin1Char(':'))) + 2;
    QTextCursor cursor(line);
    cursor.setPosition(line.position() + prefix + static_cast<int>(address % 16) * 3);
    cursor.setPosition(cursor.position() + 2, QTextCursor::KeepAnchor);
    return cursor;
}

void MemoryByteView::Mark() {
    QList<QTextEdit::ExtraSelection> marks;
    const QTextCharFormat format = DifferenceFormat(palette());
    for (size_t i = 0; i < differs.size() && i < bytes.size(); ++i) {
        if (differs[i]) {
            marks.append({ByteCursor(static_cast<uint32_t>(i)), format});
        }
    }
    setExtraSelections(marks);
}

QString MemoryByteView::ByteText(uint32_t address) const {
    if (address >= bytes.size()) {
        return {};
    }
    // The 0x is kept out of the upper-casing. Four digits are a minimum: 0x012A, but 0x1012A above
    // 64 KiB.
    QString text = QStringLiteral("0x%1: %2")
                       .arg(QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0')).toUpper(),
                            Hex2(bytes[address]));
    if (address < differs.size() && differs[address] && address < file.size()) {
        text += QStringLiteral(", file has ") + Hex2(file[address]);
    }
    return text;
}

void MemoryByteView::Begin(uint32_t size) {
    // Until Fill brings real values, known tells the 0xFF put here from an 0xFF that was read.
    // Begin must run before Fill, as it sizes both vectors.
    bytes.assign(size, 0xFF);
    known.assign(size, false);
    differs.clear();
    file.clear();
    current.reset();
    setExtraSelections({});
    setPlainText(DumpText(bytes, 0, 0));
}

void MemoryByteView::Fill(uint32_t address, const QByteArray& data) {
    if (address >= bytes.size()) {
        return;
    }
    const uint32_t end =
        std::min<uint32_t>(static_cast<uint32_t>(bytes.size()), address + data.size());
    for (uint32_t i = address; i < end; ++i) {
        bytes[i] = static_cast<uint8_t>(data[static_cast<qsizetype>(i - address)]);
        known[i] = true;
    }
    QTextCursor cursor(document());
    // Starts at the line that holds the address and rewrites whole lines: 16 bytes at 0x18 touch
    // the lines of 0x10 and 0x20.
    for (uint32_t line = address / 16 * 16; line < end; line += 16) {
        const QTextBlock block = document()->findBlockByNumber(static_cast<int>(line / 16) + 1);
        if (!block.isValid()) {
            break;
        }
        cursor.setPosition(block.position());
        // A block's length counts its line break; leaving that out keeps the lines from running
        // together.
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        cursor.insertText(QString::fromStdString(
            MemoryDumpLine(bytes, line, [this](uint32_t i) { return bool(known[i]); })));
    }
}

bool MemoryByteView::GoTo(uint32_t address) {
    if (address >= bytes.size()) {
        return false;
    }
    // The search for differences goes on from here; a click in the text does not move it.
    current = address;
    setTextCursor(ByteCursor(address));
    ensureCursorVisible();
    const QString text = ByteText(address);
    setAccessibleDescription(text);
    Q_EMIT Moved(text);
    return true;
}

bool MemoryByteView::NextDifference() {
    // Without a current byte the search starts at 0, and it does not wrap: with differences at 5
    // and 9 it gives 5, then 9, then false and stays at 9.
    const size_t from = current ? *current + 1 : 0;
    for (size_t i = from; i < differs.size(); ++i) {
        if (differs[i]) {
            return GoTo(static_cast<uint32_t>(i));
        }
    }
    return false;
}

bool MemoryByteView::PreviousDifference() {
    // Without a current byte this starts past the end, so the last difference comes first. The
    // current byte may also lie beyond the end of differs, which Begin empties, hence the check in
    // the loop.
    size_t i = current ? *current : differs.size();
    while (i > 0) {
        --i;
        if (i < differs.size() && differs[i]) {
            return GoTo(static_cast<uint32_t>(i));
        }
    }
    return false;
}

std::optional<uint32_t> MemoryByteView::AddressAt(const QPoint& point) const {
    const QTextCursor at = cursorForPosition(point);
    const int line = at.blockNumber();
    const int prefix = static_cast<int>(at.block().text().indexOf(QLatin1Char(':'))) + 2;
    const int column = at.positionInBlock() - prefix;
    // Without a colon the prefix comes to 1, so the line is no dump line. The blank after a byte
    // counts as that byte's, since column / 3 is the same for all three characters.
    if (line < 1 || prefix < 2 || column < 0 || column >= 16 * 3) {
        return std::nullopt;
    }
    const uint32_t address = static_cast<uint32_t>((line - 1) * 16 + column / 3);
    return address < bytes.size() ? std::optional<uint32_t>(address) : std::nullopt;
}

bool MemoryByteView::viewportEvent(QEvent* event) {
    // Over a differing byte the tooltip gives the file's value too.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<uint32_t> address = AddressAt(help->pos());
        if (address) {
            QToolTip::showText(help->globalPos(), ByteText(*address), viewport());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QPlainTextEdit::viewportEvent(event);
}

void MemoryByteView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        Mark();  // a scheme switched: colours that read on it
    }
    QPlainTextEdit::changeEvent(event);
}

void MemoryByteView::OfferKeys(QWidget* window) {
    const auto addKey = [this, window](const char* text, const QKeySequence& keys, auto step) {
        auto* action = new QAction(QString::fromLatin1(text), window);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, step);
        window->addAction(action);
    };
    addKey("Next difference", QKeySequence(Qt::Key_F3), [this] { NextDifference(); });
    addKey("Previous difference", QKeySequence(Qt::SHIFT | Qt::Key_F3),
           [this] { PreviousDifference(); });
    addKey("Go to address...", QKeySequence(Qt::CTRL | Qt::Key_G), [this, window] {
        bool ok = false;
        const QString text =
            QInputDialog::getText(window, QStringLiteral("Go to Address"),
                                  QStringLiteral("Address (hex):"), QLineEdit::Normal, {}, &ok);
        QString digits = text.trimmed();
        if (digits.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
            digits = digits.mid(2);
        }
        bool valid = false;
        const uint address = digits.toUInt(&valid, 16);
        // Cancelling says nothing. A text that is no hex number converts to 0, so valid is tested
        // before GoTo, which would otherwise jump to the first byte.
        if (ok && !(valid && GoTo(address))) {
            Q_EMIT Moved(QStringLiteral("No byte at %1.").arg(text.trimmed()));
        }
    });
}
