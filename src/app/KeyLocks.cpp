/*
 * Asks the X server for the three lock indicators by name, and gives nothing when built without
 * the XKB header or when Qt has no X11 display.
 */
#include "app/KeyLocks.h"

#include <QGuiApplication>

#if __has_include(<X11/XKBlib.h>)
#include <QtGui/qguiapplication_platform.h>
#include <X11/XKBlib.h>
#define TALBUS_HAS_X11 1
#endif

std::optional<KeyLockState> ReadKeyLocks() {
#ifdef TALBUS_HAS_X11
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    Display* display = x11 != nullptr ? x11->display() : nullptr;
    if (display == nullptr) {
        return std::nullopt;
    }
    const auto named = [display](const char* name) {
        Bool on = False;
        // The last argument asks only for an atom that already exists: a name the server lacks
        // gives None and reads as off.
        const Atom atom = XInternAtom(display, name, True);
        if (atom == None || !XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr)) {
            return false;
        }
        return on == True;
    };
    return KeyLockState{named("Caps Lock"), named("Num Lock"), named("Scroll Lock")};
#else
    return std::nullopt;
#endif
}
