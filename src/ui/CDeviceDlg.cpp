/*
 * Shows the modal dialog for picking an adapter, an I2C speed and, once a SourceSwitch is set, the
 * source that adapters come from. The widgets here hold what is shown, while `logic` carries the
 * steps behind Search, OK and Cancel and reaches the lists and message boxes through the two relay
 * objects. Search, OK and the initial fill go through RunStep to the runner. Run performs the
 * initial step, executes the dialog and asks `logic` for the result. SetSourceSwitch belongs
 * before Run, since the source row decides where the focus starts.
 */
#include "ui/CDeviceDlg.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <iterator>

#include "ui/AddUnselected.h"
#include "ui/DialogFocus.h"
#include "ui/FormTemplate.h"
#include "ui/SetButtonIcon.h"

namespace {

// The size without a source row. With the row and a note the height is 65 + 18 + 32 = 115 units.
constexpr int kWidthDu = 263;
constexpr int kHeightDu = 65;
constexpr int kNoteLines = 4;
// The source row, and its note of up to four lines when there is one, above
// the rest.
constexpr int kSourceRowDu = 18;
constexpr int kNoteDu = 8 * kNoteLines;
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

// Without a runner from the caller, the dialog creates and owns one.
CDeviceDlg::CDeviceDlg(const QvxFunctions& library, MessagePort& messages, int deviceIndex,
                       QWidget* parent)
    : CDeviceDlg(library, messages, deviceIndex, std::make_unique<CommandRunner>(), nullptr,
                 parent) {}

CDeviceDlg::CDeviceDlg(const QvxFunctions& library, MessagePort& messages, int deviceIndex,
                       CommandRunner& runner, QWidget* parent)
    : CDeviceDlg(library, messages, deviceIndex, nullptr, &runner, parent) {}

// Exactly one of `own` and `shared` is expected to be set: with neither, `runner` would be bound
// through a null pointer. Members are initialized in the order the class declares them, so
// ownRunner has to be declared before runner, and runner before the relays and `logic` that use
// it.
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

    // Created in tab order. The source row is shown once the window offers
    // sources (SetSourceSwitch).
    sourceCombo = new QComboBox(this);
    sourceCombo->setObjectName(QStringLiteral("sourceCombo"));
    sourceCombo->setAccessibleName(QStringLiteral("Source"));
    // An entry's position equals its index in Backends(); OnSourceChosen and ShowSource both rely
    // on that.
    for (const Backend& backend : Backends()) {
        sourceCombo->addItem(QString::fromUtf8(backend.name));
    }
    libraryButton = Button(this, "libraryButton", "Library...");
    libraryButton->setAccessibleName(QStringLiteral("Library..."));
    libraryButton->setToolTip(QStringLiteral("Pick the Quorvex device library file"));
    sourceLabel = new QLabel(QStringLiteral("Source"), this);
    // A note to read and copy from (a modprobe line, a udev rule): it wraps,
    // can be selected, and the keyboard reaches it.
    sourceNote = new QLabel(this);
    sourceNote->setObjectName(QStringLiteral("sourceNote"));
    sourceNote->setWordWrap(true);
    sourceNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    sourceNote->setTextFormat(Qt::PlainText);
    sourceNote->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    sourceNote->setFocusPolicy(Qt::StrongFocus);
    searchButton = Button(this, "searchButton", "Search");
    searchButton->setAccessibleName(QStringLiteral("Search"));
    deviceCombo = new QComboBox(this);
    deviceCombo->setObjectName(QStringLiteral("deviceCombo"));
    deviceCombo->setAccessibleName(QStringLiteral("Quorvex"));
    deviceLabel = new QLabel(QStringLiteral("Quorvex"), this);
    speedCombo = new QComboBox(this);
    speedCombo->setObjectName(QStringLiteral("speedCombo"));
    speedCombo->setAccessibleName(QStringLiteral("I2C speed"));
    // Added in table order, so SpeedSelection is an index into kSpeedEntries.
    for (const SpeedEntry& entry : kSpeedEntries) {
        speedCombo->addItem(QString::fromLatin1(entry.text));
    }
    speedLabel = new QLabel(QStringLiteral("I2C speed"), this);
    // On Linux a screen reader names a combo box by the label it is the buddy of.
    sourceLabel->setBuddy(sourceCombo);
    deviceLabel->setBuddy(deviceCombo);
    speedLabel->setBuddy(speedCombo);
    okButton = Button(this, "okButton", "OK");
    okButton->setAccessibleName(QStringLiteral("OK"));
    cancelButton = Button(this, "cancelButton", "Cancel");
    cancelButton->setAccessibleName(QStringLiteral("Cancel"));
    // Starts without the source row. sourceNote has to exist by now, because Place reads and hides
    // it.
    Place(false);
    // Reading order: the source row, the device list and its Search, the
    // speed, then OK and Cancel.
    QWidget* const order[] = {sourceCombo,  libraryButton, sourceNote, deviceCombo,
                              searchButton, speedCombo,    okButton,   cancelButton};
    // Each call links one pair, so the pairs have to be set from first to last for the chain to
    // hold.
    for (size_t i = 1; i < std::size(order); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }

    // `activated` is sent for the user's choice only. The setCurrentIndex call in ShowSource
    // therefore does not start another switch.
    connect(sourceCombo, &QComboBox::activated, this, &CDeviceDlg::OnSourceChosen);
    // Picking a file here switches to that library even when another source is in use; a cancelled
    // picker changes nothing.
    connect(libraryButton, &QPushButton::clicked, this, [this] {
        const std::string path = PickFile(SourceKind::QuorvexLibrary);
        if (!path.empty()) {
            ChooseSource({SourceKind::QuorvexLibrary, path});
        }
    });
    connect(searchButton, &QPushButton::clicked, this,
            [this] { RunStep([this] { logic.OnBnClickedSearchAdapters(); }); });
    connect(okButton, &QPushButton::clicked, this,
            [this] { RunStep([this] { logic.OnBnClickedOk(); }); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { logic.OnCancel(); });
}

// Lays out the whole dialog in dialog units and sets its fixed size. Everything below the source
// row moves down by `y`: 0 without sources, 18 with the row alone, 50 with a note as well. It can
// be called again whenever the note's text or the presence of sources changes.
void CDeviceDlg::Place(bool withSources) {
    const DialogUnits du(font());
    const bool note = withSources && !sourceNote->text().isEmpty();
    const int y = withSources ? kSourceRowDu + (note ? kNoteDu : 0) : 0;
    for (QWidget* widget :
         {static_cast<QWidget*>(sourceCombo), static_cast<QWidget*>(sourceLabel)}) {
        widget->setVisible(withSources);
    }
    sourceNote->setVisible(note);
    // With sources, the button's visibility is left alone, since ShowSource decides it from the
    // backend.
    if (!withSources) {
        libraryButton->setVisible(false);
    }
    sourceLabel->setGeometry(du.Rect({7, 10, 36, 8}));
    sourceCombo->setGeometry(du.Rect({47, 7, 147, kClosedComboHeightDu}));
    libraryButton->setGeometry(du.Rect({207, 7, 50, 14}));
    sourceNote->setGeometry(du.Rect({47, 23, 210, 8 * kNoteLines}));
    searchButton->setGeometry(du.Rect({207, 7 + y, 50, 14}));
    deviceCombo->setGeometry(du.Rect({47, 7 + y, 147, kClosedComboHeightDu}));
    deviceLabel->setGeometry(du.Rect({7, 10 + y, 36, 8}));
    speedCombo->setGeometry(du.Rect({47, 23 + y, 76, kClosedComboHeightDu}));
    speedLabel->setGeometry(du.Rect({7, 26 + y, 34, 8}));
    okButton->setGeometry(du.Rect({81, 44 + y, 50, 14}));
    cancelButton->setGeometry(du.Rect({133, 44 + y, 50, 14}));
    setFixedSize(du.Size(kWidthDu, kHeightDu + y));
}

// Null takes the source row away again. Otherwise `logic` takes over the naming of the current
// choice, and the row shows that choice without loading anything.
void CDeviceDlg::SetSourceSwitch(SourceSwitch* switcher) {
    sources = switcher;
    Place(sources != nullptr);
    if (sources != nullptr) {
        const LibraryChoice& current = sources->CurrentSource();
        logic.naming = current.naming;
        ShowSource(current);
    }
}

QLabel* CDeviceDlg::SourceNote() const {
    return sourceNote;
}

// Brings the source row in line with a choice: the selected entry, the Library button, the note
// and whether the speed can be chosen. It switches nothing itself, so it also serves to put the
// row back after a cancelled pick.
void CDeviceDlg::ShowSource(const LibraryChoice& choice) {
    const std::span<const Backend> backends = Backends();
    const Backend& backend = BackendOf(choice.source.kind);
    // The index comes from pointer subtraction, so BackendOf has to return a reference into the
    // same array that Backends() spans, not to a copy.
    sourceCombo->setCurrentIndex(static_cast<int>(&backend - backends.data()));
    libraryButton->setVisible(backend.file == SourceFile::Optional);
    // Why the source chosen last is not in use, why this one cannot be used,
    // or why it will list nothing.
    QStringList lines;
    // The fallback text comes first, then the error or, only if there is none, the notice. Empty
    // texts add no line.
    for (const std::string* text :
         {&choice.fallback, !choice.error.empty() ? &choice.error : &choice.notice}) {
        if (!text->empty()) {
            lines << QString::fromStdString(*text);
        }
    }
    const QString note = lines.join(QLatin1Char('\n'));
    sourceNote->setText(note);
    sourceNote->setToolTip(note);
    sourceNote->setAccessibleName(note);
    // Comes after setText, because Place looks at the note's text to decide whether to make room
    // for it.
    Place(true);
    // The kernel sets its buses' speed: the list offers no choice there.
    const bool kernel = choice.source.kind == SourceKind::LinuxBuses;
    // Disabling the list keeps its current index, so SpeedSelection still returns it.
    speedCombo->setEnabled(!kernel);
    speedCombo->setToolTip(kernel ? QStringLiteral("The kernel sets the speed of its I\u00B2C "
                                                   "buses; Talbus cannot change it.")
                                  : QString());
}

// Gets the path a backend needs before switching. A required file is asked for each time, an
// optional one is taken from the last pick and may be empty, and a backend without a file gets an
// empty path.
void CDeviceDlg::OnSourceChosen(int index) {
    if (sources == nullptr || index < 0 || index >= static_cast<int>(Backends().size())) {
        return;
    }
    const Backend& backend = Backends()[static_cast<size_t>(index)];
    std::string path;
    if (backend.file == SourceFile::Required) {
        path = PickFile(backend.kind);
        if (path.empty()) {
            // The combo box already shows the entry the user clicked, so it has to be set back to
            // the source in use.
            ShowSource(sources->CurrentSource());  // nothing picked: as it was
            return;
        }
    } else if (backend.file == SourceFile::Optional) {
        path = sources->PickedFile(backend.kind);
    }
    ChooseSource({backend.kind, path});
}

// Returns an empty string when the user cancels. The picker starts in the folder of the file last
// picked for this kind, if there is one. Paths are kept in the file system's encoding, hence
// decodeName on the way in and encodeName on the way out.
std::string CDeviceDlg::PickFile(SourceKind kind) {
    const Backend& backend = BackendOf(kind);
    const QString picked =
        sources != nullptr ? QFile::decodeName(sources->PickedFile(kind).c_str()) : QString();
    const QString path = QFileDialog::getOpenFileName(
        this, QString::fromLatin1(backend.pickerTitle),
        StartFolder(picked.isEmpty() ? QString() : QFileInfo(picked).absolutePath()),
        QString::fromLatin1(backend.pickerFilter));
    return QFile::encodeName(path).toStdString();
}

// Switches the source and then resets what `logic` knew of the old one, in this order: the switch
// needs the dialog's open handle so that the old library can close it, and the new table has to be
// in place before the search step runs.
void CDeviceDlg::ChooseSource(const Source& source) {
    if (sources == nullptr) {
        return;
    }
    // With AdapterSource this reference is to the choice it owns, which the next switch destroys,
    // so it must not be kept beyond this call.
    const LibraryChoice& now = sources->SwitchSource(source, logic.openHandle);
    logic.openHandle = nullptr;
    // Handles and the list position mean nothing in another library.
    logic.listedHandles = {};
    logic.deviceIndex = -1;
    logic.SetLibrary(now.library.Functions());
    logic.naming = now.naming;
    ShowSource(now);
    if (now.error.empty()) {
        RunStep([this] { logic.OnBnClickedSearchAdapters(); });
        // As when the dialog opens: a list of one has it selected.
        if (deviceCombo->count() == 1) {
            deviceCombo->setCurrentIndex(0);
        }
    } else {
        // No search runs after a failed load, so the old source's devices are removed here; the
        // note already gives the reason.
        deviceCombo->clear();
    }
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
    // Focus starts where reading does: at the source when it is offered.
    (sourceCombo->isVisibleTo(this) ? static_cast<QWidget*>(sourceCombo) : searchButton)
        ->setFocus();
}

DeviceSelectionResult CDeviceDlg::Run() {
    OnInitDialog();
    // Closing the window or pressing Escape ends exec with Rejected, so `logic` is asked for a
    // result in those cases too.
    const bool accepted = exec() == QDialog::Accepted;
    return logic.Result(accepted);
}

void CDeviceDlg::ClearDevices() {
    deviceCombo->clear();
}

void CDeviceDlg::AddDevice(const std::string& text) {
    // A new entry is not selected by being added; selecting is left to SelectDevice or to the case
    // of a single device in ChooseSource.
    AddUnselected(deviceCombo, QString::fromStdString(text));
}

int CDeviceDlg::DeviceCount() const {
    return deviceCombo->count();
}

int CDeviceDlg::DeviceSelection() const {
    return deviceCombo->currentIndex();
}

void CDeviceDlg::SelectDevice(int index) {
    // An index outside the list clears the selection, so a remembered position that no longer
    // exists does no harm. SelectSpeed follows the same rule.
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

// Ends the exec call in Run, which turns the code back into `accepted`.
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
    // A focused combo box or note is no QPushButton, so Enter there presses nothing.
    if (auto* button = qobject_cast<QPushButton*>(focusWidget());
        button != nullptr && button->isEnabled()) {
        button->click();
    }
    // Accepted even when no button was pressed, so that Enter does not travel on to a parent
    // widget.
    event->accept();
}
