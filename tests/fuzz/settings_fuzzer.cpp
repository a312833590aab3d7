// Feeds arbitrary bytes to the settings reader's line and number rules. Inputs of 16 bytes or more
// also check that a record as the writer lays it down reads back whole, whatever bytes an older,
// longer record left after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "settings.h"

namespace {

constexpr std::size_t RECORD_SEED_BYTES = 4 * sizeof(int32_t);

kelvane::Settings recordFrom(const uint8_t* data)
{
    int32_t values[4];
    std::memcpy(values, data, sizeof values);
    return {values[0], values[1], values[2], values[3]};
}

void checkRecordSurvivesTrailingBytes(const uint8_t* data, std::string_view bytes)
{
    const kelvane::Settings record = recordFrom(data);
    std::string file = kelvane::formatSettings(record);
    file.append(bytes.substr(RECORD_SEED_BYTES));
    if (!(kelvane::parseSettings(file) == record))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    kelvane::parseSettings(bytes);
    kelvane::parseSettingsValue(bytes);
    if (size >= RECORD_SEED_BYTES)
        checkRecordSurvivesTrailingBytes(data, bytes);
    return 0;
}
