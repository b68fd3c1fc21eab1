#include "device/Products.h"

const Product* FindProduct(uint32_t productId) {
    for (const Product& product : kProducts) {
        if (product.id == productId) {
            return &product;
        }
    }
    return nullptr;
}

int ReportSizeOf(uint32_t productId) {
    const Product* product = FindProduct(productId);
    return product != nullptr ? product->reportSize : 0;
}

int I2CPipeOf(uint32_t productId) {
    const Product* product = FindProduct(productId);
    return product != nullptr ? product->i2cPipe : 1;
}

SpeedCode SpeedCodeAt(int position) {
    if (position < 0 || position >= kSpeedEntryCount) {
        return 0;
    }
    return kSpeedEntries[position].code;
}
