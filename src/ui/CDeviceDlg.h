#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "bus/CommandRunner.h"
#include "bus/RelayedForm.h"
#include "connection/DeviceSelection.h"
#include "connection/RelayedDeviceDialog.h"
#include "ui/SourceSwitch.h"

class QComboBox;
class QLabel;
class QPushButton;

// "Select Quorvex": lists the attached adapters and a bus speed, and switches
// the chosen adapter into I2C mode on OK. The search and OK steps reach the
// library as tasks of the runner, each ended before the dialog goes on.
class CDeviceDlg : public QDialog, public DeviceDialogPort {
    Q_OBJECT

public:
    CDeviceDlg(const QvxFunctions& library, MessagePort& messages, int deviceIndex,
               CommandRunner& runner, QWidget* parent = nullptr);
    // With a runner of its own.
    CDeviceDlg(const QvxFunctions& library, MessagePort& messages, int deviceIndex,
               QWidget* parent = nullptr);

    // Offers the window's sources above the device list; the dialog's
    // library and naming follow the one in use.
    void SetSourceSwitch(SourceSwitch* switcher);
    // Switches to `source` (what picking it in the list does, its file
    // chosen) and searches again when it can be used.
    void ChooseSource(const Source& source);

    // The opening steps: the search (its messages come before the dialog
    // shows), the preselections and the button icons.
    void OnInitDialog();

    // Runs the dialog modally, opening steps first.
    DeviceSelectionResult Run();

    DeviceDialogLogic& Logic() { return logic; }
    QComboBox* DeviceList() const { return deviceCombo; }
    QComboBox* SpeedList() const { return speedCombo; }
    QPushButton* SearchButton() const { return searchButton; }
    QPushButton* OkButton() const { return okButton; }
    QPushButton* CancelButton() const { return cancelButton; }
    QComboBox* SourceList() const { return sourceCombo; }
    QLabel* SourceNote() const;

    // DeviceDialogPort
    void ClearDevices() override;
    void AddDevice(const std::string& text) override;
    int DeviceCount() const override;
    int DeviceSelection() const override;
    void SelectDevice(int index) override;
    std::string DeviceText(int index) const override;
    int SpeedSelection() const override;
    void SelectSpeed(int index) override;
    void EndDialog(bool accepted) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CDeviceDlg(const QvxFunctions& library, MessagePort& messages, int deviceIndex,
               std::unique_ptr<CommandRunner> own, CommandRunner* shared, QWidget* parent);
    // One step of the dialog's logic, on the runner's worker.
    void RunStep(const std::function<void()>& step);
    void Place(bool withSources);
    void ShowSource(const LibraryChoice& choice);
    void OnSourceChosen(int index);
    std::string PickFile(SourceKind kind);

    std::unique_ptr<CommandRunner> ownRunner;
    CommandRunner& runner;
    RelayedDeviceDialog relayedDialog;
    RelayedMessages relayedMessages;
    DeviceDialogLogic logic;
    SourceSwitch* sources = nullptr;
    QComboBox* sourceCombo;
    QPushButton* libraryButton;
    QLabel* sourceLabel;
    QLabel* sourceNote;
    QLabel* deviceLabel;
    QLabel* speedLabel;
    QPushButton* searchButton;
    QComboBox* deviceCombo;
    QComboBox* speedCombo;
    QPushButton* okButton;
    QPushButton* cancelButton;
};
