#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "bus/BusForm.h"
#include "bus/MemoryCommands.h"

struct ToolBus;

class ToolHost;
class QComboBox;
class QLabel;
class QLineEdit;
class MemoryByteView;
class QProgressBar;
class StepProgress;
class QPushButton;

// Tools > Memory...: reads, programs and verifies the serial EEPROM at the
// selected slave from files, on the window's runner (the window never
// freezes), and shows the bytes as i2cdump does.
class CMemoryDlg : public QDialog {
    Q_OBJECT

public:
    CMemoryDlg(ToolHost& host, const QString& slaveText, QWidget* parent = nullptr);

    // What the buttons do once their file is chosen; the format as the file
    // picker's type says (Auto: by the content read, by the suffix written).
    void ReadToFile(const QString& path, MemoryFormat format = MemoryFormat::Auto);
    void WriteFromFile(const QString& path, MemoryFormat format = MemoryFormat::Auto);
    void VerifyWithFile(const QString& path, MemoryFormat format = MemoryFormat::Auto);
    bool Running() const { return running; }

    QComboBox* PartList() const { return partCombo; }
    QLineEdit* CustomLayout() const { return customEdit; }
    MemoryByteView* ByteView() const { return byteView; }
    QLabel* ByteLine() const { return byteLine; }
    QProgressBar* Progress() const;
    QLabel* Summary() const { return summary; }
    QLabel* PartNote() const { return partNote; }
    QPushButton* CancelButton() const { return cancelButton; }

Q_SIGNALS:
    // A memory command has ended; its summary is shown.
    void CommandEnded();

public Q_SLOTS:
    void reject() override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Never lower than the wrapped lines need at this width, so the result
    // lines stand below the dump and never over it.
    void KeepRoomForLines();
    // The part chosen, or nothing with a message.
    std::optional<MemoryLayout> Layout();
    std::optional<MemoryImage> Image(const MemoryLayout& layout, const QString& path,
                                     MemoryFormat format);
    // Runs a memory command on the host; `done` gets its outcome, or nothing
    // when no slave was selected (Read's message was shown).
    using Done = std::function<void(std::optional<MemoryOutcome>)>;
    void Run(std::function<MemoryOutcome(ToolBus& bus)> command, Done done);
    // Runs a write (`write`) or verify of the file's image, showing what it read.
    void WithFile(const QString& path, MemoryFormat format, bool write);
    // A command starts: the controls locked, the dump empty to fill in.
    void Begin(uint32_t size);
    void End(const std::optional<MemoryOutcome>& outcome);
    void ShowBytes(const MemoryOutcome& outcome, uint32_t first, uint32_t end,
                   const std::vector<uint8_t>& file = {});
    // The part and the folder used last, kept for the next time; the part
    // under this adapter and address.
    QString PartKey() const;
    QString Folder() const;
    void KeepFolder(const QString& path);
    void Complain(const QString& text);

    ToolHost& host;
    QString slave;  // as the slave list shows it
    QComboBox* partCombo;
    QLineEdit* customEdit;
    QPushButton* readButton;
    QPushButton* writeButton;
    QPushButton* verifyButton;
    QPushButton* cancelButton;
    QPushButton* closeButton;
    StepProgress* progress;
    QLabel* summary;
    QLabel* partNote;
    MemoryByteView* byteView;
    QLabel* byteLine;  // the byte moved to, in words
    bool running = false;
    bool cancelAsked = false;  // an Escape or close while the command runs
    bool closeWhenEnded = false;
};
