#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// The transfer log as assistive technology reads it: a table of the log's
// rows and its three columns, each cell's text, and for a Flag its meaning as
// the cell's description. The view paints its rows itself; this is the way a
// screen reader reaches them. Installed once, for every TransferLogView.
void InstallTransferLogAccessible();

// The factory's test: the table for a TransferLogView, nothing for any other.
QAccessibleInterface* TransferLogAccessibleFor(const QString& className, QObject* object);
