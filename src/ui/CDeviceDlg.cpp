#include "ui/CDeviceDlg.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "ui/AddUnselected.h"
#include "ui/FormTemplate.h"
#include "ui/SetButtonIcon.h"

namespace {

constexpr int kWidthDu = 263;
constexpr int kHeightDu = 65;
constexpr int kSearchIcon = 316;
constexpr int kOkIcon = 322;

QPushButton* Button(QWidget* parent, const char* name, const char* text) {
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    // No default button: Enter never ends the dialog by itself.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

CDeviceDlg::CDeviceDlg(const QvxFunctions& library, MessagePort& messages, int deviceIndex,
                       QWidget* parent)
    : CDeviceDlg(library, messages, deviceIndex, std::make_unique<CommandRunner>(), nullptr,
                 parent) {}

CDeviceDlg::CDeviceDlg(const QvxFunctions& library, MessagePort& messages, int deviceIndex,
                       CommandRunner& runner, QWidget* parent)
    : CDeviceDlg(library, messages, deviceIndex, nullptr, &runner, parent) {}

CDeviceDlg::CDeviceDlg(const QvxFunctions& library, MessagePort& messages, int deviceIndex,
                       std::unique_ptr<CommandRunner> own, CommandRunner* shared, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ownRunner(std::move(own)),
      runner(shared != nullptr ? *shared : *ownRunner),
      relayedDialog(*this, runner),
      relayedMessages(messages, runner),
      logic(library, relayedDialog, relayedMessages, deviceIndex) {
    setWindowTitle(QStringLiteral("Select Quorvex"));
    setObjectName(QStringLiteral("deviceDialog"));
    const DialogUnits du(font());

    // Created in tab order.
    searchButton = Button(this, "searchButton", "Search");
    searchButton->setGeometry(du.Rect({207, 7, 50, 14}));
    deviceCombo = new QComboBox(this);
    deviceCombo->setObjectName(QStringLiteral("deviceCombo"));
    deviceCombo->setGeometry(du.Rect({47, 7, 147, kClosedComboHeightDu}));
    auto* deviceLabel = new QLabel(QStringLiteral("Quorvex"), this);
    deviceLabel->setGeometry(du.Rect({7, 10, 36, 8}));
    speedCombo = new QComboBox(this);
    speedCombo->setObjectName(QStringLiteral("speedCombo"));
    speedCombo->setGeometry(du.Rect({47, 23, 76, kClosedComboHeightDu}));
    for (const SpeedEntry& entry : kSpeedEntries) {
        speedCombo->addItem(QString::fromLatin1(entry.text));
    }
    auto* speedLabel = new QLabel(QStringLiteral("I2C speed"), this);
    speedLabel->setGeometry(du.Rect({7, 26, 34, 8}));
    okButton = Button(this, "okButton", "OK");
    okButton->setGeometry(du.Rect({81, 44, 50, 14}));
    cancelButton = Button(this, "cancelButton", "Cancel");
    cancelButton->setGeometry(du.Rect({133, 44, 50, 14}));
    setFixedSize(du.Size(kWidthDu, kHeightDu));

    connect(searchButton, &QPushButton::clicked, this,
            [this] { RunStep([this] { logic.OnBnClickedSearchAdapters(); }); });
    connect(okButton, &QPushButton::clicked, this,
            [this] { RunStep([this] { logic.OnBnClickedOk(); }); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { logic.OnCancel(); });
}

void CDeviceDlg::RunStep(const std::function<void()>& step) {
    // The dialog is modal and the steps are short: it waits for each, serving
    // the lists and boxes the step asks for meanwhile.
    runner.Run(step);
}

void CDeviceDlg::OnInitDialog() {
    RunStep([this] { logic.OnInitDialog(); });
    SetButtonIcon(searchButton, QStringLiteral("Search"), kSearchIcon);
    SetButtonIcon(okButton, QStringLiteral("OK"), kOkIcon);
    searchButton->setFocus();
}

DeviceSelectionResult CDeviceDlg::Run() {
    OnInitDialog();
    const bool accepted = exec() == QDialog::Accepted;
    return logic.Result(accepted);
}

void CDeviceDlg::ClearDevices() {
    deviceCombo->clear();
}

void CDeviceDlg::AddDevice(const std::string& text) {
    AddUnselected(deviceCombo, QString::fromStdString(text));
}

int CDeviceDlg::DeviceCount() const {
    return deviceCombo->count();
}

int CDeviceDlg::DeviceSelection() const {
    return deviceCombo->currentIndex();
}

void CDeviceDlg::SelectDevice(int index) {
    deviceCombo->setCurrentIndex(index >= 0 && index < deviceCombo->count() ? index : -1);
}

std::string CDeviceDlg::DeviceText(int index) const {
    return deviceCombo->itemText(index).toStdString();
}

int CDeviceDlg::SpeedSelection() const {
    return speedCombo->currentIndex();
}

void CDeviceDlg::SelectSpeed(int index) {
    speedCombo->setCurrentIndex(index >= 0 && index < speedCombo->count() ? index : -1);
}

void CDeviceDlg::EndDialog(bool accepted) {
    done(accepted ? Accepted : Rejected);
}

void CDeviceDlg::keyPressEvent(QKeyEvent* event) {
    // There is no default button, so Enter presses the focused button, as Space
    // does, and nothing else; OK still runs its own steps.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter) {
        QDialog::keyPressEvent(event);
        return;
    }
    if (auto* button = qobject_cast<QPushButton*>(focusWidget());
        button != nullptr && button->isEnabled()) {
        button->click();
    }
    event->accept();
}
