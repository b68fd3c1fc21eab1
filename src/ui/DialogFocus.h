#pragma once

// Dialogs and message boxes show the focused control's focus as soon as they
// open, not only after the first key: a keyboard user sees where typing goes.
// Installed once on the application.
void ShowFocusWhenDialogsOpen();
