#pragma once

#include <QPlainTextEdit>
#include <cstdint>
#include <optional>
#include <vector>

// The memory dialog's bytes as i2cdump shows them, and after a verify the
// differences: marked in a colour of their own that reads on light and dark
// schemes, the file's value in the tooltip, and a way from one to the next
// (F3, Shift+F3) or to any address (Ctrl+G).
class MemoryByteView : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit MemoryByteView(QWidget* parent = nullptr);

    // The memory's bytes, "XX" outside [first, end); `differs` and `file`
    // (empty for none) name the bytes that differ from a file and its values.
    void Show(const std::vector<uint8_t>& bytes, uint32_t first, uint32_t end,
              const std::vector<bool>& differs = {}, const std::vector<uint8_t>& file = {});

    // While a command runs: a dump of `size` unknown bytes, filled in as
    // bytes come.
    void Begin(uint32_t size);
    void Fill(uint32_t address, const QByteArray& data);

    // Moves to the next or previous differing byte after or before the one
    // at the cursor; false when there is none.
    bool NextDifference();
    bool PreviousDifference();
    // Moves to a byte; false when the dump does not hold it.
    bool GoTo(uint32_t address);
    // F3, Shift+F3 and Ctrl+G (which asks for the address) as shortcuts of
    // `window`, so they work wherever its focus is.
    void OfferKeys(QWidget* window);
    // Where the cursor is, and what it says of that byte ("0x1234: 5A, file
    // has 5B"); nothing before the first move.
    std::optional<uint32_t> Current() const { return current; }
    QString ByteText(uint32_t address) const;

Q_SIGNALS:
    // The byte moved to, in words; for the dialog's line and screen readers.
    void Moved(const QString& text);

protected:
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Mark();
    QTextCursor ByteCursor(uint32_t address) const;
    std::optional<uint32_t> AddressAt(const QPoint& point) const;

    std::vector<uint8_t> bytes;
    std::vector<bool> known;  // while filling in
    std::vector<bool> differs;
    std::vector<uint8_t> file;
    std::optional<uint32_t> current;
};

// The bytes as i2cdump shows them: a header, then 16 a line with the
// address, the hex bytes and their characters; bytes outside [first, end)
// read "XX".
QString DumpText(const std::vector<uint8_t>& bytes, uint32_t first, uint32_t end);
