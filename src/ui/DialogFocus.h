#pragma once

// Dialogs and message boxes show the focused control's focus as soon as they
// open, not only after the first key: a keyboard user sees where typing goes.
// A closed combo box's list no longer says an item of it is focused.
// Installed once on the application.
void ShowFocusWhenDialogsOpen();

class QAbstractItemView;
class QString;
class QWidget;
class QSize;

// The view's current item tells assistive technology it is focused only
// while the view has the focus; the user finds it again on coming back.
void FocusItemOnlyWhenFocused(QAbstractItemView* view);

// Where a file dialog opens: the folder remembered when it still exists, else
// the user's documents folder when there is one, else the home folder. Never
// a folder that is not there, which a file dialog would take as a file name.
QString StartFolder(const QString& remembered);

// Gives a window the size it wants, but no more than the free area of the
// screen it opens on (less room for the window manager's frame): at a large
// font a dialog's buttons stay on the screen.
void ResizeWithinScreen(QWidget* window, const QSize& wanted);
