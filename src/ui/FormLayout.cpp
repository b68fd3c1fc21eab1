/*
 * Builds the form's widgets from the MainFormTemplate table and keeps them placed as the client
 * area changes size. The constructor creates them, records the numbered ones and sets the tab
 * order; Dress then adds texts, icons and filters, and Place works out the geometry. Place
 * measures each label's text, so a text set later, by Dress too, gets its room only at the next
 * Place. The font of fontSource is read anew for each measurement, so a font change also takes
 * effect there. The form, as parent, owns the widgets; the map holds plain pointers.
 */
#include "ui/FormLayout.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <algorithm>
#include <vector>

#include "Version.h"
#include "ui/CHexEdit.h"
#include "ui/ElidedLabel.h"
#include "ui/FormTemplate.h"
#include "ui/SetButtonIcon.h"
#include "ui/TransferLogView.h"

// Each 16-bit half is one part of the version, in upper-case hex without leading zeros: ms
// 0x0001000A and ls 0 give 1.A.0.0, so a part of ten shows as A.
QString VersionText(uint32_t ms, uint32_t ls) {
    return QStringLiteral("Software version: %1.%2.%3.%4")
        .arg(QString::number(ms >> 16, 16).toUpper(), QString::number(ms & 0xFFFF, 16).toUpper(),
             QString::number(ls >> 16, 16).toUpper(), QString::number(ls & 0xFFFF, 16).toUpper());
}

namespace {

constexpr int kTypColumnWidth = 50;
constexpr int kFlagColumnWidth = 50;
constexpr int kDataColumnWidth = 200;
constexpr int kSearchIcon = 316;
constexpr int kWriteIcon = 317;
constexpr int kReadIcon = 318;
constexpr int kClearIcon = 320;
constexpr int kVersionControl = 1013;
const char* const kHexDigitsAndBlank = "0123456789abcdefABCDEF ";

const char* const kCountItems[] = {"1", "2", "4", "8", "16", "32", "64", "128"};

// Makes a bare widget of the template's kind; its name and place are the constructor's part. The
// constructor uses the result at once, so each ControlKind needs a case here: the null at the end
// is left for values outside the enum.
QWidget* MakeControl(const ControlTemplate& t, QWidget* parent, TransferLogModel* model) {
    const QString text = QString::fromUtf8(t.text);
    switch (t.kind) {
        case ControlKind::PushButton: {
            auto* button = new QPushButton(text, parent);
            button->setAutoDefault(false);
            return button;
        }
        case ControlKind::DropList:
            return new QComboBox(parent);
        case ControlKind::DropDown: {
            auto* combo = new QComboBox(parent);
            combo->setEditable(true);
            // Without this, Enter would add the typed text to the list.
            combo->setInsertPolicy(QComboBox::NoInsert);
            // A typed count stays as typed: no completion from the list.
            combo->setCompleter(nullptr);
            for (const char* item : kCountItems) {
                combo->addItem(QString::fromLatin1(item));
            }
            return combo;
        }
        case ControlKind::Label: {
            auto* label = new ElidedLabel(text, parent);
            label->setAlignment(t.alignment);
            return label;
        }
        case ControlKind::GroupBox: {
            auto* group = new QGroupBox(text, parent);
            // The title sits on the frame line, as in the template's look.
            group->setStyleSheet(QStringLiteral(
                "QGroupBox { border: 1px solid palette(mid); border-radius: 3px;"
                " margin-top: 0.55em; }"
                "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                " left: 7px; padding: 0 3px; }"));
            return group;
        }
        case ControlKind::ListView: {
            auto* list = new TransferLogView(parent);
            list->SetModel(model);
            return list;
        }
        case ControlKind::ListBox:
            return new QListWidget(parent);
        case ControlKind::Edit:
            return new CHexEdit(parent);
    }
    return nullptr;
}

bool IsCombo(ControlKind kind) {
    return kind == ControlKind::DropList || kind == ControlKind::DropDown;
}

// The room a label may take along its row: from its template rectangle away
// from its aligned edge, up to the nearest control beside it.
QRect RoomForLabel(const QRect& rect, Qt::Alignment alignment, int needed, int margin,
                   const std::vector<QRect>& others) {
    QRect room = rect;
    if (needed <= rect.width()) {
        return room;
    }
    const bool growsLeft = (alignment & Qt::AlignRight) != 0;
    // QRect's right edge is inclusive, hence the ones added and taken away. A left-aligned label
    // from 100 to 199 that needs 150 pixels may reach 249; a control starting at 220 with a margin
    // of 3 cuts that to 216, leaving pixels 217 to 219 free.
    int limit = growsLeft ? rect.right() + 1 - needed : rect.left() + needed - 1;
    for (const QRect& other : others) {
        // Only controls that share some of the label's height stand in its way.
        if (other.bottom() < rect.top() || other.top() > rect.bottom()) {
            continue;
        }
        // A control that overlaps the template rectangle is on neither side and sets no limit.
        if (growsLeft && other.right() < rect.left()) {
            limit = std::max(limit, other.right() + 1 + margin);
        } else if (!growsLeft && other.left() > rect.right()) {
            limit = std::min(limit, other.left() - 1 - margin);
        }
    }
    // A neighbour nearer than the margin would pull the limit inside the template rectangle; the
    // label never gets less than that.
    if (growsLeft) {
        room.setLeft(std::min(limit, rect.left()));
    } else {
        room.setRight(std::max(limit, rect.right()));
    }
    return room;
}

}  // namespace

FormLayout::FormLayout(const QWidget* fontSource, QWidget* form, TransferLogModel* model)
    : fontSource(fontSource), form(form) {
    const DialogUnits du(fontSource->font());
    std::vector<QWidget*> tabOrder;
    for (const ControlTemplate& t : MainFormTemplate()) {
        QWidget* widget = MakeControl(t, form, model);
        widget->setObjectName(QString::fromLatin1(t.objectName));
        widget->setGeometry(du.Rect(t.du));
        // Number 0 is shared by several controls, so those are reached by name alone.
        if (t.id != 0) {
            controls[t.id] = widget;
        }
        if (widget->focusPolicy() != Qt::NoFocus && t.kind != ControlKind::Label &&
            t.kind != ControlKind::GroupBox) {
            tabOrder.push_back(widget);
        }
    }
    // Group boxes only frame their neighbours: keep them beneath, out of the way
    // of clicks.
    for (QGroupBox* group : form->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly)) {
        group->lower();
    }
    // Tab runs in reading order, top to bottom and left to right, whatever the
    // template's order of creation.
    static const char* const kReadingOrder[] = {
        "slaveCombo",         "searchButton", "writeEdit",  "sendButton", "historyList",
        "clearHistoryButton", "countCombo",   "readButton", "reportList", "clearLogButton"};
    // A widget's rank is its place in kReadingOrder. A name not listed gets the length of the
    // list, 10, and so comes last; the stable sort keeps such widgets in template order.
    std::stable_sort(tabOrder.begin(), tabOrder.end(), [](QWidget* a, QWidget* b) {
        const auto rank = [](QWidget* w) {
            const QByteArray name = w->objectName().toLatin1();
            const auto* at = std::find_if(std::begin(kReadingOrder), std::end(kReadingOrder),
                                          [&](const char* n) { return name == n; });
            return at - std::begin(kReadingOrder);
        };
        return rank(a) < rank(b);
    });
    for (size_t i = 1; i < tabOrder.size(); ++i) {
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
    form->resize(TemplateSize());
}

QWidget* FormLayout::Control(int id) const {
    const auto it = controls.find(id);
    return it == controls.end() ? nullptr : it->second;
}

// Looks among the form's direct children at each call. Place relies on each template name having
// its widget there, so the children must keep their names and their parent.
QWidget* FormLayout::ControlNamed(const char* objectName) const {
    return form->findChild<QWidget*>(QString::fromLatin1(objectName), Qt::FindDirectChildrenOnly);
}

// With base units of 8 and 16, 329 by 352 dialog units come to 658 by 704 pixels.
QSize FormLayout::TemplateSize() const {
    return DialogUnits(fontSource->font()).Size(kMainFormWidthDu, kMainFormHeightDu);
}

void FormLayout::Place(QSize client) {
    const DialogUnits du(fontSource->font());
    const QSize templ = TemplateSize();
    // Either may be negative; ResizedRect then counts it as no growth, and the form keeps the
    // template's size, larger than the client area if need be.
    const int dx = client.width() - templ.width();
    const int dy = client.height() - templ.height();
    form->resize(std::max(client.width(), templ.width()),
                 std::max(client.height(), templ.height()));
    // All rectangles are worked out before the first widget is placed, since a label must see the
    // new position of controls listed after it too.
    std::vector<QRect> rects;
    std::vector<QRect> obstacles;
    for (const ControlTemplate& t : MainFormTemplate()) {
        QRect rect = du.Rect(t.du);
        if (IsCombo(t.kind)) {
            // With the list's height left in, a combo would also block labels in rows beneath it.
            rect.setHeight(du.Y(kClosedComboHeightDu));
        }
        rect = ResizedRect(rect, t, dx, dy);
        rects.push_back(rect);
        if (t.kind != ControlKind::GroupBox && t.kind != ControlKind::Label) {
            obstacles.push_back(rect);
        }
    }
    size_t index = 0;
    for (const ControlTemplate& t : MainFormTemplate()) {
        QWidget* widget = ControlNamed(t.objectName);
        QRect rect = rects[index++];
        if (auto* label = qobject_cast<ElidedLabel*>(widget)) {
            // Fonts here run wider than the template's: a label grows away from
            // its aligned edge into free space, and what still does not fit is
            // cut short, the whole text in its tooltip.
            const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 2;
            rect = RoomForLabel(rect, t.alignment, needed, du.X(2), obstacles);
            // The geometry comes first, as TextFits measures the label's present width.
            widget->setGeometry(rect);
            label->setToolTip(label->TextFits() ? QString() : label->text());
            continue;
        }
        widget->setGeometry(rect);
    }
}

void FormLayout::FitFrame(QWidget* view) const {
    auto* frame = qobject_cast<QMainWindow*>(view->window());
    if (frame == nullptr) {
        return;
    }
    // The frame's layout is brought up to date at once, so that the view's size read below is not
    // that of a layout still pending.
    if (QLayout* frameLayout = frame->layout()) {
        frameLayout->invalidate();
        frameLayout->activate();
    }
    const QSize client = view->size();
    const QSize templ = TemplateSize();
    // Only the excess is taken off: a view 700 pixels wide over a template of 658 narrows the
    // frame by 42, which keeps the room for whatever surrounds the view.
    const int shrinkW = std::max(0, client.width() - templ.width());
    const int shrinkH = std::max(0, client.height() - templ.height());
    if (shrinkW > 0 || shrinkH > 0) {
        frame->resize(frame->width() - shrinkW, frame->height() - shrinkH);
    }
}

// The casts here rest on the kinds in the template: number 1007 must stay a ListView, 1000 an Edit
// and the numbers given icons PushButtons.
void FormLayout::Dress() {
    static_cast<QLabel*>(Control(kVersionControl))
        ->setText(
            VersionText(kVersionMajor << 16 | kVersionMinor, kVersionPatch << 16 | kVersionTweak));

    // Grid lines, full-row and multiple selection and fixed row heights are the
    // log view's own; the header does not sort.
    auto* log = static_cast<TransferLogView*>(Control(1007));
    QHeaderView* header = log->horizontalHeader();
    header->resizeSection(0, kTypColumnWidth);
    header->resizeSection(1, kFlagColumnWidth);
    header->resizeSection(2, kDataColumnWidth);
    header->setStretchLastSection(true);  // Data fills the rest of the width
    log->viewport()->update();

    const auto button = [this](int id) { return static_cast<QPushButton*>(Control(id)); };
    SetButtonIcon(button(1004), QStringLiteral("Search"), kSearchIcon);
    SetButtonIcon(button(1006), QStringLiteral("Clear"), kClearIcon);
    SetButtonIcon(button(1001), QStringLiteral("Write"), kWriteIcon);
    SetButtonIcon(button(1002), QStringLiteral("Read"), kReadIcon);
    SetButtonIcon(button(1003), QStringLiteral("Clear"), kClearIcon);

    // What a screen reader says for each entry and list: its label or frame's caption.
    const struct {
        const char* objectName;
        const char* name;
    } accessible[] = {{"writeEdit", "Write data"},  {"historyList", "History"},
                      {"countCombo", "Bytes"},      {"slaveCombo", "I2C slave"},
                      {"reportList", "Reports"},    {"slaveGroup", "I2C slave"},
                      {"writeGroup", "Write data"}, {"readGroup", "Read data"}};
    for (const auto& [objectName, name] : accessible) {
        ControlNamed(objectName)->setAccessibleName(QString::fromLatin1(name));
    }
    static_cast<QLabel*>(ControlNamed("slaveLabel"))->setBuddy(ControlNamed("slaveCombo"));
    static_cast<QLabel*>(ControlNamed("bytesLabel"))->setBuddy(ControlNamed("countCombo"));
    // Both buttons are captioned Clear, so the descriptions tell them apart.
    static_cast<QPushButton*>(Control(1006))
        ->setAccessibleDescription(QStringLiteral("Clear the history"));
    static_cast<QPushButton*>(Control(1003))
        ->setAccessibleDescription(QStringLiteral("Clear the transfer log"));

    auto* edit = static_cast<CHexEdit*>(Control(1000));
    edit->filterEnabled = true;
    edit->allowedChars = QString::fromLatin1(kHexDigitsAndBlank);
    edit->allowListMode = true;
    edit->checkOnChange = true;
}
