/*
 * Makes random UUIDs as text through libuuid.
 */
#include "support/ids/UUID.hpp"

#include <uuid/uuid.h>

namespace Support {

std::string newUUID() {
    uuid_t bytes;
    uuid_generate_random(bytes);
    // 36 characters and the closing zero.
    char text[37];
    uuid_unparse_upper(bytes, text);
    return text;
}

} // namespace Support
