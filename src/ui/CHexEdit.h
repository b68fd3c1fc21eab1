#pragma once

#include <QLineEdit>
#include <QString>
#include <cstdint>

// The write-data entry: a line edit that can filter typed characters and shows
// its text in red while a blank-separated token is longer than two characters.
class CHexEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit CHexEdit(QWidget* parent = nullptr);

    // Set by the owner; the filter acts from the next typed character, the
    // check from the next change.
    QString allowedChars;
    bool allowListMode = false;
    bool filterEnabled = false;
    uint32_t backColor = 0xFFFFFF;  // packed: red in the lowest byte
    uint32_t textColor = 0x000000;
    bool checkOnChange = false;

    static bool HasLongToken(const QString& text);

    // The character code that a key press types: Ctrl with a letter gives its
    // control code, Backspace 8; 0 when the key types nothing.
    static char16_t TypedCode(const QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // A colour scheme switched while the window runs: its own palette is
    // made again from the desktop's.
    void changeEvent(QEvent* event) override;

private:
    bool applyingColors = false;
    void OnChar(QKeyEvent* event, char16_t code);
    void OnEnChange();
    void ApplyColors();
};

QColor PackedToColor(uint32_t packed);
