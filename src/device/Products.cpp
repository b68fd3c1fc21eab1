/*
 * A position outside the list, such as -1 or 5, gives 0.
 */
#include "device/Products.h"

SpeedCode SpeedCodeAt(int position) {
    if (position < 0 || position >= kSpeedEntryCount) {
        return 0;
    }
    return kSpeedEntries[position].code;
}
