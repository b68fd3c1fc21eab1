#include "ui/CHexEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPalette>
#include <cwctype>

namespace {

constexpr char16_t kCopy = 3;
constexpr char16_t kBackspace = 8;
constexpr char16_t kPaste = 22;
constexpr char16_t kCut = 24;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kBlack = 0x000000;

bool IsWhite(QChar c) {
    return std::iswspace(static_cast<wint_t>(c.unicode())) != 0;
}

QString Trimmed(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsWhite(text[first])) {
        ++first;
    }
    while (last > first && IsWhite(text[last - 1])) {
        --last;
    }
    return text.mid(first, last - first);
}

}  // namespace

QColor PackedToColor(uint32_t packed) {
    return QColor(static_cast<int>(packed & 0xFF), static_cast<int>((packed >> 8) & 0xFF),
                  static_cast<int>((packed >> 16) & 0xFF));
}

CHexEdit::CHexEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, &CHexEdit::OnEnChange);
    ApplyColors();
}

bool CHexEdit::HasLongToken(const QString& text) {
    QString rest = Trimmed(text);
    if (rest.size() < 2) {
        return false;
    }
    bool bad = false;
    while (!rest.isEmpty()) {
        rest = Trimmed(rest);
        const qsizetype blank = rest.indexOf(QChar(u' '));
        QString token;
        if (!rest.isEmpty() && blank >= 0) {
            token = rest.left(blank);
            rest = rest.mid(blank);
        } else {
            token = rest;
            rest.clear();
        }
        if (token.size() > 2) {
            bad = true;
        }
    }
    return bad;
}

char16_t CHexEdit::TypedCode(const QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = (mods & Qt::ControlModifier) != 0 && (mods & Qt::AltModifier) == 0;
    if (ctrl && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z) {
        return static_cast<char16_t>(event->key() - Qt::Key_A + 1);
    }
    if (event->key() == Qt::Key_Backspace) {
        return kBackspace;
    }
    // Delete types no character, though X delivers it with the text 0x7F.
    if (event->key() == Qt::Key_Delete) {
        return 0;
    }
    if (ctrl) {
        return 0;
    }
    const QString text = event->text();
    if (text.size() != 1) {
        return 0;
    }
    return text[0].unicode();
}

void CHexEdit::keyPressEvent(QKeyEvent* event) {
    // Return types nothing: it is the line edit's, which tells the form.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const char16_t code = TypedCode(event);
    // Ctrl chords type no character here: they are the line edit's (select
    // all, undo, the clipboard) or, when it has no use for them, the window's.
    const Qt::KeyboardModifiers mods = event->modifiers();
    if ((mods & Qt::ControlModifier) != 0 && (mods & Qt::AltModifier) == 0) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (code == 0 && filterEnabled && event->text().size() > 1) {
        // Several characters at once (an input method, a composed key): each
        // passes the filter on its own, as if typed one by one.
        QString allowed;
        for (const QChar c : event->text()) {
            if (allowListMode && allowedChars.contains(c)) {
                allowed += c;
            }
        }
        if (!allowed.isEmpty()) {
            insert(allowed);
        }
        event->accept();
        return;
    }
    if (code == 0) {
        QLineEdit::keyPressEvent(event);  // keys that type nothing work as usual
        return;
    }
    OnChar(event, code);
}

void CHexEdit::changeEvent(QEvent* event) {
    // The scheme reaches this entry as a change of the roles it inherits; its
    // own roles follow here (setting them raises the event once more).
    const QEvent::Type type = event->type();
    if ((type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange) &&
        !applyingColors) {
        applyingColors = true;
        ApplyColors();
        applyingColors = false;
    }
    QLineEdit::changeEvent(event);
}

void CHexEdit::OnChar(QKeyEvent* event, char16_t code) {
    if (!filterEnabled) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    for (const QChar allowed : allowedChars) {
        if (code == kCopy || code == kBackspace || code == kPaste || code == kCut) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        if (allowListMode && code == allowed.unicode()) {
            QLineEdit::keyPressEvent(event);
            return;
        }
    }
    event->accept();  // dropped without a sound
}

void CHexEdit::OnEnChange() {
    if (!checkOnChange) {
        return;
    }
    const bool bad = HasLongToken(text());
    backColor = kWhite;
    textColor = bad ? kRed : kBlack;
    ApplyColors();
}

// The packed colours say which state the entry is in; what is painted follows
// the desktop's palette (dark schemes too), with a red for a token too long
// that reads on light and dark backgrounds alike.
void CHexEdit::ApplyColors() {
    static const QColor kWarningRed(224, 40, 40);
    const QPalette desktop = QApplication::palette(this);
    QPalette p = palette();
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Disabled or not, the same colours.
        p.setColor(group, QPalette::Base,
                   backColor == kWhite ? desktop.color(QPalette::Active, QPalette::Base)
                                       : PackedToColor(backColor));
        p.setColor(group, QPalette::Text,
                   textColor == kRed     ? kWarningRed
                   : textColor == kBlack ? desktop.color(QPalette::Active, QPalette::Text)
                                         : PackedToColor(textColor));
    }
    setPalette(p);
    update();
}
