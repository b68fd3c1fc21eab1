#pragma once

class QSettings;

// Talbus keeps its settings under its own name (~/.config/Talbus/Talbus.conf):
// the window's place and size, the toolbar, the source of adapters confirmed
// last and the files picked.
inline constexpr const char* kSettingsOrganisation = "Talbus";
inline constexpr const char* kSettingsApplication = "Talbus";
// Where earlier versions kept them: the framework's default key name.
inline constexpr const char* kOldSettingsOrganisation =
    "Vom lokalen Anwendungs-Assistenten generierte Anwendungen";

// Moves settings kept at the old place to Talbus's own, once: only while
// there are none at the new place; the old file is removed.
void MoveOldSettings();
