#pragma once

#include "core/delivery/DeliveryLedger.hpp"

#include <string>

namespace TessalyCoreTest {

/// The key a new delivery into `place` takes (its path resolved once, as the taking does), by which
/// a test finds the record that delivery keeps.
inline TessalyCore::DeliveryLedger::Key keyAt(const std::string& place) {
    return {TessalyCore::DeliveryLedger::keyOf(place)};
}

} // namespace TessalyCoreTest
