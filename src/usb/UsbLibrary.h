#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device/QvxFunctions.h"

namespace usb {

// The device library that speaks the adapters' reports straight to their
// USB pipes (experimental: written from what the reports tell of the USB,
// not from a real adapter). The ten operations, callable in process.
const QvxFunctions& Functions();

// The vendor ID the search looks for: the one set here, else
// TALBUS_USB_VENDOR's; nothing when neither names one (none is assumed).
void SetVendor(std::optional<uint16_t> vendor);
std::optional<uint16_t> Vendor();
// "0x1A2B" or "1a2b": a vendor ID; nothing for anything else.
std::optional<uint16_t> ParseVendor(const std::string& text);

// Said before a search that will find nothing: no vendor ID named, no
// device of it with a Quorvex product ID, one that cannot be opened (its node
// and the rule that gives access); "" when a device can be opened.
std::string SearchNote();

// Why the last search found no adapter, for the user; "" when it found one.
std::string NoAdapterReason();

// Every USB device whose product ID is a Quorvex product's (any vendor): its
// IDs and node, its interfaces and endpoints, and what the library would
// use, or why it would not.
std::string ProbeListing();

}  // namespace usb
